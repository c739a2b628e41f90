// The tunnel check through a real core's HTTP inbound.

#include <gtest/gtest.h>

#include "app/core/network/ping_service.h"
#include "app/core/platform/native_channel.h"
#include "channel/vpn_channel_api.h"
#include "tests/runner/vpn_test_support.h"
#include "tests/support/await_task.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/ports.h"

namespace orvane::runner {
namespace {

using orvane::test::awaitTask;
using orvane::test::freeLoopbackPort;
using test::callChannel;
using test::VpnRig;

// An HTTP inbound on loopback, and as the proxy either the direct outbound or a VMess server
// that does not exist.
std::string coreConfig(quint16 httpPort, std::optional<quint16> deadServerPort) {
    // The tag is "proxy" in both forms, so the rest of the configuration does not change with the
    // outbound.
    const std::string proxy =
        deadServerPort
            ? R"({"tag":"proxy","protocol":"vmess","settings":{"vnext":[{"address":"127.0.0.1","port":)" +
                  std::to_string(*deadServerPort) +
                  R"(,"users":[{"id":"b831381d-6324-4d53-ad4f-8cda48b30811","alterId":0}]}]}})"
            : std::string(R"({"tag":"proxy","protocol":"freedom"})");
    return R"({"log":{"loglevel":"warning"},"inbounds":[{"tag":"http","listen":"127.0.0.1","port":)" +
           std::to_string(httpPort) +
           R"(,"protocol":"http","settings":{"allowTransparent":false}}],"outbounds":[)" + proxy +
           "]}";
}

class TunnelCheckEndToEndTest : public ::testing::Test {
  protected:
    // Runs even when an ASSERT ends the test early, so a connected core is told to stop in that
    // case too.
    void TearDown() override { callChannel(rig_.channel, vpn::method::kDisconnect); }

    // Connects and waits until the core's inbound accepts connections.
    bool connect(const std::string& config, quint16 httpPort) {
        if (!callChannel(rig_.channel, vpn::method::kConnect,
                         ChannelMap{{vpn::arg::kConfig, config}})
                 .isSuccess()) {
            return false;
        }
        // A successful connect reply is not taken as proof that the inbound listens yet, so the
        // port is probed with 200 ms TCP pings for up to 10 s.
        return QTest::qWaitFor(
            [&] {
                return awaitTask(PingService::pingTcp(QStringLiteral("127.0.0.1"), httpPort,
                                                      std::chrono::milliseconds(200)))
                    .has_value();
            },
            10000);
    }

    VpnRig rig_;
};

TEST_F(TunnelCheckEndToEndTest, AliveThroughTheCoreToALoopbackSite) {
    // The 204 site listens on loopback and is reached through the core's direct outbound, so the
    // test needs no outside network.
    orvane::test::LoopbackHttpServer site;
    site.respond({204});
    const quint16 httpPort = freeLoopbackPort();
    ASSERT_TRUE(connect(coreConfig(httpPort, std::nullopt), httpPort));

    const QString url = QStringLiteral("http://127.0.0.1:%1/generate_204").arg(site.port());
    const auto time = awaitTask(PingService::pingViaProxy(url, httpPort, {}, {}));
    ASSERT_TRUE(time.has_value());
    EXPECT_GE(*time, 0);
    EXPECT_LT(*time, PingService::kTunnelProbeTimeout.count());
    // The first address uses a port where the test starts no server, so a true result has to come
    // from the second one: a single answering site is enough.
    EXPECT_TRUE(awaitTask(PingService::isTunnelAlive(
        {QStringLiteral("http://127.0.0.1:%1/").arg(freeLoopbackPort()), url}, httpPort, {}, {})));
    // A recorded request shows that the probe went all the way to the site and was not answered by
    // the core itself.
    ASSERT_FALSE(site.requests().empty());
    EXPECT_EQ(site.requests().back().header("User-Agent"), QByteArray("orvane/1.0"));
}

TEST_F(TunnelCheckEndToEndTest, DeadWhenTheCoresServerIsGone) {
    // The site is up and would answer, so a failed check can only come from the way through the
    // core.
    orvane::test::LoopbackHttpServer site;
    site.respond({204});
    const quint16 httpPort = freeLoopbackPort();
    // The second port goes only into the VMess outbound; the test starts nothing there. The HTTP
    // inbound still accepts, so connect() succeeds although the tunnel leads nowhere.
    ASSERT_TRUE(connect(coreConfig(httpPort, freeLoopbackPort()), httpPort));

    const QString url = QStringLiteral("http://127.0.0.1:%1/generate_204").arg(site.port());
    EXPECT_FALSE(awaitTask(PingService::isTunnelAlive({url, url}, httpPort, {}, {})));
    // No request arrived, so the check did not fall back to a direct connection around the proxy.
    EXPECT_TRUE(site.requests().empty());
}

}  // namespace
}  // namespace orvane::runner
