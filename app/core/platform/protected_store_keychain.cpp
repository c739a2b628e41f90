#include <qt6keychain/keychain.h>

#include <QObject>

#include <memory>
#include <utility>

#include <qcoro/qcorosignal.h>

#include "app/core/platform/protected_store.h"
#include "app/core/utils/errors.h"

namespace orvane {

namespace {

// A job whose coroutine is dropped mid-flight may still be inside QtKeychain's queue; deleting it
// later, from the event loop, keeps that queue from touching a destroyed object.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

template <typename JobType>
using JobPtr = std::unique_ptr<JobType, DeleteLater>;

template <typename JobType>
JobPtr<JobType> makeJob(const QString& service, const QString& key) {
    JobPtr<JobType> job(new JobType(service));
    job->setAutoDelete(false);
    // A plain-text copy in the settings would defeat the point of the keychain.
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// Runs the job and waits for its end. True when it finished with no error.
QCoro::Task<bool> runJob(QKeychain::Job* job) {
    // Connected before the start, so an early finish cannot be missed.
    auto finished = qCoro(job, &QKeychain::Job::finished);
    job->start();
    co_await finished;
    co_return job->error() == QKeychain::NoError;
}

[[noreturn]] void throwJobError(const QString& action, const QString& key,
                                const QKeychain::Job& job) {
    QString detail = job.errorString();
    if (detail.isEmpty()) {
        detail = QStringLiteral("error %1").arg(static_cast<int>(job.error()));
    }
    throw PlatformError(
        QStringLiteral("KEYCHAIN"),
        QStringLiteral("The system keychain could not %1 \"%2\": %3").arg(action, key, detail));
}

}  // namespace

KeychainProtectedStore::KeychainProtectedStore(QString service) : service_(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainProtectedStore::read(QString key) {
    const auto job = makeJob<QKeychain::ReadPasswordJob>(service_, key);
    auto run = runJob(job.get());
    if (co_await run) {
        co_return job->textData();
    }
    if (job->error() == QKeychain::EntryNotFound) {
        co_return std::nullopt;
    }
    throwJobError(QStringLiteral("read"), key, *job);
}

QCoro::Task<void> KeychainProtectedStore::write(QString key, QString value) {
    const auto job = makeJob<QKeychain::WritePasswordJob>(service_, key);
    job->setTextData(value);
    auto run = runJob(job.get());
    if (!co_await run) {
        throwJobError(QStringLiteral("store"), key, *job);
    }
}

QCoro::Task<void> KeychainProtectedStore::remove(QString key) {
    const auto job = makeJob<QKeychain::DeletePasswordJob>(service_, key);
    auto run = runJob(job.get());
    if (!co_await run && job->error() != QKeychain::EntryNotFound) {
        throwJobError(QStringLiteral("delete"), key, *job);
    }
}

}  // namespace orvane
