/*
 * Turns errors that escaped their handlers into log lines and records in a crash file.
 * installCrashReporter makes the reporter the escaped-error handler; reportEventError describes
 * the Qt event at fault and passes it to reportEscapedError. report logs first, then appends a
 * scrubbed record under a process-wide mutex. Exceptions on the way are swallowed, so that
 * reporting one error does not raise another.
 */
#include "app/core/services/crash_reporter.h"

#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>
#include <QObject>

#include <mutex>

#include "app/core/async/scheduler.h"
#include "app/core/async/spawn.h"
#include "app/core/log/log_service.h"
#include "app/core/services/app_support_folder.h"
#include "app/core/storage/store_file.h"

namespace orvane {

namespace {

QString crashMessage(const QString& text, const QString& stack) {
    return text + u'\n' + stack;
}

// Records of two reports never interleave, even when they come from two threads.
std::mutex& appendMutex() {
    static std::mutex mutex;
    return mutex;
}

void appendRecord(const QString& path, const QByteArray& record) {
    const std::lock_guard lock(appendMutex());
    // The support folder is made on first use by whoever writes there first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // Created owner-only: a record may still name servers and hosts.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        // Given up silently: report has already written the log line.
        return;
    }
    if (file.write(record) == record.size() && file.flush()) {
        // Forced to the disk at once, so the record survives if the system goes down next.
        syncFileToDisk(file.handle());
    }
}

QString describeEvent(QObject* receiver, QEvent* event) {
    QString where = QStringLiteral("event");
    if (event != nullptr) {
        // valueToKey gives null for a type without a name, such as a custom one, which then shows
        // as "event 1001".
        const char* type = QMetaEnum::fromType<QEvent::Type>().valueToKey(event->type());
        where += u' ' + (type != nullptr ? QString::fromLatin1(type)
                                         : QString::number(static_cast<int>(event->type())));
    }
    if (receiver != nullptr) {
        where += QStringLiteral(" to ") + QString::fromLatin1(receiver->metaObject()->className());
        if (!receiver->objectName().isEmpty()) {
            where += QStringLiteral(" \"") + receiver->objectName() + u'"';
        }
    }
    return where;
}

}  // namespace

CrashReporter::CrashReporter(const Scheduler& clock, QString logPath)
    : clock_(clock), logPath_(std::move(logPath)) {}

QString CrashReporter::defaultLogPath() {
    // An empty path tells report to write no file.
    const QString folder = applicationSupportFolder();
    return folder.isEmpty() ? QString() : folder + QDir::separator() + kFileName;
}

void CrashReporter::report(const QString& text, const QString& stack) const noexcept {
    try {
        appLog().e(QStringLiteral("Crash"), crashMessage(text, stack));
        if (!logPath_.isEmpty()) {
            appendRecord(logPath_, crashRecord(clock_.now(), text, stack));
        }
    } catch (...) {
        // The report is the last stop of an error: nothing may leave it.
    }
}

QString localTimeWithMicroseconds(TimePoint time) {
    // floor, not a cast, keeps the remainder non-negative before 1970: -0.25 s becomes -1 s and
    // 750000. The remainder is printed as microseconds, so TimePoint must tick in them.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
    const auto micros = (time - seconds).count();
    const QDateTime local =
        QDateTime::fromSecsSinceEpoch(seconds.time_since_epoch().count(), Qt::LocalTime);
    // Padded to six digits: 1500 microseconds print as ".001500".
    return local.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) + u'.' +
           QStringLiteral("%1").arg(micros, 6, 10, QLatin1Char('0'));
}

QByteArray crashRecord(TimePoint time, const QString& text, const QString& stack) {
    // Text and stack are scrubbed together; the time stays outside. The two line ends leave a
    // blank line between records.
    return (u'[' + localTimeWithMicroseconds(time) + QStringLiteral("] ") +
            scrubSecrets(crashMessage(text, stack)) + QStringLiteral("\n\n"))
        .toUtf8();
}

void installCrashReporter(std::shared_ptr<const CrashReporter> reporter) {
    setEscapedErrorHandler(
        [reporter = std::move(reporter)](const std::string& what, const std::string& error) {
            // The order changes here: the error becomes the text, and the place where it happened
            // fills the stack's part.
            reporter->report(QString::fromStdString(error), QString::fromStdString(what));
        });
}

void reportEventError(QObject* receiver, QEvent* event, const std::string& error) noexcept {
    try {
        // Building the description allocates and may throw, and an exception leaving a noexcept
        // function would end the program.
        reportEscapedError(describeEvent(receiver, event).toStdString(), error);
    } catch (...) {
    }
}

}  // namespace orvane
