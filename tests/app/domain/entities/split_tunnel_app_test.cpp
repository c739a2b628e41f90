#include "app/domain/entities/split_tunnel_app.h"
#include "app/domain/entities/vpn_stats.h"

#include "app/core/utils/errors.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(SplitTunnelAppTest, ReadsTheProgramListingEntry) {
    const SplitTunnelApp full = SplitTunnelApp::fromMap(
        parseUntrustedJson(R"({"packageName":"C:\\Program Files\\App\\app.exe","appName":"App",)"
                           R"("iconBase64":"iVBORw0KGgo=","isSystemApp":false,"publisher":7})"));
    EXPECT_EQ(full.packageName(), QStringLiteral("C:\\Program Files\\App\\app.exe"));
    EXPECT_EQ(full.appName(), QStringLiteral("App"));
    EXPECT_EQ(full.iconBase64(), QStringLiteral("iVBORw0KGgo="));

    const SplitTunnelApp bare = SplitTunnelApp::fromMap(
        parseUntrustedJson(R"({"packageName":"/usr/bin/app","iconBase64":null})"));
    EXPECT_EQ(bare.appName(), QString());
    EXPECT_EQ(bare.iconBase64(), std::nullopt);
}

TEST(SplitTunnelAppTest, APathThatIsNotATextAndWrongKindsFail) {
    for (const char* text :
         {R"({"appName":"App"})", R"({"packageName":null})", R"({"packageName":5})",
          R"({"packageName":"a","appName":1})", R"({"packageName":"a","iconBase64":[]})",
          R"({"packageName":"a","isSystemApp":"yes"})", "[]"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(SplitTunnelApp::fromMap(parseUntrustedJson(text)), TypeError);
    }
}

TEST(VpnStatsTest, IdleIsDisconnectedWithoutRatesLabelOrDuration) {
    const VpnStats idle = VpnStats::idle();
    EXPECT_FALSE(idle.connected());
    EXPECT_EQ(idle.uploadRate(), 0);
    EXPECT_EQ(idle.downloadRate(), 0);
    EXPECT_EQ(idle.serverLabel(), std::nullopt);
    EXPECT_EQ(idle.elapsed(), std::nullopt);

    const VpnStats connected({.connected = true,
                              .uploadRate = 10,
                              .downloadRate = VpnStats::kMaxRate,
                              .serverLabel = QStringLiteral("Selected server"),
                              .elapsed = std::chrono::seconds(5)});
    EXPECT_NE(connected, idle);
    EXPECT_EQ(connected.elapsed(), std::chrono::microseconds(5'000'000));
}

}  // namespace
}  // namespace orvane
