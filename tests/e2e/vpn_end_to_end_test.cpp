/*
 * Drives the runner's VPN handler over its method channel with real core processes, then runs the
 * route script against real kernel routes. The first tests connect, push bytes through the core's
 * SOCKS inbound to a local echo server and compare counters, process state and configuration files
 * before and after the core ends. The window test does the same for two cores owned by one window.
 * The route test builds a small network in a private namespace and reads the routes back as text,
 * so the machine's own routes stay untouched.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "channel/vpn_channel_api.h"
#include "runner/host_window.h"
#include "runner/platform/core_process.h"
#include "runner/posix_texts.h"
#include "tests/e2e/loopback_echo_server.h"
#include "tests/e2e/socks_client.h"
#include "tests/runner/vpn_test_support.h"
#include "tests/support/ports.h"

namespace orvane::runner {
namespace {

namespace fs = std::filesystem;
using orvane::test::freeLoopbackPort;
using orvane::test::receiveAll;
using orvane::test::sendAll;
using test::callChannel;
using test::socksCoreConfig;
using test::VpnRig;
using test::VpnWorld;

// Retries because the core may not listen yet when connect returns. Refused attempts cost about
// 100 ms each, some 10 s in total, but one that connects and gets no answer can block for 10 s per
// read. The caller closes the returned descriptor.
int waitForSocks(std::uint16_t socksPort, std::uint16_t target) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = orvane::test::socksConnect(socksPort, target, std::chrono::seconds(10));
        if (fd >= 0) {
            return fd;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return -1;
}

// A reply without a map becomes an empty map, which counter() then reports as -1.
ChannelMap statsOf(MethodChannel& channel) {
    const MethodReply reply = callChannel(channel, vpn::method::kGetStats);
    return reply.value().asMap() != nullptr ? *reply.value().asMap() : ChannelMap{};
}

// Gives -1 for a missing key or a value that is not a 64-bit integer, so it cannot be mistaken for
// a counter at zero.
std::int64_t counter(const ChannelMap& stats, const char* key) {
    const ChannelValue* v = stats.find(key);
    return v != nullptr && v->asInt64() != nullptr ? *v->asInt64() : -1;
}

// GoogleTest builds a new fixture for each test, so no core, counter or route record carries over
// from one to the next.
class VpnEndToEndTest : public ::testing::Test {
  protected:
    VpnRig rig_;
};

TEST_F(VpnEndToEndTest, TrafficThroughTheCoreRaisesTheCounters) {
    orvane::test::LoopbackEchoServer echo;
    ASSERT_NE(echo.port(), 0);
    const std::uint16_t socksPort = freeLoopbackPort();
    const MethodReply reply =
        callChannel(rig_.channel, vpn::method::kConnect,
                    ChannelMap{{vpn::arg::kConfig, socksCoreConfig(socksPort)},
                               {vpn::arg::kServerAddress, "127.0.0.1"}});
    ASSERT_TRUE(reply.isSuccess()) << reply.toDebugString();

    const int fd = waitForSocks(socksPort, echo.port());
    ASSERT_GE(fd, 0) << "the core never accepted on its SOCKS inbound";
    // Taken after the SOCKS handshake, so its bytes are already under way and the later
    // differences are meant to show the payload.
    const ChannelMap before = statsOf(rig_.channel);
    EXPECT_EQ(*before.find(vpn::stats::kIsConnected)->asInt32(), 1);

    // 1 MiB out and back: the core reads and writes it twice (client side and target side).
    const std::string payload(1 << 20, 'p');
    std::string echoed(payload.size(), '\0');
    ASSERT_TRUE(sendAll(fd, payload.data(), payload.size()));
    ASSERT_TRUE(receiveAll(fd, echoed.data(), echoed.size()));
    EXPECT_EQ(echoed, payload);
    ::close(fd);

    const ChannelMap after = statsOf(rig_.channel);
    EXPECT_EQ(*after.find(vpn::stats::kIsConnected)->asInt32(), 1);
    // 1 MiB is 1 << 20 = 1048576 bytes, and each direction counts it twice, so at least 2097152 is
    // expected. It is a lower bound because protocol bytes may add to it.
    EXPECT_GE(counter(after, vpn::stats::kUpload) - counter(before, vpn::stats::kUpload),
              2 * (1 << 20));
    EXPECT_GE(counter(after, vpn::stats::kDownload) - counter(before, vpn::stats::kDownload),
              2 * (1 << 20));

    // Read while the core still runs, so that the process can be looked up after the disconnect.
    const std::int64_t pid = rig_.handler.state().coreProcess->pid();
    ASSERT_TRUE(callChannel(rig_.channel, vpn::method::kDisconnect).isSuccess());
    EXPECT_FALSE(test::processAlive(pid));
    EXPECT_FALSE(fs::exists(rig_.handler.defaultConfigPath()));
    EXPECT_EQ(rig_.world.routeRuns.back().server, "127.0.0.1");
    // The counters of the last read stay; only the flag drops.
    const ChannelMap idle = statsOf(rig_.channel);
    EXPECT_EQ(*idle.find(vpn::stats::kIsConnected)->asInt32(), 0);
    // Compares with the reading taken before the disconnect: losing the core must not reset the
    // totals.
    EXPECT_EQ(counter(idle, vpn::stats::kUpload), counter(after, vpn::stats::kUpload));
}

TEST_F(VpnEndToEndTest, CoreKilledFromOutsideIsNoticedAndItsFileWiped) {
    const std::uint16_t socksPort = freeLoopbackPort();
    ASSERT_TRUE(callChannel(rig_.channel, vpn::method::kConnect,
                            ChannelMap{{vpn::arg::kConfig, socksCoreConfig(socksPort)}})
                    .isSuccess());
    orvane::test::LoopbackEchoServer echo;
    // The handshake alone moves bytes through the core, which is what makes the download counter
    // positive below without any payload.
    const int fd = waitForSocks(socksPort, echo.port());
    ASSERT_GE(fd, 0);
    ::close(fd);
    const ChannelMap running = statsOf(rig_.channel);
    ASSERT_EQ(*running.find(vpn::stats::kIsConnected)->asInt32(), 1);
    ASSERT_GT(counter(running, vpn::stats::kDownload), 0);

    ::kill(static_cast<pid_t>(rig_.handler.state().coreProcess->pid()), SIGKILL);
    // Each turn asks for the stats again, so the test waits for the handler to notice the death
    // and needs no fixed delay.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return *statsOf(rig_.channel).find(vpn::stats::kIsConnected)->asInt32() == 0; },
        10000));
    // Read twice, to show that the dead state holds and that asking again neither revives the flag
    // nor lowers the counter.
    for (int i = 0; i < 2; ++i) {
        const ChannelMap dead = statsOf(rig_.channel);
        EXPECT_EQ(*dead.find(vpn::stats::kIsConnected)->asInt32(), 0);
        EXPECT_GE(counter(dead, vpn::stats::kDownload), counter(running, vpn::stats::kDownload));
    }
    EXPECT_FALSE(rig_.handler.state().coreRunning());
    EXPECT_FALSE(fs::exists(rig_.handler.defaultConfigPath()));
    // Disconnecting after the core has already died still has to succeed.
    EXPECT_TRUE(callChannel(rig_.channel, vpn::method::kDisconnect).isSuccess());
}

// The inner block bounds the window's life. Process ids and paths are copied to variables outside
// it, because the handler's state is reached through the window and cannot be read once that is
// gone.
TEST(HostWindowVpnTest, DestroyingTheWindowEndsBothCoresAndWipesBothFiles) {
    VpnWorld world;
    std::int64_t corePid = 0;
    std::int64_t latencyPid = 0;
    fs::path coreFile;
    fs::path latencyFile;
    {
        HostWindow window(HostProject{});
        // Set before any connect, so that both cores and the route runs go through the test's
        // world.
        window.setVpnHandlerSettings(world.settings());
        ASSERT_TRUE(window.create("orvane", QPoint(10, 10), QSize(400, 800)));
        MethodChannel& channel = *window.channel();
        ASSERT_TRUE(
            callChannel(channel, vpn::method::kConnect,
                        ChannelMap{{vpn::arg::kConfig, socksCoreConfig(freeLoopbackPort())}})
                .isSuccess());
        ASSERT_TRUE(
            callChannel(channel, vpn::method::kStartLatencyCore,
                        ChannelMap{{vpn::arg::kConfig, socksCoreConfig(freeLoopbackPort())}})
                .isSuccess());
        const auto& state = window.vpnHandler()->state();
        corePid = state.coreProcess->pid();
        latencyPid = state.latencyProcess->pid();
        coreFile = state.coreConfigPath;
        latencyFile = state.latencyConfigPath;
        // These checks give the ones after the block their meaning: both processes and both files
        // did exist before the window was destroyed.
        ASSERT_TRUE(test::processAlive(corePid));
        ASSERT_TRUE(test::processAlive(latencyPid));
        ASSERT_TRUE(fs::exists(coreFile));
        ASSERT_TRUE(fs::exists(latencyFile));
    }
    EXPECT_FALSE(test::processAlive(corePid));
    EXPECT_TRUE(test::processEnds(latencyPid));
    EXPECT_FALSE(fs::exists(coreFile));
    EXPECT_FALSE(fs::exists(latencyFile));
    // The route script is not run when the window goes.
    EXPECT_EQ(world.routeRuns.size(), 1u);
}

// --- the route script, in a network namespace of its own ---

struct NamespaceRun {
    // Stays -1 when the script had to be killed after the time limit, so callers that compare with
    // 0 treat it as a failure.
    int exitCode = -1;
    QString output;
};

// A dummy link where the kernel has the driver, else one end of a veth pair (whose other end is
// brought up so that the link has carrier).
QString dummyLink(const char* name) {
    // Both %1 places take the same name, so "phys0" gets a peer called "phys0p". The text ends in
    // "; " so that more commands can follow directly.
    return QStringLiteral(
               "ip link add %1 type dummy 2>/dev/null || "
               "{ ip link add %1 type veth peer name %1p && ip link set %1p up; }; ")
        .arg(QLatin1String(name));
}

// Each call gets a new namespace that goes away with its last process. Links and routes do not
// survive to the next call, so set-up, action and inspection must share one script.
NamespaceRun runInPrivateNetwork(const QString& script) {
    QProcess process;
    process.start(
        QStringLiteral("/usr/bin/unshare"),
        {QStringLiteral("--net"), QStringLiteral("/bin/sh"), QStringLiteral("-c"), script});
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    // Standard error is put after all of standard output, not mixed in by time. Error text
    // therefore lands behind the last marker and cannot split the sections cut out below.
    return {process.exitCode(),
            QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())};
}

TEST(RouteScriptTest, RoutesIpv4ThroughTheAdapterAndKeepsTheServerOnTheGateway) {
    // Running "true" tries out the namespace itself: being root is not enough where unshare is
    // forbidden.
    if (::geteuid() != 0 || runInPrivateNetwork("true").exitCode != 0) {
        GTEST_SKIP() << "no permission for a private network namespace";
    }
    if (runInPrivateNetwork("ip tuntap add dev xray0 mode tun").exitCode != 0) {
        GTEST_SKIP() << "no TUN devices here";
    }
    QTemporaryDir dir;
    const fs::path script = fs::path(dir.path().toStdString()) / "orvane_vpn_route.sh";
    // The temporary stream is closed at the end of this statement, so the script is fully on disk
    // before a shell reads it.
    std::ofstream(script) << posixRouteScript();
    // Builds one shell command line by putting each argument in single quotes, which keeps spaces
    // together. An argument must not contain a single quote itself.
    const auto argv = [&](const char* action, const char* server) {
        QString line;
        for (const std::string& a : posixRouteScriptArguments(script, action, server)) {
            line += QStringLiteral("'%1' ").arg(QString::fromStdString(a));
        }
        return line;
    };
    const QString setUp = QStringLiteral("set -e; ip link set lo up; ") + dummyLink("phys0") +
                          "ip link set phys0 up; ip addr add 192.0.2.2/24 dev phys0;"
                          "ip route add default via 192.0.2.1 dev phys0 metric 100;" +
                          dummyLink("backup0") +
                          "ip link set backup0 up; ip addr add 198.18.0.2/24 dev backup0;"
                          "ip route add default via 198.18.0.1 dev backup0 metric 500;"
                          "ip tuntap add dev xray0 mode tun; set +e;";
    const NamespaceRun run = runInPrivateNetwork(
        setUp + argv("connect", "198.51.100.7") + "; echo ROUTES; ip -4 route show;" +
        "echo ADDR; ip -4 addr show dev xray0;" + argv("disconnect", "198.51.100.7") +
        "; echo AFTER; ip -4 route show");
    // The shell returns the status of its last command, the final listing, so this covers the
    // set-up and that listing but not the route script, whose work is judged by the routes.
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    // Cuts the text between the markers: everything after the first ROUTES, then what precedes
    // AFTER. The ADDR part falls inside it, which is why the adapter's address can be looked for
    // here too.
    const QString connected = run.output.section("ROUTES", 1).section("AFTER", 0, 0);
    const QString after = run.output.section("AFTER", 1);
    // The server keeps the physical gateway of the lowest metric; everything else goes to xray0.
    EXPECT_TRUE(connected.contains("198.51.100.7 via 192.0.2.1 dev phys0 metric 1"))
        << run.output.toStdString();
    EXPECT_TRUE(connected.contains("0.0.0.0/1 dev xray0"));
    EXPECT_TRUE(connected.contains("128.0.0.0/1 dev xray0"));
    EXPECT_TRUE(connected.contains("inet 10.0.0.2/24"));
    // The adapter keeps its address; the routes into it and to the server go.
    EXPECT_FALSE(after.contains("0.0.0.0/1")) << after.toStdString();
    EXPECT_FALSE(after.contains("128.0.0.0/1"));
    EXPECT_FALSE(after.contains("198.51.100.7"));
    // The original default route is still there, so traffic has its old way out again.
    EXPECT_TRUE(after.contains("default via 192.0.2.1 dev phys0"));

    // An address that looks like an option never reaches the tools; a name that does not resolve
    // adds no host route, and the adapter routes still come.
    const NamespaceRun odd =
        runInPrivateNetwork(setUp + argv("connect", "-n") + "; ip -4 route show");
    EXPECT_TRUE(odd.output.contains("0.0.0.0/1 dev xray0")) << odd.output.toStdString();
    // The default route on phys0 accounts for the one match; a host route for the odd address
    // would go over the same gateway and make it two.
    EXPECT_EQ(odd.output.count("via 192.0.2.1"), 1) << "only the default route";
}

}  // namespace
}  // namespace orvane::runner
