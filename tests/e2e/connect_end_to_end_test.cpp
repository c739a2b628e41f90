// Connection control end to end: the holder in virtual time (its pauses, settle waits and
// watchdog ticks), everything below it real: the core controller and the runner's handler with
// the core shim, v2ray proxy servers on loopback, the TCP probe and the tunnel check.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <string>

#include "app/core/async/scheduler.h"
#include "app/core/async/spawn.h"
#include "app/core/parsers/share_link_parser.h"
#include "app/core/platform/native_channel.h"
#include "app/core/storage/app_local_storage.h"
#include "app/core/storage/kv_store.h"
#include "app/core/storage/storage_encryption.h"
#include "app/core/tunnel/xray_controller.h"
#include "app/data/datasources/preset_local_datasource.h"
#include "app/data/datasources/vpn_datasource.h"
#include "app/data/repositories/vpn_repository_impl.h"
#include "app/l10n/app_locale.h"
#include "app/presentation/providers/connection/connect_notifier.h"
#include "runner/platform/core_process.h"
#include "tests/e2e/loopback_echo_server.h"
#include "tests/e2e/socks_client.h"
#include "tests/fakes/fake_protected_store.h"
#include "tests/fakes/fake_scheduler.h"
#include "tests/fakes/scripted_connection.h"
#include "tests/runner/vpn_test_support.h"
#include "tests/support/app_stores.h"
#include "tests/support/await_task.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/ports.h"
#include "tests/support/v2ray_server.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using runner::test::VpnRig;
using test::awaitTask;
using test::freeLoopbackPort;

// A connect passes from ConnectNotifier through the repository, data source and controller to the
// channel in rig_, whose handler starts the core. SetUp builds the chain up to the repository, and
// notifier() adds the upper part on its first call, after the test has filled serverRepo_. Two
// clocks are in play: the controller runs on real time, while the notifier's clock stands still
// unless drive() moves it. Tests therefore spawn connect and disconnect and let drive() carry them
// on until a condition holds.
const std::string kUuid = "0b7e1f3c-52a4-4c1e-8d55-7f1a2b3c4d5e";

// The server as a subscription stores it: parsed from its share link, with the subscription's URL.
ServerProfile vmessServer(const QString& name, const QString& address, quint16 port) {
    // The name and address go into the JSON unescaped, so they must not contain quotes or
    // backslashes. The port is written as a string, such as "port":"4443".
    const std::string body = R"({"v":"2","ps":")" + name.toStdString() + R"(","add":")" +
                             address.toStdString() + R"(","port":")" + std::to_string(port) +
                             R"(","id":")" + kUuid + R"(","aid":"0","net":"tcp","type":"none"})";
    const std::optional<ServerProfile> parsed = ShareLinkParser::parse(
        QStringLiteral("vmess://") + QByteArray::fromStdString(body).toBase64());
    // value() throws if the parser refused the link, so a broken link ends the test here and not
    // later as a failed connect.
    Json map = parsed.value().toMap();
    // Servers made here all get the same subscription URL, which puts the dead and the live one
    // into one group for the failover test.
    map["subscribeUrl"] = "https://sub.example/e2e";
    return ServerProfile::fromMap(map);
}

// Takes the path by value, so the coroutine frame keeps its own copy.
QCoro::Task<QString> fixedPath(QString path) {
    co_return path;
}

class ConnectEndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // After a skip TearDown still runs, with the pointers that SetUp would have filled left
        // empty.
        if (!QFile::exists(QStringLiteral("/usr/bin/v2ray"))) {
            GTEST_SKIP() << "v2ray is not installed";
        }
        ASSERT_TRUE(dir_.isValid());
        // The failover test compares toast texts in English.
        CurrentAppLocale::setLocale(AppLocale(u"en"));
        site_.respond({204});
        // Accepts the one user kUuid with alterId 0, matching the "id" and "aid" that
        // vmessServer() writes into the link.
        live_ = std::make_unique<test::V2rayServer>(
            dir_.path(), QStringLiteral("vmess-server"), QStringLiteral("127.0.0.2"), livePort_,
            Json{{"protocol", "vmess"},
                 {"settings", {{"clients", Json::array({{{"id", kUuid}, {"alterId", 0}}})}}}});
        ASSERT_TRUE(live_->waitUntilListening());

        storage_ = std::make_unique<AppLocalStorage>(storageKeys_,
                                                     dir_.filePath(QStringLiteral("Documents")),
                                                     dir_.filePath(QStringLiteral("program")));
        // The storage must be initialized before its settings box is used, and the settings loaded
        // before they are patched.
        awaitTask(storage_->initialize());
        settings_ = std::make_unique<AppSettingsNotifier>(storage_->settingsBox(), protected_);
        awaitTask(settings_->loaded());
        // The core listens on ports found free for this fixture, and the ping URL leads to site_,
        // where the first test counts the watchdog's requests.
        awaitTask(
            settings_->applyRemotePatch({{"socksPort", socksPort_},
                                         {"httpPort", httpPort_},
                                         {"pingTestUrl", site_.url("/generate_204").toStdString()},
                                         {"enableBuiltinGeoRouting", false},
                                         {"enableAdBlock", false}}));
        // The lambda below copies this path, since the controller can ask for it after SetUp has
        // returned.
        const QString configPath = dir_.filePath(QStringLiteral("appdata/orvane_xray_config.json"));
        // Gets the real clock because it deals with a real process, whose start and stop do not
        // follow virtual time.
        controller_ = std::make_unique<XrayController>(
            rig_.channel, coreClock_, [configPath] { return fixedPath(configPath); });
        dataSource_ = std::make_unique<VpnDataSource>(*controller_);
        repository_ = std::make_unique<VpnRepositoryImpl>(*dataSource_);
    }

    void TearDown() override {
        // Taken down from the top: the notifier was given the objects reset after it, so it has to
        // go first.
        notifier_.reset();
        selection_.reset();
        stats_.reset();
        isConnected_.reset();
        servers_.reset();
        presets_.reset();
        // Ends a core that a failed test left running, while the channel and its handler still
        // exist. The pointer is empty when SetUp skipped.
        if (controller_) {
            awaitTask(controller_->stop());
        }
        repository_.reset();
        dataSource_.reset();
        controller_.reset();
        // The settings work on a box of the storage, so they go before the stores are closed, and
        // the storage object goes last.
        settings_.reset();
        test::closeAppStores();
        storage_.reset();
        CurrentAppLocale::setLocale(AppLocale());
    }

    // Builds the upper part once and returns the same object afterwards. Set serverRepo_.servers
    // before the first call, so that the providers start with the list the test means.
    ConnectNotifier& notifier() {
        if (!notifier_) {
            presets_ = std::make_unique<PresetNotifier>(presetSource_);
            servers_ = std::make_unique<AllServersProvider>(serverRepo_);
            selection_ = std::make_unique<SelectedServerController>(*servers_);
            isConnected_ = std::make_unique<IsConnectedProvider>(*repository_);
            stats_ = std::make_unique<VpnStatsProvider>(*repository_);
            notifier_ = std::make_unique<ConnectNotifier>(ConnectDependencies{
                *repository_, probes_, holderClock_, *settings_, *presets_, *servers_, *selection_,
                phase_, toast_, *isConnected_, *stats_});
            // Keeps the texts in the order they were shown. A change that carries no text is left
            // out, so an empty toasts_ means that no message appeared.
            toastListener_ = toast_.listen([this](const VpnToast*, const VpnToast& next) {
                if (next.text) {
                    toasts_.append(*next.text);
                }
            });
        }
        return *notifier_;
    }

    // Lets real work run while virtual time moves on a quarter second every few milliseconds.
    bool drive(const std::function<bool()>& done, int realLimitMs = 60000) {
        // The limit counts real time. One round takes about 5 ms and moves the notifier's clock by
        // 250 ms, so a virtual minute needs 240 rounds, or at least 1.2 real seconds.
        QElapsedTimer watch;
        watch.start();
        while (watch.elapsed() < realLimitMs) {
            // Checked before time moves, so a condition that already holds costs no virtual time.
            if (done()) {
                return true;
            }
            // Runs the event loop, which lets sockets, processes and the controller's real timers
            // make progress before the virtual clock jumps.
            QTest::qWait(5);
            holderClock_.advance(250ms);
        }
        // One last look, for work that finished in the final round.
        return done();
    }
    // Says that no change is under way, not that the connection is down: it holds while connected,
    // and can hold before a spawned connect has begun. Callers pair it with a second condition. It
    // reads notifier_ directly, so notifier() must have been called before.
    bool settled() const { return phase_.value() == VpnPhase::idle && !notifier_->isLoading(); }

    // 256 KiB through the tunnel's SOCKS inbound to a loopback echo server and back.
    bool echoesThroughSocks() {
        test::LoopbackEchoServer echo;
        const int fd = test::socksConnect(static_cast<std::uint16_t>(socksPort_), echo.port(),
                                          std::chrono::seconds(10));
        // No connection yet is reported as false and not as a test failure, which lets callers
        // retry with qWaitFor.
        if (fd < 0) {
            return false;
        }
        const std::string payload(256 * 1024, 'x');
        std::string back(payload.size(), '\0');
        // The && chain stops at the first step that fails, and the result is kept in a variable so
        // that the socket is closed either way.
        const bool ok = test::sendAll(fd, payload.data(), payload.size()) &&
                        test::receiveAll(fd, back.data(), back.size()) && back == payload;
        ::close(fd);
        return ok;
    }

    QTemporaryDir dir_;
    VpnRig rig_;
    QtScheduler coreClock_;
    // Stands still unless drive() advances it, so the notifier's timers cannot fire between two
    // calls of drive().
    test::FakeScheduler holderClock_;
    test::LoopbackHttpServer site_;
    quint16 livePort_ = freeLoopbackPort("127.0.0.2");
    quint16 socksPort_ = freeLoopbackPort();
    quint16 httpPort_ = freeLoopbackPort();
    std::unique_ptr<test::V2rayServer> live_;
    test::FakeProtectedStore storageKeys_;
    test::FakeProtectedStore protected_;
    std::unique_ptr<AppLocalStorage> storage_;
    std::unique_ptr<AppSettingsNotifier> settings_;
    std::unique_ptr<XrayController> controller_;
    std::unique_ptr<VpnDataSource> dataSource_;
    std::unique_ptr<VpnRepositoryImpl> repository_;
    PingServiceProbes probes_;
    test::ScriptedServerRepository serverRepo_;
    PresetLocalDataSource presetSource_;
    std::unique_ptr<PresetNotifier> presets_;
    std::unique_ptr<AllServersProvider> servers_;
    std::unique_ptr<SelectedServerController> selection_;
    VpnPhaseProvider phase_;
    VpnToastProvider toast_;
    std::unique_ptr<IsConnectedProvider> isConnected_;
    std::unique_ptr<VpnStatsProvider> stats_;
    std::unique_ptr<ConnectNotifier> notifier_;
    ListenerHandle toastListener_;
    QStringList toasts_;
};

TEST_F(ConnectEndToEndTest, ConnectCarriesTrafficThroughSocksThenDisconnects) {
    const ServerProfile live =
        vmessServer(QStringLiteral("Live"), QStringLiteral("127.0.0.2"), livePort_);
    serverRepo_.servers = {live};
    // Spawned and not awaited: connect has pauses on holderClock_, which only the drive() below
    // moves.
    spawn(notifier().connect(live), "e2e connect");
    // The running watchdog marks a connect that got through; settled() alone could be true before
    // it began.
    ASSERT_TRUE(drive([&] { return settled() && notifier().watchdogRunning(); }))
        << notifier().errorText().toStdString();
    EXPECT_FALSE(notifier().hasError());
    ASSERT_TRUE(rig_.handler.state().coreRunning());
    EXPECT_EQ(rig_.world.routeRuns.back().server, "127.0.0.2");
    EXPECT_TRUE(toasts_.isEmpty()) << toasts_.join('\n').toStdString();
    // Shows that data really passes, beyond the states checked above. It is retried because a
    // first attempt may come too early.
    ASSERT_TRUE(QTest::qWaitFor([&] { return echoesThroughSocks(); }, 10000));

    // The watchdog's check through the core's HTTP inbound reaches the site.
    const std::size_t before = site_.requests().size();
    // Compares with the count taken just before, since requests made earlier would satisfy a plain
    // check for one.
    ASSERT_TRUE(drive([&] { return site_.requests().size() > before; }));
    EXPECT_EQ(notifier().watchdogFailures(), 0);

    // Read while the core runs, to check afterwards that this very process has ended.
    const std::int64_t pid = rig_.handler.state().coreProcess->pid();
    spawn(notifier().disconnect(), "e2e disconnect");
    // settled() can hold before the disconnect has started, so the stopped core is required as
    // well.
    ASSERT_TRUE(drive([&] { return settled() && !rig_.handler.state().coreRunning(); }));
    EXPECT_FALSE(runner::test::processAlive(pid));
    EXPECT_FALSE(notifier().watchdogRunning());
    // The last route run must be the one that takes the routes back, after the earlier one that
    // named the server.
    EXPECT_EQ(rig_.world.routeRuns.back().action, "disconnect");
}

TEST_F(ConnectEndToEndTest, ADeadServerFailsOverToALiveOneOfItsGroup) {
    const ServerProfile dead = vmessServer(QStringLiteral("Dead"), QStringLiteral("127.0.0.3"),
                                           freeLoopbackPort("127.0.0.3"));
    const ServerProfile live =
        vmessServer(QStringLiteral("Live"), QStringLiteral("127.0.0.2"), livePort_);
    // The live server is the only other member of the group, so the failover has just one place to
    // go.
    serverRepo_.servers = {dead, live};
    spawn(notifier().connect(dead), "e2e connect");
    // Connecting to the dead server still ends with a running watchdog, since the core starts
    // locally whether or not the remote end answers. The failure shows only in the checks that
    // follow.
    ASSERT_TRUE(drive([&] { return settled() && notifier().watchdogRunning(); }));
    EXPECT_EQ(notifier().watchdogServerId(), dead.id());
    // The real probe finds nothing listening at the dead server's port.
    ASSERT_TRUE(drive([&] { return !toasts_.isEmpty(); }, 10000));
    EXPECT_TRUE(toasts_.front().startsWith(u"Server port does not respond over TCP"));

    // The id may change while the switch is still under way, so the phase must have come to rest
    // too.
    ASSERT_TRUE(drive([&] { return notifier().watchdogServerId() == live.id() && settled(); }))
        << toasts_.join('\n').toStdString();
    EXPECT_TRUE(toasts_.contains(QStringLiteral("Server unavailable. Switching to \"Live\"...")));
    // The failover moves the user's selection along and also writes it to the settings store, as a
    // JSON string holding the id.
    EXPECT_EQ(selection_->serverId(), live.id());
    EXPECT_EQ(KvStore::find(store_names::settings)->get(SelectedServerController::kStoreKey),
              Json(live.id().toStdString()));
    EXPECT_FALSE(notifier().hasError());
    ASSERT_TRUE(rig_.handler.state().coreRunning());
    EXPECT_EQ(rig_.world.routeRuns.back().server, "127.0.0.2");
    // Only the live server can carry this traffic, so the echo shows that the core now runs with
    // the new server's configuration.
    EXPECT_TRUE(QTest::qWaitFor([&] { return echoesThroughSocks(); }, 10000));
}

}  // namespace
}  // namespace orvane
