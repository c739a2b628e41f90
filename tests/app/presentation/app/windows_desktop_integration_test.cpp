/*
 * Drives a WindowsDesktopIntegration with a fake tray, a fake window, a fake clock and a
 * MethodChannel whose handler plays the runner. They all append to one shared log, so a test
 * compares the order of calls across them. takeLog() reads and empties that log, and tests call it
 * after set-up so that only the step under test is compared. Coroutines run through awaitTask, or
 * get turns of the event loop from QTest::qWait and the QTRY macros. The two-second limit on
 * quitting moves only with clock_.advance.
 */
#include "app/presentation/app/desktop/windows_desktop_integration.h"

#include <gtest/gtest.h>

#include <QTest>

#include <map>
#include <optional>

#include "app/core/async/spawn.h"
#include "channel/method_channel.h"
#include "channel/vpn_channel_api.h"
#include "tests/fakes/fake_scheduler.h"
#include "tests/fakes/recording_desktop.h"
#include "tests/support/await_task.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using test::awaitTask;
using test::DesktopLog;
using test::FakeDesktopWindow;
using test::FakeTrayIcon;

const QString kIcon = WindowsDesktopIntegration::trayIconPath();
// The word before each colon is the item's key, the same string that tray_.choose() and
// onTrayMenuItemClick() take.
const QString kMenuIdle = "tray.menu show:Open Orvane|-|connect:Connect VPN|-|exit:Quit Orvane";
const QString kMenuBusy =
    QString::fromUtf8("tray.menu show:Open Orvane|-|!busy:Please wait\u2026|-|exit:Quit Orvane");
const QString kMenuConnected =
    "tray.menu show:Open Orvane|-|disconnect:Disconnect VPN|-|exit:Quit Orvane";
const QString kTipConnected = QString::fromUtf8("tray.toolTip Orvane \u2014 Connected");
const QString kTipDisconnected = QString::fromUtf8("tray.toolTip Orvane \u2014 Disconnected");

// The task is taken by value, so this coroutine's frame owns it while suspended. If the task
// throws, the flag stays false; `done` has to outlive the coroutine.
QCoro::Task<> marksWhenDone(QCoro::Task<> task, bool* done) {
    co_await task;
    *done = true;
}

// Both parameters are values held by the coroutine, so it depends on neither the fixture nor the
// lambda that started it. The co_return is what makes this a coroutine.
QCoro::Task<> recordingAction(DesktopLog log, QString entry) {
    log->append(entry);
    co_return;
}

// Tray, window and the runner's end of the channel, all recording into one log.
class DesktopIntegrationTest : public ::testing::Test {
  protected:
    DesktopIntegrationTest() {
        // The handler reads the three runner flags on each call, so a test may change them at any
        // point after construction.
        channel_.setMethodCallHandler([this](const MethodCall& call, MethodResult result) {
            log_->append(QString::fromStdString("runner." + call.method));
            // Silence is checked first and wins over the other flags. The result is parked in
            // held_ without an answer, which leaves the caller waiting.
            if (silentRunner_) {
                held_.push_back(std::move(result));
                return;
            }
            // Statistics are answered before failingRunner_ is looked at, so a failing runner
            // still reports its state and refuses only the other methods.
            if (call.method == vpn::method::kGetStats) {
                result.success(ChannelMap{{vpn::stats::kIsConnected, runnerConnected_ ? 1 : 0}});
            } else if (failingRunner_) {
                result.error("INTERNAL_ERROR", "refused");
            } else {
                result.success(true);
            }
        });
    }

    QStringList takeLog() {
        // The copy keeps its entries when the shared list is cleared.
        QStringList taken = *log_;
        log_->clear();
        return taken;
    }

    DesktopLog log_ = std::make_shared<QStringList>();
    FakeTrayIcon tray_{log_};
    FakeDesktopWindow window_{log_};
    MethodChannel channel_{kVpnChannelName};
    test::FakeScheduler clock_;
    // Declared after the tray, window, channel and clock it refers to, so it is built after them
    // and destroyed before them.
    WindowsDesktopIntegration desktop_{tray_, window_, &channel_, clock_};
    bool runnerConnected_ = false;
    bool failingRunner_ = false;
    bool silentRunner_ = false;
    std::vector<MethodResult> held_;
};

TEST_F(DesktopIntegrationTest, InitialisesWindowThenTrayOnce) {
    desktop_.ensureInitialized();
    EXPECT_TRUE(desktop_.initialized());
    EXPECT_EQ(takeLog(), (QStringList{"window.initialize", "window.preventClose true",
                                      "tray.icon " + kIcon, "tray.toolTip Orvane", kMenuIdle}));
    desktop_.ensureInitialized();
    EXPECT_TRUE(takeLog().isEmpty());
}

TEST_F(DesktopIntegrationTest, MenuAndToolTipFollowOnlyChangesOfTheState) {
    // This early push must leave no trace: if it were remembered, the first row below would count
    // as a change and log something.
    desktop_.setVpnState(true, false);  // before the tray exists: nothing to show it on
    desktop_.ensureInitialized();
    takeLog();

    struct Push {
        bool busy;
        bool connected;
        QStringList expected;
    };
    // The rows run in order on one object, so each expectation depends on the row before. Busy
    // decides the menu ahead of connected, and an accepted change sends the tooltip again even if
    // its text is the same: going from (false, true) to (true, true) logs kTipConnected a second
    // time.
    const Push pushes[] = {
        {false, false, {}},  // the state the menu already shows: the tooltip stays "Orvane"
        {true, false, {kMenuBusy, kTipDisconnected}},
        {true, false, {}},
        {false, true, {kMenuConnected, kTipConnected}},
        {true, true, {kMenuBusy, kTipConnected}},
        {false, false, {kMenuIdle, kTipDisconnected}},
    };
    for (const Push& push : pushes) {
        SCOPED_TRACE(
            QString("busy %1 connected %2").arg(push.busy).arg(push.connected).toStdString());
        desktop_.setVpnState(push.busy, push.connected);
        EXPECT_EQ(takeLog(), push.expected);
        EXPECT_EQ(desktop_.busy(), push.busy);
        EXPECT_EQ(desktop_.connected(), push.connected);
    }
}

TEST_F(DesktopIntegrationTest, IconButtonsShowTheWindowOrOpenTheMenu) {
    desktop_.ensureInitialized();
    takeLog();
    tray_.pressLeft();
    // Hiding takes the window off the taskbar, so showing has to put it back there first.
    EXPECT_EQ(takeLog(), (QStringList{"window.skipTaskbar false", "window.show", "window.restore",
                                      "window.focus"}));
    tray_.pressRight();
    EXPECT_EQ(takeLog(), QStringList{"tray.popUp"});
}

TEST_F(DesktopIntegrationTest, CloseAndMinimiseHideToTheTrayOrMinimiseWithoutOne) {
    desktop_.ensureInitialized();
    takeLog();
    window_.pressClose();
    EXPECT_EQ(takeLog(), (QStringList{"window.skipTaskbar true", "window.hide"}));
    window_.pressMinimize();
    EXPECT_EQ(takeLog(), (QStringList{"window.skipTaskbar true", "window.hide"}));

    // A desktop without a notification area: hiding would lose the window for good.
    tray_.isAvailable = false;
    window_.pressClose();
    EXPECT_EQ(takeLog(), QStringList{"window.minimize"});
    // Unlike a close, a minimise press needs no call to the window here.
    window_.pressMinimize();
    EXPECT_TRUE(takeLog().isEmpty());
}

TEST_F(DesktopIntegrationTest, MenuItemsWithoutActions) {
    desktop_.ensureInitialized();
    takeLog();
    struct Case {
        const char* key;
        bool runnerFails;
        QStringList expected;
    };
    // With no action set, connect does nothing, while disconnect falls back to asking the runner
    // directly.
    const Case cases[] = {
        {"connect", false, {}},
        {"busy", false, {}},
        {"unknown", false, {}},
        {"disconnect", false, {"runner.disconnect"}},
        {"disconnect", true, {"runner.disconnect"}},  // the runner's error goes nowhere
        {"show",
         false,
         {"window.skipTaskbar false", "window.show", "window.restore", "window.focus"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Set anew for each row, so the failure of one does not leak into the next.
        failingRunner_ = c.runnerFails;
        EXPECT_NO_THROW(awaitTask(desktop_.onTrayMenuItemClick(c.key)));
        // One turn of the event loop lets anything still queued reach the log before it is
        // compared.
        QTest::qWait(0);
        EXPECT_EQ(takeLog(), c.expected);
    }
}

TEST_F(DesktopIntegrationTest, MenuItemsRunTheRootViewsActions) {
    desktop_.ensureInitialized();
    desktop_.setConnectAction([log = log_] { return recordingAction(log, "action.connect"); });
    desktop_.setDisconnectAction(
        [log = log_] { return recordingAction(log, "action.disconnect"); });
    takeLog();

    tray_.choose("connect");
    // Polls the log itself, because takeLog() would empty it on every attempt.
    QTRY_COMPARE(*log_, QStringList{"action.connect"});
    takeLog();
    tray_.choose("disconnect");
    QTRY_COMPARE(*log_, QStringList{"action.disconnect"});
    takeLog();
    // Leaves time for a late call to the runner to show up: a set action replaces the fallback, it
    // does not add to it.
    QTest::qWait(20);
    EXPECT_TRUE(takeLog().isEmpty()) << "the runner was asked as well";
}

TEST_F(DesktopIntegrationTest, QuitWhileConnectedStopsTheTunnelBeforeTrayAndWindowGo) {
    desktop_.ensureInitialized();
    // The integration was never told of a connection, so the disconnect below can come only from
    // the runner's own answer to getStats.
    runnerConnected_ = true;
    takeLog();

    awaitTask(desktop_.quitCompletely());
    EXPECT_EQ(takeLog(), (QStringList{"runner.getStats", "runner.disconnect", "tray.destroy",
                                      "window.preventClose false", "window.destroy"}));
    EXPECT_FALSE(desktop_.initialized());

    awaitTask(desktop_.quitCompletely());
    tray_.pressLeft();
    window_.pressClose();
    EXPECT_TRUE(takeLog().isEmpty()) << "a second quit, or an event after it, did something";
}

TEST_F(DesktopIntegrationTest, QuitWithoutTunnelOnlyAsksTheRunner) {
    desktop_.ensureInitialized();
    takeLog();
    awaitTask(desktop_.quitCompletely());
    EXPECT_EQ(takeLog(), (QStringList{"runner.getStats", "tray.destroy",
                                      "window.preventClose false", "window.destroy"}));
}

TEST_F(DesktopIntegrationTest, QuitWhileBusyDisconnectsEvenWhenTheRunnerSaysIdle) {
    desktop_.ensureInitialized();
    desktop_.setVpnState(true, false);
    takeLog();
    awaitTask(desktop_.quitCompletely());
    // Only the first three entries matter here; the busy flag alone brings the disconnect,
    // although the runner reports 0 for connected.
    EXPECT_EQ(takeLog().mid(0, 3),
              (QStringList{"runner.getStats", "runner.disconnect", "tray.destroy"}));
}

TEST_F(DesktopIntegrationTest, QuitWaitsAtMostTwoSecondsForARunnerThatDoesNotAnswer) {
    desktop_.ensureInitialized();
    desktop_.setVpnState(false, true);
    silentRunner_ = true;
    takeLog();

    bool done = false;
    // Spawned instead of awaited, since the quit cannot finish until this test moves the clock.
    spawn(marksWhenDone(desktop_.quitCompletely(), &done));
    // The request has to be out before the clock moves, so that the wait being measured has begun.
    QTRY_COMPARE(*log_, QStringList{"runner.getStats"});
    takeLog();
    clock_.advance(1999ms);
    QTest::qWait(20);
    EXPECT_FALSE(done);
    EXPECT_TRUE(takeLog().isEmpty());

    // A second quit while the first waits changes nothing.
    awaitTask(desktop_.quitCompletely());
    EXPECT_TRUE(takeLog().isEmpty());

    // 1999 ms plus 1 ms reaches the limit. The quit then goes straight to the teardown, with no
    // runner.disconnect in the log.
    clock_.advance(1ms);
    QTRY_VERIFY(done);
    EXPECT_EQ(takeLog(),
              (QStringList{"tray.destroy", "window.preventClose false", "window.destroy"}));
}

TEST_F(DesktopIntegrationTest, DisposeRemovesTrayAndListenersOnce) {
    desktop_.ensureInitialized();
    takeLog();
    desktop_.dispose();
    desktop_.dispose();
    // Unlike a quit, dispose() leaves the window in place: no window.destroy is logged.
    EXPECT_EQ(takeLog(), QStringList{"tray.destroy"});
    tray_.pressLeft();
    tray_.choose("exit");
    window_.pressClose();
    QTest::qWait(20);
    EXPECT_TRUE(takeLog().isEmpty());
    EXPECT_FALSE(desktop_.initialized());
}

TEST_F(DesktopIntegrationTest, FailingTrayAndWindowNeverStopTheIntegration) {
    tray_.failing = true;
    window_.failing = true;
    desktop_.ensureInitialized();
    EXPECT_TRUE(desktop_.initialized());
    // The fakes log a call even when it fails, so the list shows that all five steps are still
    // tried.
    EXPECT_EQ(takeLog(), (QStringList{"window.initialize", "window.preventClose true",
                                      "tray.icon " + kIcon, "tray.toolTip Orvane", kMenuIdle}));

    desktop_.setVpnState(false, true);
    EXPECT_EQ(takeLog(), (QStringList{kMenuConnected, kTipConnected}));
    EXPECT_TRUE(desktop_.connected());

    // The show sequence stops at its first failure.
    tray_.pressLeft();
    EXPECT_EQ(takeLog(), QStringList{"window.skipTaskbar false"});

    runnerConnected_ = true;
    EXPECT_NO_THROW(awaitTask(desktop_.quitCompletely()));
    // The failing tray does not keep the window from being tried, but the window's own steps stop
    // at the first failure, so window.destroy is missing.
    EXPECT_EQ(takeLog(), (QStringList{"runner.getStats", "runner.disconnect", "tray.destroy",
                                      "window.preventClose false"}));
    EXPECT_FALSE(desktop_.initialized());
}

}  // namespace
}  // namespace orvane
