/*
 * Follows crash reports from the text of one record to the routes by which stray exceptions reach
 * the reporter. A report goes two ways: an error entry in the application log and a timestamped
 * record appended to crash.log. The fixture fixes the time zone, the clock and the folder, so
 * whole files can be compared byte for byte. The log and the escaped-error handler are global, so
 * the fixture clears the one before each test and removes the other afterwards.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <ctime>
#include <stdexcept>

#include "app/core/async/scheduler.h"
#include "app/core/async/spawn.h"
#include "app/core/log/log_service.h"
#include "app/core/services/app_support_folder.h"
#include "app/core/services/crash_reporter.h"
#include "app/core/tunnel/xray_config_path.h"
#include "tests/fakes/fake_scheduler.h"
#include "tests/support/await_task.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using test::FakeScheduler;

// A file that cannot be opened reads as empty, so a missing log shows up as a failed comparison.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Local time three hours ahead of UTC without daylight saving, so that records have a known
// local form wherever the test runs.
class FixedTimeZone {
  public:
    // The flag is needed because qgetenv returns an empty array both for an unset variable and for
    // an empty one, and the destructor has to restore the right one of the two.
    FixedTimeZone() : previous_(qgetenv("TZ")), hadPrevious_(qEnvironmentVariableIsSet("TZ")) {
        // In a POSIX TZ value the sign is reversed: -3 means three hours ahead of UTC, so midnight
        // UTC reads as 03:00 local time.
        qputenv("TZ", "XYZ-3");
        // Makes the C library take up the changed variable; the destructor does the same after
        // restoring it.
        tzset();
    }
    ~FixedTimeZone() {
        if (hadPrevious_) {
            qputenv("TZ", previous_);
        } else {
            qunsetenv("TZ");
        }
        tzset();
    }

  private:
    QByteArray previous_;
    bool hadPrevious_;
};

// Null when the log is empty, so tests check the pointer before using it.
LogEntryPtr lastEntry() {
    const auto entries = appLog().entries();
    return entries.empty() ? nullptr : entries.back();
}

class CrashReporterTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        appLog().setDeveloperLog(nullptr);
        // The log is shared by the whole process; an entry from an earlier test could otherwise be
        // taken for the one expected.
        appLog().clear();
    }
    // An installed reporter uses this fixture's clock, so it must be gone before the fixture is
    // destroyed.
    void TearDown() override { setEscapedErrorHandler(nullptr); }

    // Nothing creates the "support" folder in advance, so the first report has to make it.
    QString logPath() const { return dir_.filePath(QStringLiteral("support/crash.log")); }

    QTemporaryDir dir_;
    FixedTimeZone zone_;
    // 2026-01-01T00:00:00Z plus a fraction that needs every digit.
    FakeScheduler clock_{FakeScheduler::defaultStart() + 123456us};
};

TEST_F(CrashReporterTest, LocalTimeHasMicrosecondsAndNoZone) {
    // The last two cases cross a boundary: one microsecond before the start falls back to
    // 02:59:59.999999, and 03:00:00 plus 21:59:59 gives 00:59:59 on the next day.
    const struct {
        std::chrono::microseconds offset;
        const char* expected;
    } cases[] = {
        {0us, "2026-01-01T03:00:00.000000"},
        {7us, "2026-01-01T03:00:00.000007"},
        {999'999us, "2026-01-01T03:00:00.999999"},
        {-1us, "2026-01-01T02:59:59.999999"},
        {21h + 59min + 59s, "2026-01-02T00:59:59.000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(localTimeWithMicroseconds(FakeScheduler::defaultStart() + c.offset),
                  QString::fromLatin1(c.expected));
    }
}

TEST_F(CrashReporterTest, ReportLogsTheErrorAndAppendsItsRecord) {
    const CrashReporter reporter(clock_, logPath());
    reporter.report(QStringLiteral("Connection lost \u00E9"), QStringLiteral("task connect"));

    const LogEntryPtr entry = lastEntry();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->level, LogLevel::error);
    EXPECT_EQ(entry->tag, QStringLiteral("Crash"));
    EXPECT_EQ(entry->message, QStringLiteral("Connection lost \u00E9\ntask connect"));
    // The record is the local time in brackets, the error, the context on its own line and then an
    // empty line. The accented letter shows that the file is written as UTF-8.
    EXPECT_EQ(
        readFile(logPath()),
        QStringLiteral("[2026-01-01T03:00:00.123456] Connection lost \u00E9\ntask connect\n\n")
            .toUtf8());
    // The mask covers Qt's permission bits for group and others.
    EXPECT_EQ(QFileInfo(logPath()).permissions() & 0x0077, 0) << "owner-only";
}

TEST_F(CrashReporterTest, RecordsAreMaskedLikeLogEntries) {
    const CrashReporter reporter(clock_, logPath());
    reporter.report(
        QStringLiteral("bad link vless://uuid@host:443?x=1 from http://bob:pw@proxy:8080"),
        QStringLiteral("{\"password\": \"hunter2\"}"));

    // Error and context are both masked, in the log entry and in the file alike. The vless link
    // goes as a whole, while the proxy address loses only its user and password and keeps host and
    // port.
    const QString masked = QStringLiteral(
        "bad link <redacted-link> from http://***@proxy:8080\n{\"password\": \"***\"}");
    ASSERT_NE(lastEntry(), nullptr);
    EXPECT_EQ(lastEntry()->message, masked);
    EXPECT_EQ(QString::fromUtf8(readFile(logPath())),
              QStringLiteral("[2026-01-01T03:00:00.123456] ") + masked + QStringLiteral("\n\n"));
}

TEST_F(CrashReporterTest, RecordsFollowEachOtherAndNothingIsTruncated) {
    // The folder must exist here because the test writes an earlier record itself, before any
    // reporter runs.
    QDir().mkpath(QFileInfo(logPath()).absolutePath());
    QFile earlier(logPath());
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("[2025-12-31T23:00:00.000000] old\n\n\n");
    earlier.close();

    const CrashReporter reporter(clock_, logPath());
    // The context line is written even when it is empty, so this record ends with three line
    // breaks, while the next one has two after "timer".
    reporter.report(QStringLiteral("first"), QString());
    // Moves the time stamp from .123456 to .124456.
    clock_.advance(1ms);
    reporter.report(QStringLiteral("second"), QStringLiteral("timer"));

    EXPECT_EQ(readFile(logPath()), QByteArray("[2025-12-31T23:00:00.000000] old\n\n\n"
                                              "[2026-01-01T03:00:00.123456] first\n\n\n"
                                              "[2026-01-01T03:00:00.124456] second\ntimer\n\n"));
}

TEST_F(CrashReporterTest, WithoutAWritableFolderOnlyTheLogEntryIsMade) {
    // A folder path whose parent is a file: no folder can be made there, not even by root.
    QFile blocker(dir_.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString unwritable = dir_.filePath(QStringLiteral("blocker/support/crash.log"));

    // An empty path is treated like a folder that cannot be made: the log entry still appears and
    // nothing is thrown.
    for (const QString& path : {unwritable, QString()}) {
        SCOPED_TRACE(path.toStdString());
        appLog().clear();
        const CrashReporter reporter(clock_, path);
        EXPECT_NO_THROW(reporter.report(QStringLiteral("boom"), QStringLiteral("timer")));
        ASSERT_NE(lastEntry(), nullptr);
        EXPECT_EQ(lastEntry()->message, QStringLiteral("boom\ntimer"));
    }
    EXPECT_FALSE(QFileInfo::exists(unwritable));
}

TEST_F(CrashReporterTest, LivesBesideTheCoreConfigurationInTheSupportFolder) {
    const QString folder = applicationSupportFolder();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_EQ(CrashReporter::defaultLogPath(), folder + QDir::separator() + "crash.log");
    EXPECT_EQ(QFileInfo(test::awaitTask(getXrayConfigPath())).absolutePath(),
              QFileInfo(CrashReporter::defaultLogPath()).absolutePath());
}

// Throws only after it has been suspended, so the error comes up while the clock resumes it and
// not inside the call to spawn. The scheduler is held by reference and must outlive the task.
QCoro::Task<> failLater(Scheduler& scheduler) {
    co_await scheduler.delay(1s);
    throw std::runtime_error("late failure");
}

// Every escape route of the logic ends in the installed reporter: a spawned task, a timer, a call
// posted to the event loop and an event handler, each leaving one record while the loop goes on.
TEST_F(CrashReporterTest, EscapedErrorsReachTheInstalledReporter) {
    installCrashReporter(std::make_shared<CrashReporter>(clock_, logPath()));

    spawn(failLater(clock_), "connect");
    clock_.advance(1s);
    TimerHandle fake = clock_.singleShot(1ms, [] { throw std::runtime_error("fake timer"); });
    clock_.advance(1ms);

    bool ran = false;
    postToEventLoop([] { throw std::runtime_error("posted"); });
    // Posted after the throwing call, so once it has run, the error before it has been dealt with
    // and the loop has carried on.
    postToEventLoop([&] { ran = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran; }, 5000));
    // The fake scheduler has shown its own timer path; this one covers timers that run on the real
    // event loop.
    QtScheduler real;
    TimerHandle throwing = real.singleShot(1ms, [] { throw std::logic_error("real timer"); });
    bool later = false;
    // Set to fire well after the 1 ms timer, so waiting for it also means waiting for the throwing
    // one.
    TimerHandle next = real.singleShot(20ms, [&] { later = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return later; }, 5000)) << "the loop went on";

    // The line after the error names the route: the task's name for a spawned task, "timer" for
    // either scheduler, "event-loop call" for a posted one. The last three records share a time
    // because the reporter reads the fake clock, which stands still while the real loop runs.
    EXPECT_EQ(readFile(logPath()), QByteArray("[2026-01-01T03:00:01.123456] late failure\n"
                                              "connect\n\n"
                                              "[2026-01-01T03:00:01.124456] fake timer\ntimer\n\n"
                                              "[2026-01-01T03:00:01.124456] posted\n"
                                              "event-loop call\n\n"
                                              "[2026-01-01T03:00:01.124456] real timer\n"
                                              "timer\n\n"));
}

// Throws for QEvent::User and passes other events on to QObject, counting only those that get past
// the throw.
class ThrowingObject final : public QObject {
  public:
    int handled = 0;
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User) {
            throw std::runtime_error("handler failed");
        }
        ++handled;
        return QObject::event(event);
    }
};

TEST_F(CrashReporterTest, AnEventHandlerThatThrowsIsReportedAndCountsAsUnhandled) {
    installCrashReporter(std::make_shared<CrashReporter>(clock_, logPath()));
    ThrowingObject receiver;
    receiver.setObjectName(QStringLiteral("panel"));
    QEvent failing(QEvent::User);
    // One type further on, so it goes through the same handler without meeting the throw.
    QEvent fine(QEvent::Type(QEvent::User + 1));
    // Wraps a real sendEvent call, so the exception travels through Qt's delivery before it is
    // caught.
    const auto deliver = [&](QEvent* event) {
        return deliverReportingErrors(
            &receiver, event, [&] { return QCoreApplication::sendEvent(&receiver, event); });
    };

    // The handler never returned a result, so the event is given out as not handled.
    EXPECT_FALSE(deliver(&failing));
    deliver(&fine);

    // Only the second event was counted, which shows that the receiver still works after the
    // failure.
    EXPECT_EQ(receiver.handled, 1);
    // The context names the event type, the receiver's class and its object name. The class
    // appears as QObject because ThrowingObject has no Q_OBJECT macro.
    EXPECT_EQ(readFile(logPath()), QByteArray("[2026-01-01T03:00:00.123456] handler failed\n"
                                              "event User to QObject \"panel\"\n\n"));
}

}  // namespace
}  // namespace orvane
