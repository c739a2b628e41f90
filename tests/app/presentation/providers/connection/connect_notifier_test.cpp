/*
 * Drives a ConnectNotifier through connects, stops, failures and failovers in virtual time, and
 * compares the exact milliseconds at which repository calls, phases, values and toasts appear.
 * Most tests walk a table of cases on one set of holders. A case sets settings and scripted
 * answers, starts an attempt with connect(), moves time with run(), then reads the fixture's
 * records. beginCase() separates the cases, so each expected time counts from the start of its own
 * case. Scripted answers such as delays or a dead tunnel outlast a case until a test sets them
 * again.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/presentation/providers/presets/built_in_presets.h"
#include "tests/app/presentation/providers/connection/connection_fixture.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using test::awaitTask;
using test::makeServer;
using Event = test::ConnectionFixture::Event;
using Events = std::vector<Event>;

// The subscription URL sets the failover group: a, b and c share one, d is alone in its own, and e
// and f form a group by having none. The last argument is the sort index, which rises from a to f,
// so the next server within a group is also the next letter.
const ServerProfile kA = makeServer("a", "Alpha", QStringLiteral("https://sub.example/x"), 0);
const ServerProfile kB = makeServer("b", "Bravo", QStringLiteral("https://sub.example/x"), 1);
const ServerProfile kC = makeServer("c", "Charlie", QStringLiteral("https://sub.example/x"), 2);
const ServerProfile kD = makeServer("d", "Delta", QStringLiteral("https://sub.example/y"), 3);
const ServerProfile kE = makeServer("e", "Echo", std::nullopt, 4);
const ServerProfile kF = makeServer("f", "Foxtrot", std::nullopt, 5);

// Milliseconds between two watchdog ticks. The first tick comes one interval after the tunnel has
// settled, so after a normal connect with nothing running it falls at 2000 + 45000 = 47000.
constexpr qint64 kTick = 45000;

// Adds the six servers and a way to separate table cases to the shared fixture. Cases reuse the
// holders, which is cheaper than rebuilding them but leaves the scripted delays and probe answers
// in place from one case to the next.
class ConnectNotifierTest : public test::ConnectionFixture {
  public:
    // The holders do not exist yet at this point, because the fixture makes them on first use. The
    // list is therefore in place before the server provider can read it.
    void SetUp() override {
        ConnectionFixture::SetUp();
        serverRepo_.servers = {kA, kB, kC, kD, kE, kF};
    }

    // Starts a case afresh on the same holder: time counts from now, records are emptied.
    void beginCase(bool running = false) {
        // Time must pass before the stop and again after it, so that waits of an old attempt run
        // out here and not inside the new case. The records are emptied after that, which drops
        // the calls and events this clean-up causes itself. The tunnel state is set directly on
        // the repository and so leaves no call in the record. start_ moves last, which makes the
        // new case begin at 0.
        run(60s, 1s);  // whatever the last case left running ends
        notifier().forceStop();
        run(5s, 1s);
        vpn_.calls.clear();
        probes_.tunnelChecks.clear();
        probes_.tcpProbes.clear();
        events_.clear();
        appLog().clear();
        vpn_.connected = running;
        start_ = scheduler_.now();
    }
};

// The pauses of a connect: the stop of a running tunnel (waited for at most 2 s), the pause after
// it, the runner's answer and the settle wait before the tunnel counts as up.
TEST_F(ConnectNotifierTest, StartsAfterTheCappedStopAndSettles) {
    // idleAt is the sum of the waits: the stop, cut at 2000, then a pause of 400 (80 for a fast
    // switch) if a tunnel ran, then the runner's answer, then 2000 to settle (900 for a fast
    // switch).
    struct Case {
        const char* name;
        bool running;
        bool fastSwitch;
        std::chrono::milliseconds stopTime;
        std::chrono::milliseconds startTime;
        Events calls;
        qint64 idleAt;
    };
    // Two rows traced: "slow stop" waits 500 + 400, connects at 900 and is idle at 900 + 2000 =
    // 2900. "stop capped, fast" gives up on the 5000 ms stop at 2000, connects at 2080 and is idle
    // at 2980. Without a running tunnel there is neither a stop nor a pause.
    const std::vector<Case> cases = {
        {"nothing runs", false, false, 0ms, 0ms, {{0, "connect a"}}, 2000},
        {"nothing runs, fast", false, true, 0ms, 0ms, {{0, "connect a"}}, 900},
        {"slow runner", false, false, 0ms, 300ms, {{0, "connect a"}}, 2300},
        {"restart", true, false, 0ms, 0ms, {{0, "disconnect"}, {400, "connect a"}}, 2400},
        {"fast switch", true, true, 0ms, 0ms, {{0, "disconnect"}, {80, "connect a"}}, 980},
        {"slow stop", true, false, 500ms, 0ms, {{0, "disconnect"}, {900, "connect a"}}, 2900},
        {"stop capped", true, false, 5000ms, 0ms, {{0, "disconnect"}, {2400, "connect a"}}, 4400},
        {"stop capped, fast",
         true,
         true,
         5000ms,
         0ms,
         {{0, "disconnect"}, {2080, "connect a"}},
         2980},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        beginCase(c.running);
        vpn_.disconnectTime = c.stopTime;
        vpn_.connectTime = c.startTime;
        connect(kA, c.fastSwitch);
        // Steps of 10 ms divide every expected time in the table, such as 80, 980 and 2980, so the
        // recorded times come out exact. The 10 s outlast the slowest row but end well before the
        // first watchdog tick.
        run(10s, 10ms);

        // The stop is recorded when it is called, not when it ends, so it stands at 0 even in the
        // rows where it takes seconds.
        EXPECT_EQ(stopsAndStarts(), c.calls);
        EXPECT_EQ(eventsOf("phase"), (Events{{0, "phase connecting"}, {c.idleAt, "phase idle"}}));
        EXPECT_EQ(eventsOf("value"), (Events{{0, "value loading"}, {c.idleAt, "value data"}}));
        // The watchdog belongs to a settled tunnel and guards the server that was connected.
        EXPECT_TRUE(notifier().watchdogRunning());
        EXPECT_EQ(notifier().watchdogServerId(), QStringLiteral("a"));
        EXPECT_TRUE(vpnLog().contains(QStringLiteral("I connect() → Alpha (") + kA.address() +
                                      QStringLiteral(":443)")));
        // The restart message has to appear exactly in the rows that began with a running tunnel.
        EXPECT_EQ(vpnLog().contains(u"I Restarting VPN session (disconnect first)"), c.running);
        EXPECT_TRUE(vpnLog().contains(u"I repository.connect() OK"));
    }
}

// An attempt that a newer action overtook never touches the value, the phase or the watchdog,
// and stops its own tunnel only when the newer action was a stop.
TEST_F(ConnectNotifierTest, AnOvertakenAttemptOnlyLogs) {
    // actionAt is when the newer action comes in. guarded is the server the watchdog should hold
    // at the end, or nothing when the newer action was a stop.
    struct Case {
        const char* name;
        bool running;
        std::chrono::milliseconds startTime;
        std::chrono::milliseconds stopTime;
        qint64 actionAt;
        std::function<void(ConnectNotifierTest&)> action;
        Events calls;
        Events phases;
        Events values;
        std::optional<QString> guarded;
    };
    const auto forceStop = [](ConnectNotifierTest& t) { t.notifier().forceStop(); };
    const auto disconnect = [](ConnectNotifierTest& t) { t.disconnect(); };
    const auto connectB = [](ConnectNotifierTest& t) { t.connect(kB); };
    // In the first row the forced stop records its disconnect at 500 and is idle at once. The
    // runner answers the old attempt at 1000, and that attempt then takes its own tunnel down,
    // which is the second disconnect. In the second row the disconnect needs 100 ms, so idle comes
    // at 1100, while the old attempt wakes from its settle wait at 2000 and stops once more. In
    // the last row the attempt is overtaken before its start, so no connect is ever recorded.
    const std::vector<Case> cases = {
        {"forced stop during the start",
         false,
         1000ms,
         0ms,
         500,
         forceStop,
         {{0, "connect a"}, {500, "disconnect"}, {1000, "disconnect"}},
         {{0, "phase connecting"}, {500, "phase idle"}},
         {{0, "value loading"}, {500, "value data"}},
         std::nullopt},
        {"disconnect during the settle wait",
         false,
         0ms,
         100ms,
         1000,
         disconnect,
         {{0, "connect a"}, {1000, "disconnect"}, {2000, "disconnect"}},
         {{0, "phase connecting"}, {1000, "phase disconnecting"}, {1100, "phase idle"}},
         {{0, "value loading"}, {1100, "value data"}},
         std::nullopt},
        {"newer connect during the start",
         false,
         1000ms,
         0ms,
         500,
         connectB,
         {{0, "connect a"}, {500, "connect b"}},
         {{0, "phase connecting"}, {3500, "phase idle"}},
         {{0, "value loading"}, {3500, "value data"}},
         QStringLiteral("b")},
        {"forced stop while the old session stops",
         true,
         0ms,
         1000ms,
         500,
         forceStop,
         {{0, "disconnect"}, {500, "disconnect"}},
         {{0, "phase connecting"}, {500, "phase idle"}},
         {{0, "value loading"}, {500, "value data"}},
         std::nullopt},
    };
    // In the row with the newer connect, b starts at 500 and is idle at 500 + 1000 + 2000 = 3500.
    // The old attempt gets its answer at 1000 and must not disconnect, as that would hit the
    // tunnel of b. The phase is already connecting and the value already loading when b starts, so
    // neither is recorded a second time.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        beginCase(c.running);
        vpn_.connectTime = c.startTime;
        vpn_.disconnectTime = c.stopTime;
        connect(kA);
        run(std::chrono::milliseconds(c.actionAt));
        c.action(*this);
        // Runs on well past the newer action, so that a late step of the overtaken attempt would
        // still show up in the records.
        run(10s);

        EXPECT_EQ(stopsAndStarts(), c.calls);
        EXPECT_EQ(eventsOf("phase"), c.phases);
        EXPECT_EQ(eventsOf("value"), c.values);
        EXPECT_EQ(notifier().watchdogServerId(), c.guarded);
        EXPECT_EQ(notifier().watchdogRunning(), c.guarded.has_value());
    }
}

// The options handed to the repository are derived from the settings on each connect. A bridge
// needs the switch on and an id that is in the list and differs from the server itself. Preset ids
// that do not exist are skipped, and what is left decides between no preset, that preset, or a
// merged one.
TEST_F(ConnectNotifierTest, PassesBridgePresetAndSplitTunnelFromTheSettings) {
    const QString globalName = builtInPresets().back().name();
    // Guards the line above: if the list of built-in presets is reordered, the test stops here
    // instead of comparing against the wrong name.
    ASSERT_EQ(builtInPresets().back().id(), u"global_proxy");
    struct Case {
        const char* name;
        Json settings;
        std::optional<QString> bridge;
        std::optional<QString> preset;
        std::optional<QStringList> allowed;
        std::optional<QStringList> disallowed;
    };
    const QStringList programs = {QStringLiteral("/usr/bin/one"), QStringLiteral("/opt/two")};
    // "one preset" also lists an id that does not exist, and the known one keeps its own name; two
    // known ids give a preset named "Merged". The split tunnel mode picks which of the two program
    // lists is filled, while the other stays unset. An empty program list leaves both unset rather
    // than passing an empty list.
    const std::vector<Case> cases = {
        {"defaults", Json::object(), {}, {}, {}, {}},
        {"bridge", {{"bridgeEnabled", true}, {"bridgeServerId", "c"}}, "c", {}, {}, {}},
        {"bridge is the server itself",
         {{"bridgeEnabled", true}, {"bridgeServerId", "a"}},
         {},
         {},
         {},
         {}},
        {"bridge names no server",
         {{"bridgeEnabled", true}, {"bridgeServerId", "gone"}},
         {},
         {},
         {},
         {}},
        {"bridge switched off",
         {{"bridgeEnabled", false}, {"bridgeServerId", "c"}},
         {},
         {},
         {},
         {}},
        {"one preset",
         {{"usePreset", true}, {"activePresetIds", {"global_proxy", "gone"}}},
         {},
         globalName,
         {},
         {}},
        {"two presets merged",
         {{"usePreset", true}, {"activePresetIds", {"global_proxy", "telegram"}}},
         {},
         QStringLiteral("Merged"),
         {},
         {}},
        {"presets that do not exist",
         {{"usePreset", true}, {"activePresetIds", {"gone"}}},
         {},
         {},
         {},
         {}},
        {"presets off", {{"usePreset", false}, {"activePresetIds", {"telegram"}}}, {}, {}, {}, {}},
        {"exclude programs",
         {{"splitTunnelMode", "excludeApps"},
          {"splitTunnelAppPackages", {"/usr/bin/one", "/opt/two"}}},
         {},
         {},
         {},
         programs},
        {"include programs",
         {{"splitTunnelMode", "includeApps"},
          {"splitTunnelAppPackages", {"/usr/bin/one", "/opt/two"}}},
         {},
         {},
         programs,
         {}},
        {"exclude nothing",
         {{"splitTunnelMode", "excludeApps"}, {"splitTunnelAppPackages", Json::array()}},
         {},
         {},
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // patchSettings() lays its keys over what is stored, so without this reset a bridge or
        // preset key from the row before would still apply.
        awaitTask(settings_->restoreFromMap(Json::object()));
        patchSettings(c.settings);
        beginCase();
        connect(kA);
        run(3s);

        const auto starts = vpn_.callsOf(QStringLiteral("connect"));
        // Has to stop the test on a mismatch, since front() on an empty list is undefined.
        ASSERT_EQ(starts.size(), 1u);
        const VpnConnectOptions& options = starts.front().options;
        // Compares ids, with an absent bridge mapped to an absent id, so that a missing bridge and
        // a wrong bridge both show as a readable difference.
        EXPECT_EQ(options.bridge ? std::optional<QString>(options.bridge->id()) : std::nullopt,
                  c.bridge);
        EXPECT_EQ(options.preset ? std::optional<QString>(options.preset->name()) : std::nullopt,
                  c.preset);
        EXPECT_EQ(options.allowedApps, c.allowed);
        EXPECT_EQ(options.disallowedApps, c.disallowed);
        // The repository gets the complete settings as they stand, next to the options derived
        // from them.
        EXPECT_EQ(starts.front().settings, settings_->value());
        // The log shows the switch and the outcome separately. With the bridge on but its id
        // unknown the line is "D bridge=true server=none". Server c is the one bridge that any row
        // resolves, hence the fixed name.
        EXPECT_TRUE(
            vpnLog().contains(QStringLiteral("D bridge=") +
                              QString(c.settings.value("bridgeEnabled", false) ? "true" : "false") +
                              QStringLiteral(" server=") +
                              (c.bridge ? QStringLiteral("Charlie") : QStringLiteral("none"))));
        // Works the same way for presets: the row with ids that do not exist logs "D
        // usePreset=true preset=none".
        EXPECT_TRUE(vpnLog().contains(
            QStringLiteral("D usePreset=") +
            QString(c.settings.value("usePreset", false) ? "true" : "false") +
            QStringLiteral(" preset=") + c.preset.value_or(QStringLiteral("none"))));
    }
}

// Whatever fails, the phase comes back to idle and the value shows the error.
TEST_F(ConnectNotifierTest, FailuresEndInTheErrorValueAndIdle) {
    // error is the beginning of the expected error text. started tells whether the attempt gets as
    // far as calling the runner.
    struct Case {
        const char* name;
        std::function<void(ConnectNotifierTest&)> prepare;
        QString error;
        bool started;
    };
    // The three rows fail at different depths: in the runner itself, when asking whether a tunnel
    // is up, and when loading the presets. The last two end before the runner is called. The bad
    // preset record holds a string where a list belongs.
    const std::vector<Case> cases = {
        {"the runner refuses",
         [](ConnectNotifierTest& t) {
             t.vpn_.failingServers[QStringLiteral("a")] = QStringLiteral("no adapter");
         },
         QStringLiteral("CONNECT_FAILED: no adapter"), true},
        {"the tunnel state cannot be read",
         [](ConnectNotifierTest& t) { t.vpn_.isConnectedError = QStringLiteral("gone"); },
         QStringLiteral("STATE: gone"), false},
        {"the presets cannot be read",
         [](ConnectNotifierTest& t) {
             t.patchSettings({{"usePreset", true}});
             KvStore::find(store_names::customPresets)
                 ->put(QStringLiteral("imported:bad"),
                       Json{{"id", "imported:bad"}, {"proxyIps", "not a list"}});
         },
         QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New holders are needed here, not just beginCase(), because the presets must be read
        // again from the store for the bad record to matter. The failures of the row before are
        // cleared before prepare sets the new one.
        rebuild();
        vpn_.failingServers.clear();
        vpn_.isConnectedError.reset();
        c.prepare(*this);
        serverRepo_.servers = {kA, kB};
        vpn_.calls.clear();
        // The comma matters: notifier() makes the holders first, and after rebuild() isConnected_
        // is null until then. The generation is taken before the attempt to have something to
        // compare with.
        const std::uint64_t checks = (notifier(), isConnected_->generation());
        connect(kA);
        run(5s);

        // Both phases stand at 0, because each of these failures happens before the attempt
        // reaches its first wait.
        ASSERT_EQ(eventsOf("phase"), (Events{{0, "phase connecting"}, {0, "phase idle"}}));
        const Events values = eventsOf("value");
        ASSERT_EQ(values.size(), 2u);
        EXPECT_TRUE(values.back().what.startsWith(QStringLiteral("value error ") + c.error))
            << values.back().what.toStdString();
        // A refused start is still recorded as a call, so the first row counts one.
        EXPECT_EQ(vpn_.callsOf(QStringLiteral("connect")).size(), c.started ? 1u : 0u);
        EXPECT_FALSE(notifier().watchdogRunning());
        // A higher generation shows that the connected state was asked for again after the
        // failure, so the shown state does not stay at what was known before.
        EXPECT_GT(isConnected_->generation(), checks);
        const QStringList log = vpnLog();
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const QString& line) {
            return line.startsWith(QStringLiteral("E connect FAILED: ") + c.error);
        })) << log.join('\n').toStdString();
    }
    // The next attempt that works clears the error.
    vpn_.isConnectedError.reset();
    // All three causes are removed by hand, since the scripted errors and the stored record
    // outlive the loop. The holders of the last row stay, so the value still holds its error when
    // kB connects.
    vpn_.failingServers.clear();
    KvStore::find(store_names::customPresets)->deleteKey(QStringLiteral("imported:bad"));
    patchSettings({{"usePreset", false}});
    connect(kB);
    run(3s);
    EXPECT_FALSE(notifier().hasError());
    EXPECT_FALSE(notifier().isLoading());
}

// The TCP probe runs beside the attempt and cannot fail it: its outcome is a toast, while the
// connect call is made and the value stays free of errors.
TEST_F(ConnectNotifierTest, AClosedPortOnlyWarnsAndEveryWarningShows) {
    // Dead ports are given as "address:port". The address comes from the profile, because
    // makeServer() derives it from the id.
    probes_.deadPorts = {kA.address() + QStringLiteral(":443")};
    const QString warning = QStringLiteral(
        "Server port does not respond over TCP. You can still connect or choose another server.");
    connect(kA);
    run(5s);
    EXPECT_EQ(eventsOf("toast"), (Events{{4000, "toast " + warning}}));
    EXPECT_EQ(vpn_.callsOf(QStringLiteral("connect")).size(), 1u);
    EXPECT_FALSE(notifier().hasError());

    // The same text again is a message of its own.
    connect(kA);
    run(5s);
    // Counts both attempts, as the events are not cleared in between. A toast holder that skipped
    // equal values would leave this at 1.
    EXPECT_EQ(eventsOf("toast").size(), 2u);

    // UDP-only servers are not probed over TCP.
    for (const char* protocol : {"hysteria", "hysteria2", "Hysteria2"}) {
        probes_.tcpProbes.clear();
        connect(makeServer("h", "H", std::nullopt, 0, QString::fromLatin1(protocol)));
        run(5s);
        EXPECT_TRUE(probes_.tcpProbes.empty()) << protocol;
    }
    // Counter-check with a server of the default protocol: the record is empty after the loop's
    // last turn, so the single probe found here belongs to kB.
    connect(kB);
    run(5s);
    ASSERT_EQ(probes_.tcpProbes.size(), 1u);
    EXPECT_EQ(probes_.tcpProbes.front().host, kB.address());
}

// The tunnel is dead in every row, so a running watchdog has to act within the six intervals and a
// missing one leaves the server as it is.
TEST_F(ConnectNotifierTest, TheWatchdogNeedsAutoFailoverAndTheHttpInbound) {
    struct Case {
        const char* name;
        Json settings;
        bool runs;
        QString log;
    };
    const std::vector<Case> cases = {
        {"both on", Json::object(), true, {}},
        {"auto-failover off",
         {{"autoFailoverEnabled", false}},
         false,
         QStringLiteral("I Auto-failover disabled — tunnel watchdog not started")},
        {"HTTP inbound off",
         {{"httpInboundEnabled", false}},
         false,
         QStringLiteral("I HTTP inbound disabled — tunnel watchdog not started: the tunnel check "
                        "runs through that inbound")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        awaitTask(settings_->restoreFromMap(Json::object()));
        patchSettings(c.settings);
        beginCase();
        probes_.tunnelAlive = false;
        connect(kA);
        // With both settings on, the fifth failure at 2000 + 5 * 45000 = 227000 moves the tunnel
        // to the next server. The watchdog starts anew there, so it is running at the end, at
        // 272000.
        run(std::chrono::milliseconds(2000 + 6 * kTick), 1s);
        EXPECT_EQ(notifier().watchdogRunning(), c.runs);
        EXPECT_EQ(probes_.tunnelChecks.empty(), !c.runs);
        if (!c.log.isEmpty()) {
            EXPECT_TRUE(vpnLog().contains(c.log)) << vpnLog().join('\n').toStdString();
            // Without a watchdog nobody reacts to the dead tunnel, and the one connect stays the
            // only call.
            EXPECT_EQ(stopsAndStarts(), (Events{{0, "connect a"}}));
        }
    }
}

// One watchdog tick is enough to see what a check is given: the URLs in order, the local HTTP port
// and, if wanted, the credentials.
TEST_F(ConnectNotifierTest, TheTunnelCheckAsksTheTestUrlThenThePublicEndpoints) {
    struct Case {
        const char* name;
        Json settings;
        QString user, password;
        std::optional<QString> expectedUser;
    };
    const std::vector<Case> cases = {
        {"no authentication", Json::object(), "u", "p", std::nullopt},
        {"authentication", {{"proxyAuthEnabled", true}}, "u", "p", QStringLiteral("u")},
        {"authentication without a password", {{"proxyAuthEnabled", true}}, "u", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        awaitTask(settings_->restoreFromMap(Json::object()));
        // The common settings go in before the row's own, so that a row can add to them. User name
        // and password have update methods of their own.
        patchSettings({{"httpPort", 18080}, {"pingTestUrl", "http://127.0.0.1:9/generate_204"}});
        patchSettings(c.settings);
        awaitTask(settings_->updateProxyUsername(c.user));
        awaitTask(settings_->updateProxyPassword(c.password));
        beginCase();
        connect(kA);
        run(std::chrono::milliseconds(2000 + kTick));

        ASSERT_EQ(probes_.tunnelChecks.size(), 1u);
        const auto& check = probes_.tunnelChecks.front();
        // The interval counts from the end of the settle wait and not from the start of the
        // connect: 2000 + 45000.
        EXPECT_EQ(check.at - start_, std::chrono::milliseconds(2000 + kTick));
        // The order is part of the contract: the URL from the settings is asked first, the public
        // endpoints follow as fallbacks.
        EXPECT_EQ(check.urls, QStringList{QStringLiteral("http://127.0.0.1:9/generate_204")} +
                                  connectivityCheckUrls());
        EXPECT_EQ(check.port, 18080);
        EXPECT_EQ(check.username, c.expectedUser);
        // User name and password go together or not at all.
        EXPECT_EQ(check.password.has_value(), c.expectedUser.has_value());
    }
    const QStringList endpoints = connectivityCheckUrls();
    ASSERT_EQ(endpoints.size(), 3);
    // Plain HTTP for the first two endpoints and HTTPS for the last.
    EXPECT_TRUE(endpoints[0].startsWith(u"http://") && endpoints[0].endsWith(u"/generate_204"));
    EXPECT_TRUE(endpoints[1].startsWith(u"http://") && endpoints[1].endsWith(u"/generate_204"));
    EXPECT_TRUE(endpoints[2].startsWith(u"https://") && endpoints[2].endsWith(u"/generate_204"));
}

// Only a rise of a rate since the last tick shows the tunnel working; a steady rate, however
// high, and a snapshot of a tunnel that is down leave the check to the network.
TEST_F(ConnectNotifierTest, OnlyATrafficRiseSkipsTheCheck) {
    const auto stats = [](bool connected, std::int64_t up, std::int64_t down) {
        return VpnStats(VpnStats::Fields{.connected = connected,
                                         .uploadRate = up,
                                         .downloadRate = down,
                                         .serverLabel = {},
                                         .elapsed = {}});
    };
    // Published before the connect, so that the watchdog starts with 500000 as its reference. That
    // is why the equal rate at the first tick counts as steady and not as a rise from 0.
    vpn_.publishStats(stats(true, 0, 500000));
    connect(kA);
    run(2s);
    ASSERT_TRUE(notifier().watchdogRunning());
    struct Tick {
        VpnStats stats;
        bool checked;
    };
    // Each row is compared with the last connected one, and a rise of 131072 in either direction
    // is enough. In the fourth row upload goes from 131071 to 262143, which is exactly that. The
    // last row rises by 131072 over the fourth; measured against the 9000000 of the row between,
    // it would be a fall and would need a check. Its download dropping to 0 does not matter.
    const std::vector<Tick> ticks = {
        {stats(true, 0, 500000), true},            // steady since the start: no rise
        {stats(true, 0, 631072), false},           // a rise of exactly 128 KiB/s
        {stats(true, 131071, 631072), true},       // just below
        {stats(true, 262143, 631072), false},      // upload rises
        {stats(false, 9000000, 9000000), true},    // a tunnel that is down proves nothing
        {stats(true, 262143 + 131072, 0), false},  // measured from the last connected tick
    };
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        SCOPED_TRACE(i);
        vpn_.publishStats(ticks[i].stats);
        // Each run covers exactly one interval, so the difference is one check or none.
        const std::size_t before = probes_.tunnelChecks.size();
        run(std::chrono::milliseconds(kTick));
        EXPECT_EQ(probes_.tunnelChecks.size() - before, ticks[i].checked ? 1u : 0u);
    }
    EXPECT_EQ(notifier().watchdogFailures(), 0);
}

// Covers the choice of the next server: by order within the group, wrapping from the last to the
// first, and never into another group. kD has nobody to go to, although five other servers are in
// the list.
TEST_F(ConnectNotifierTest, FiveFailedChecksFailOverToTheNextServerOfTheGroup) {
    struct Case {
        ServerProfile from;
        std::optional<QString> to;
    };
    const std::vector<Case> cases = {
        {kA, QStringLiteral("b")}, {kB, QStringLiteral("c")}, {kC, QStringLiteral("a")},
        {kE, QStringLiteral("f")}, {kF, QStringLiteral("e")}, {kD, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from.id().toStdString());
        beginCase();
        probes_.tunnelAlive = false;
        connect(c.from);
        // Stops right after the fourth tick, at 182000, to show that four failures change nothing
        // yet. The steps of 100 ms divide all times expected here, including the 900 ms settle
        // wait.
        run(std::chrono::milliseconds(2000 + 4 * kTick), 100ms);
        EXPECT_EQ(notifier().watchdogFailures(), 4);
        EXPECT_EQ(stopsAndStarts(), (Events{{0, "connect " + c.from.id()}}));
        // Reaches 228000. That takes in the fifth tick at 227000 and the settle wait of the new
        // server, which ends at 227900.
        run(std::chrono::milliseconds(kTick + 1000), 100ms);

        const qint64 at = 2000 + 5 * kTick;
        for (int n = 1; n <= 5; ++n) {
            EXPECT_TRUE(vpnLog().contains(QStringLiteral("W Tunnel check failed (%1/5)").arg(n)));
        }
        if (c.to) {
            const QString name = c.to == u"b"   ? QStringLiteral("Bravo")
                                 : c.to == u"c" ? QStringLiteral("Charlie")
                                 : c.to == u"a" ? QStringLiteral("Alpha")
                                 : c.to == u"f" ? QStringLiteral("Foxtrot")
                                                : QStringLiteral("Echo");
            EXPECT_EQ(eventsOf("toast"),
                      (Events{{at, "toast Server unavailable. Switching to \"" + name + "\"..."}}));
            // The stop and the new start fall in the same millisecond, and idle follows 900 ms
            // later, which is the short settle wait of a fast switch.
            EXPECT_EQ(stopsAndStarts(), (Events{{0, "connect " + c.from.id()},
                                                {at, "disconnect"},
                                                {at, "connect " + *c.to}}));
            // A failover also moves the selection, both in the holder and in the store, so the new
            // server is still the chosen one after a restart.
            EXPECT_EQ(selection().serverId(), *c.to);
            EXPECT_EQ(storedSelection(), *c.to);
            EXPECT_EQ(eventsOf("phase"), (Events{{0, "phase connecting"},
                                                 {2000, "phase idle"},
                                                 {at, "phase connecting"},
                                                 {at + 900, "phase idle"}}));
            EXPECT_EQ(notifier().watchdogServerId(), *c.to);
        } else {
            EXPECT_EQ(eventsOf("toast"),
                      (Events{{at,
                               "toast Server unavailable. No other profiles — VPN "
                               "disconnected."}}));
            EXPECT_EQ(stopsAndStarts(),
                      (Events{{0, "connect " + c.from.id()}, {at, "disconnect"}}));
            // The way out without a successor is an ordinary disconnect: the phase passes through
            // disconnecting, and no second connect follows.
            EXPECT_EQ(eventsOf("phase"), (Events{{0, "phase connecting"},
                                                 {2000, "phase idle"},
                                                 {at, "phase disconnecting"},
                                                 {at, "phase idle"}}));
            EXPECT_FALSE(notifier().watchdogRunning());
        }
    }
}

// Only failures in a row count. Four failures, one pass and four more make eight in total, yet no
// failover.
TEST_F(ConnectNotifierTest, ACheckThatPassesResetsTheCount) {
    probes_.tunnelAlive = false;
    connect(kA);
    run(std::chrono::milliseconds(2000 + 4 * kTick), 100ms);
    EXPECT_EQ(notifier().watchdogFailures(), 4);
    probes_.tunnelAlive = true;
    run(std::chrono::milliseconds(kTick), 100ms);
    EXPECT_EQ(notifier().watchdogFailures(), 0);
    probes_.tunnelAlive = false;
    run(std::chrono::milliseconds(4 * kTick), 100ms);
    EXPECT_EQ(stopsAndStarts(), (Events{{0, "connect a"}}));
    // A tunnel that went down ends the watchdog at its next tick.
    vpn_.connected = false;
    // Four failures are on the count and the probe would fail again, so this tick would bring the
    // fifth. No stop or start is recorded, which shows that the tunnel state is looked at before a
    // failure can lead to a failover.
    run(std::chrono::milliseconds(kTick), 100ms);
    EXPECT_FALSE(notifier().watchdogRunning());
    EXPECT_EQ(stopsAndStarts(), (Events{{0, "connect a"}}));
}

// When the guarded server is no longer in the list (deleted, or the list failed to load), the
// connection is closed with a message instead of a failover.
TEST_F(ConnectNotifierTest, TheGuardedServerGoneClosesTheConnection) {
    for (const bool listFails : {false, true}) {
        SCOPED_TRACE(listFails ? "list failed" : "server deleted");
        serverRepo_.servers = {kA, kB, kC};
        serverRepo_.listError.reset();
        // The provider keeps the list it has read, so it has to be told to read again after each
        // change to the repository. Here this undoes the deletion or the error of the turn before.
        servers().invalidate();
        beginCase();
        probes_.tunnelAlive = false;
        connect(kA);
        // The first failure happens while the server is still listed, so the list changes under a
        // watchdog that is already counting.
        run(std::chrono::milliseconds(2000 + kTick), 100ms);
        if (listFails) {
            serverRepo_.listError = QStringLiteral("unreadable");
        } else {
            serverRepo_.servers = {kB, kC};
        }
        servers().invalidate();
        // Four more failures bring the count to five at 227000. The servers kB and kC of the same
        // group are still in the repository in the deleted case, and even so no connect follows.
        run(std::chrono::milliseconds(4 * kTick + 1000), 100ms);

        const qint64 at = 2000 + 5 * kTick;
        EXPECT_EQ(eventsOf("toast"),
                  (Events{{at,
                           "toast Connection lost. Check your network or choose another "
                           "server."}}));
        EXPECT_EQ(stopsAndStarts(), (Events{{0, "connect a"}, {at, "disconnect"}}));
        EXPECT_FALSE(notifier().watchdogRunning());
        EXPECT_EQ(phase_.value(), VpnPhase::idle);
    }
}

// The timer count has to drop by exactly one. This shows that dispose() cancels the watchdog's
// timer and does not merely mark it as stopped.
TEST_F(ConnectNotifierTest, DisposeStopsTheWatchdog) {
    connect(kA);
    run(3s);
    ASSERT_TRUE(notifier().watchdogRunning());
    const std::size_t timers = scheduler_.activeTimers();
    notifier().dispose();
    EXPECT_FALSE(notifier().watchdogRunning());
    EXPECT_EQ(scheduler_.activeTimers(), timers - 1);
}

}  // namespace
}  // namespace orvane
