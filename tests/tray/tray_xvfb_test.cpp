// The program's tray in a real notification area: the test's own StatusNotifier host (tray_host)
// on the private session bus this program runs on, and the window on Xvfb.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

#include "app/presentation/app/desktop/windows_desktop_integration.h"
#include "runner/host_window.h"
#include "runner/platform/core_process.h"
#include "tests/runner/vpn_test_support.h"
#include "tests/support/app_start_support.h"
#include "tests/support/ports.h"

namespace orvane::runner {
namespace {

using test::callChannel;
using test::socksCoreConfig;
using test::VpnWorld;

// Builds the expected menu in the shape tray_host prints. A null label stands for a separator, and
// its flag is ignored.
QJsonArray menuOf(std::initializer_list<std::pair<const char*, bool>> items) {
    QJsonArray menu;
    for (const auto& [label, enabled] : items) {
        if (label == nullptr) {
            menu.append(QJsonObject{{"separator", true}});
        } else {
            menu.append(QJsonObject{{"label", QString::fromUtf8(label)}, {"enabled", enabled}});
        }
    }
    return menu;
}

const QJsonArray kIdleMenu = menuOf({{"Open Orvane", true},
                                     {nullptr, false},
                                     {"Connect VPN", true},
                                     {nullptr, false},
                                     {"Quit Orvane", true}});

// tray_host as a child: its JSON lines, read as they come, and its commands.
class TrayHost {
  public:
    // Empty when the host is up; otherwise why not.
    QString start() {
        // Checked before the child is started, so the reason for skipping is plain.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
            return "no session bus";
        }
        process_.setProgram(QStringLiteral(TRAY_HOST_PATH));
        // The host's own error messages appear in the test output instead of being held in a
        // buffer.
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        if (!process_.waitForStarted(10000)) {
            return "tray_host did not start: " + process_.errorString();
        }
        // The name must be owned before a window looks for a tray, so the start is not complete
        // until this line arrives.
        if (!next([](const QJsonObject& line) { return line["event"] == "ready"; }, 10000)) {
            return "tray_host did not take the watcher's name";
        }
        return {};
    }

    ~TrayHost() {
        if (process_.state() != QProcess::NotRunning) {
            // The host ends by itself at the end of its input; it is killed only if it has not
            // done so within five seconds.
            process_.closeWriteChannel();
            if (!process_.waitForFinished(5000)) {
                process_.kill();
                process_.waitForFinished(5000);
            }
        }
    }

    // The write is buffered and goes out once the event loop runs, for example during next.
    void send(const QString& command) { process_.write((command + '\n').toUtf8()); }

    // The first line from now on that matches; earlier lines are passed over for good.
    std::optional<QJsonObject> next(const std::function<bool(const QJsonObject&)>& matches,
                                    int timeoutMs = 15000) {
        std::optional<QJsonObject> found;
        (void)QTest::qWaitFor(
            [&] {
                // Reading stops at the match, so lines behind it stay in the pipe for the next
                // call.
                while (process_.canReadLine()) {
                    const QJsonObject line = QJsonDocument::fromJson(process_.readLine()).object();
                    seen_.append(line);
                    if (matches(line)) {
                        found = line;
                        return true;
                    }
                }
                // A host that has ended will print no more, so the wait is cut short and the
                // result stays empty.
                return process_.state() == QProcess::NotRunning;
            },
            timeoutMs);
        return found;
    }

    // Tooltip and menu must match in the same line; a state with just one of them updated is
    // passed over.
    std::optional<QJsonObject> nextState(const QString& toolTip, const QJsonArray& menu) {
        return next([&](const QJsonObject& line) {
            return line["tooltip"] == toolTip && line["menu"] == menu;
        });
    }

    // Every line read so far, matched or not, for the message of a failed check.
    [[nodiscard]] QString seen() const {
        QStringList lines;
        for (const QJsonObject& line : seen_) {
            lines << QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact));
        }
        return lines.join('\n');
    }

  private:
    QProcess process_;
    QList<QJsonObject> seen_;
};

class TrayXvfbTest : public ::testing::Test {
  protected:
    // One host for the whole program: Qt decides once per process whether a tray exists.
    static void SetUpTestSuite() {
        host_ = new TrayHost;
        // An empty text means the host is up; otherwise it holds the reason that SetUp gives for
        // skipping.
        problem_ = new QString(host_->start());
    }
    static void TearDownTestSuite() {
        delete host_;
        delete problem_;
    }
    void SetUp() override {
        // A machine without a usable session bus skips these tests instead of failing them.
        if (!problem_->isEmpty()) {
            GTEST_SKIP() << "no tray host: " << problem_->toStdString();
        }
    }

    // The program's window with its tray, on the test's runner world.
    std::unique_ptr<HostWindow> startProgram(VpnHandlerSettings settings) {
        // The temporary home is set before the window exists, so that the app starts on it.
        orvane::test::useTestPlatform(home_.path());
        auto window = std::make_unique<HostWindow>(HostProject{});
        window->setVpnHandlerSettings(std::move(settings));
        // These checks are not fatal, because a fatal one cannot be used in a function that
        // returns a value; the window is returned even if a step failed.
        EXPECT_TRUE(window->create("orvane", QPoint(10, 10), QSize(400, 800)));
        EXPECT_TRUE(window->startApp());
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->firstFrameShown(); }, 15000));
        return window;
    }

    QTemporaryDir home_;
    static inline TrayHost* host_ = nullptr;
    static inline QString* problem_ = nullptr;
};

TEST_F(TrayXvfbTest, TrayShowsTheStateAndItsIconBringsTheWindowBack) {
    VpnWorld world;
    auto window = startProgram(world.settings());
    // The idle state comes first, so later matches cannot be mistaken for the startup state.
    ASSERT_TRUE(host_->nextState("Orvane", kIdleMenu)) << host_->seen().toStdString();

    WindowsDesktopIntegration* desktop = WindowsDesktopIntegration::instance();
    ASSERT_NE(desktop, nullptr);
    desktop->setVpnState(false, true);
    EXPECT_TRUE(host_->nextState(QString::fromUtf8("Orvane \u2014 Connected"),
                                 menuOf({{"Open Orvane", true},
                                         {nullptr, false},
                                         {"Disconnect VPN", true},
                                         {nullptr, false},
                                         {"Quit Orvane", true}})))
        << host_->seen().toStdString();
    // With the first flag set the tooltip still says connected, but the middle item turns into a
    // disabled wait entry.
    desktop->setVpnState(true, true);
    const char* wait = "Please wait\u2026";
    EXPECT_TRUE(host_->nextState(QString::fromUtf8("Orvane \u2014 Connected"),
                                 menuOf({{"Open Orvane", true},
                                         {nullptr, false},
                                         {wait, false},
                                         {nullptr, false},
                                         {"Quit Orvane", true}})))
        << host_->seen().toStdString();
    // The host refuses a disabled item itself, so an error line is the expected answer and the
    // program gets no click.
    host_->send(QStringLiteral("click ") + QString::fromUtf8(wait));
    EXPECT_TRUE(host_->next([](const QJsonObject& line) { return line.contains("error"); }));

    // Closing hides the window to the tray; the icon brings it back.
    EXPECT_FALSE(window->close());
    QTRY_VERIFY(!window->isVisible());
    host_->send("activate");
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), 10000);
    EXPECT_FALSE(window->windowStates().testFlag(Qt::WindowMinimized));

    // The right button opens the menu: what the user sees is kept as a screenshot.
    window->showMinimized();
    // Minimizing also ends with the window hidden, so the context click is tested without a
    // visible window.
    QTRY_VERIFY(!window->isVisible());
    host_->send("context");
    QMenu* menu = nullptr;
    // The menu is opened by the program in this process, so it can be found as the active popup
    // once the request has come over the bus.
    QTRY_VERIFY_WITH_TIMEOUT(
        (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr, 10000);
    QTest::qWait(300);  // the popup's fade
    QStringList labels;
    for (QAction* action : menu->actions()) {
        labels << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    // The wait entry is still there, since the state set above has not changed.
    EXPECT_EQ(labels,
              (QStringList{"Open Orvane", "-", QString::fromUtf8(wait), "-", "Quit Orvane"}));
    // Grabbing from window 0 takes the screen itself, so the picture shows what is displayed at
    // the menu's global position.
    const QImage shot = QGuiApplication::primaryScreen()
                            ->grabWindow(0, menu->x(), menu->y(), menu->width(), menu->height())
                            .toImage();
    ASSERT_FALSE(shot.isNull());
    QDir().mkpath(ORVANE_TEST_ARTIFACTS);
    EXPECT_TRUE(shot.save(QStringLiteral(ORVANE_TEST_ARTIFACTS "/tray_menu.png")));
    // The popup is closed before the window is destroyed at the end of the test.
    menu->close();
}

TEST_F(TrayXvfbTest, QuitWithATunnelUpStopsItBeforeTheWindowGoes) {
    VpnWorld world;
    VpnHandlerSettings settings = world.settings();
    // Stays null until startProgram returns; the callback below checks for that, as it may run
    // earlier.
    HostWindow* current = nullptr;
    std::optional<bool> windowUpAtDisconnect;
    // The original callback is copied into the new one before it is replaced, so the runs are
    // still recorded in world.
    settings.startRouteScript = [&, record = settings.startRouteScript](
                                    const std::filesystem::path& script, std::string_view action,
                                    const std::string& server) {
        if (action == "disconnect") {
            // Noted at the moment of the call, because afterwards the order of the two events
            // could no longer be told.
            windowUpAtDisconnect = current != nullptr && current->handle() != nullptr;
        }
        record(script, action, server);
    };
    auto window = startProgram(std::move(settings));
    current = window.get();
    ASSERT_TRUE(host_->nextState("Orvane", kIdleMenu)) << host_->seen().toStdString();

    const MethodReply connected = callChannel(
        *window->channel(), vpn::method::kConnect,
        ChannelMap{{vpn::arg::kConfig, socksCoreConfig(orvane::test::freeLoopbackPort())},
                   {vpn::arg::kServerAddress, "127.0.0.1"}});
    ASSERT_TRUE(connected.isSuccess()) << connected.toDebugString();
    ASSERT_TRUE(window->vpnHandler()->state().coreProcess);
    // The number is kept on its own, as the process object may be gone after the quit.
    const std::int64_t core = window->vpnHandler()->state().coreProcess->pid();
    ASSERT_TRUE(test::processAlive(core));

    host_->send("click Quit Orvane");
    // If quitting hangs, the loop ends after 20 seconds with code 3 and the next check fails
    // instead of blocking the run.
    QTimer::singleShot(20000, [] { QCoreApplication::exit(3); });
    EXPECT_EQ(QCoreApplication::exec(), 0);

    // An empty value means that no disconnect was requested, which is a different failure from one
    // that came too late.
    ASSERT_TRUE(windowUpAtDisconnect.has_value()) << "the runner was never asked to disconnect";
    EXPECT_TRUE(*windowUpAtDisconnect) << "the window went before the tunnel was stopped";
    // The last script run must carry the server address that was given when connecting.
    EXPECT_EQ(world.routeRuns.back(), (test::RouteRun{"disconnect", "127.0.0.1"}));
    EXPECT_FALSE(test::processAlive(core));
    // The window object still exists here, but its native window must be gone.
    EXPECT_EQ(window->handle(), nullptr);
    // The host prints this when the icon's name leaves the bus, so the tray entry does not outlive
    // the quit.
    EXPECT_TRUE(host_->next([](const QJsonObject& line) { return line["event"] == "removed"; }))
        << host_->seen().toStdString();
}

}  // namespace
}  // namespace orvane::runner
