// A PIN change ended by the death of its process (tests/support/lock_child.cpp): whatever moment
// it dies at, the next start finds the old PIN or the new one working, never neither.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "app/core/async/scheduler.h"
#include "app/core/security/app_lock_service.h"
#include "app/core/storage/kv_store.h"
#include "tests/fakes/fake_local_auth.h"
#include "tests/fakes/fake_protected_store.h"
#include "tests/support/await_task.h"
#include "tests/support/lock_child_pins.h"

namespace orvane {
namespace {

using test::lockChildPin;

QString childPath() {
#ifdef LOCK_CHILD_PATH
    return QStringLiteral(LOCK_CHILD_PATH);
#else
    return QCoreApplication::applicationDirPath() + QStringLiteral("/lock_child");
#endif
}

// A lock_child process; killed by its id if a test leaves it running.
class Child {
  public:
    explicit Child(const QStringList& args) {
        process_.setProgram(childPath());
        process_.setArguments(args);
        process_.start();
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    bool waitForReady() {
        QDeadlineTimer deadline(10000);
        while (!process_.canReadLine() && process_.state() != QProcess::NotRunning &&
               !deadline.hasExpired()) {
            process_.waitForReadyRead(100);
        }
        ready_ = QString::fromUtf8(process_.readLine()).trimmed();
        return ready_ == QLatin1String("ready");
    }
    const QString& readyLine() const { return ready_; }

    void kill() { process_.kill(); }

    // Everything it printed after "ready", once it has ended.
    QString collect() {
        process_.waitForFinished(30000);
        return QString::fromUtf8(process_.readAllStandardOutput());
    }
    bool diedOfSignal() const { return process_.exitStatus() == QProcess::CrashExit; }

  private:
    QProcess process_;
    QString ready_;
};

// The highest i of the "set <i>" lines, or 0 when none came.
std::uint64_t lastSet(const QString& output) {
    std::uint64_t last = 0;
    static const QRegularExpression line(QStringLiteral("^set (\\d+)$"),
                                         QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(output); it.hasNext();) {
        last = std::max<std::uint64_t>(last, it.next().captured(1).toULongLong());
    }
    return last;
}

class AppLockKillTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(QFileInfo(childPath()).isExecutable()) << childPath().toStdString();
        ASSERT_TRUE(dir_.isValid());
        withService(
            [](AppLockService& service) { test::awaitTask(service.setPin(lockChildPin(0))); });
    }

    // The program's start: the store opened from its file, a service over it.
    template <typename Fn>
    void withService(Fn fn) {
        auto settings = KvStore::open({QStringLiteral("settings"), dir_.path(), nullptr});
        {
            AppLockService service(settings, protected_, auth_, clock_);
            fn(service);
        }
        settings->close();
    }

    // After a child that began at PIN `first` died having finished PIN `last` (0: none), the PIN
    // in force is the one before it started (`current_`) or the last finished one, or the one it
    // was writing. Records which one works.
    void expectOldOrNewPin(std::uint64_t first, std::uint64_t last) {
        const std::uint64_t before = last == 0 ? current_ : last;
        const std::uint64_t during = last == 0 ? first : last + 1;
        SCOPED_TRACE("PIN " + std::to_string(before) + " or " + std::to_string(during));
        withService([&](AppLockService& service) {
            EXPECT_TRUE(test::awaitTask(service.isPinSet()));
            const bool oldWorks = test::awaitTask(service.verifyPin(lockChildPin(before)));
            const bool newWorks =
                !oldWorks && test::awaitTask(service.verifyPin(lockChildPin(during)));
            EXPECT_TRUE(oldWorks || newWorks) << "neither PIN opens the lock";
            EXPECT_FALSE(test::awaitTask(service.verifyPin(QStringLiteral("000000"))));
            const auto length = test::awaitTask(service.pinLength());
            EXPECT_EQ(length, 6);
            current_ = oldWorks ? before : during;
        });
    }

    QTemporaryDir dir_;
    test::FakeProtectedStore protected_;
    test::FakeLocalAuth auth_;
    QtScheduler clock_;
    std::uint64_t current_ = 0;
};

TEST_F(AppLockKillTest, KilledAtAnyMomentOfAPinChangeLeavesTheOldOrTheNewPin) {
    std::mt19937 random(20260101);
    std::uniform_int_distribution<int> wait(0, 400);
    std::uint64_t next = 1;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::uint64_t last = 0;
        {
            Child child({QStringLiteral("set-pins"), dir_.path(), QString::number(next)});
            ASSERT_TRUE(child.waitForReady()) << child.readyLine().toStdString();
            QTest::qWait(wait(random));
            child.kill();
            last = lastSet(child.collect());
        }
        expectOldOrNewPin(next, last);
        next = (last == 0 ? next : last + 1) + 1;
    }
}

// The child ends itself inside a chosen write of the store: before any byte, after some, or
// after the whole batch.
TEST_F(AppLockKillTest, DyingInsideAStoreWriteLeavesTheOldOrTheNewPin) {
    std::uint64_t next = 1;
    for (const int write : {1, 2}) {
        for (const int bytes : {0, 1, 40, 1 << 20}) {
            SCOPED_TRACE("write " + std::to_string(write) + ", " + std::to_string(bytes) +
                         " bytes");
            std::uint64_t last = 0;
            {
                Child child({QStringLiteral("set-pins"), dir_.path(), QString::number(next),
                             QStringLiteral("--crash-in-write"), QString::number(write),
                             QString::number(bytes)});
                ASSERT_TRUE(child.waitForReady()) << child.readyLine().toStdString();
                const QString output = child.collect();
                EXPECT_TRUE(child.diedOfSignal()) << output.toStdString();
                last = lastSet(output);
            }
            expectOldOrNewPin(next, last);
            next = (last == 0 ? next : last + 1) + 1;
        }
    }
}

}  // namespace
}  // namespace orvane
