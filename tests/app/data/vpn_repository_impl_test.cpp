/*
 * Checks how a connect request travels from the repository through the data source and the
 * controller to the platform channel. All of these are real; the channel's handler is replaced by
 * one that records each call and answers at once. The tests then compare the recorded arguments
 * with a configuration built directly by the builder, so they prove what is handed over and not
 * what a configuration should contain. An error while building must come back to the caller with
 * nothing recorded.
 */
#include "app/data/repositories/vpn_repository_impl.h"

#include "app/core/parsers/xray_outbound_remark_codec.h"
#include "app/core/platform/native_channel.h"
#include "app/core/utils/errors.h"
#include "app/core/xray/xray_config_builder.h"
#include "app/data/datasources/vpn_datasource.h"
#include "app/domain/entities/dns_settings.h"
#include "tests/fakes/fake_scheduler.h"
#include "tests/support/await_task.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <vector>

namespace orvane {
namespace {

using test::awaitTask;

// Taking the path by value puts a copy into the coroutine's frame, so the task does not depend on
// the lambda that started it.
QCoro::Task<QString> fixedPath(QString path) {
    co_return path;
}

// Converts to UTF-8 strings in a channel list, the form in which the recorded arguments hold their
// lists.
ChannelList texts(const QStringList& list) {
    ChannelList out;
    for (const QString& text : list) {
        out.emplace_back(text.toStdString());
    }
    return out;
}

// The whole stack below the repository, with a runner that agrees to everything and records it.
class VpnRepositoryImplTest : public ::testing::Test {
  protected:
    void SetUp() override {
        channel.setMethodCallHandler([this](const MethodCall& call, MethodResult result) {
            // Recorded before the answer is given, so a call is already in the list when its
            // caller resumes.
            calls.push_back(call);
            // This method is answered with a map; the others get a plain true.
            if (call.method == "getStats") {
                result.success(ChannelMap{{"isConnected", std::int32_t{0}}});
            } else {
                result.success(true);
            }
        });
    }

    // The order of the members is a rule: each is built from earlier ones, the controller from the
    // directory, the channel and the clock, the data source from the controller, and the
    // repository from the data source.
    QTemporaryDir dir;
    MethodChannel channel{kVpnChannelName};
    std::vector<MethodCall> calls;
    test::FakeScheduler clock;
    XrayController controller{channel, clock, [path = dir.path() + "/orvane_xray_config.json"] {
                                  return fixedPath(path);
                              }};
    VpnDataSource dataSource{controller};
    VpnRepositoryImpl repository{dataSource};
};

TEST_F(VpnRepositoryImplTest, ConnectSendsTheBuiltConfigurationWithTheServersFacts) {
    // The name has a flag, a double blank and a trailing blank; the runner must get just
    // "Frankfurt".
    const ServerProfile server(
        ServerProfile::Fields{.name = QStringLiteral("🇩🇪  Frankfurt "),
                              .protocol = QStringLiteral("trojan"),
                              .address = QStringLiteral("de.example"),
                              .port = 443,
                              .remark = QStringLiteral("trojan://pw@de.example:443")});
    const AppSettings settings(
        AppSettings::Fields{.dnsPreset = DnsPreset::cloudflare, .socksPort = 2080});
    VpnConnectOptions options;
    options.allowedApps = QStringList{QStringLiteral("C:/Apps/Tool.exe")};
    // Set but empty, in contrast to the filled list above: an empty list is left out of the
    // arguments altogether.
    options.disallowedApps = QStringList();

    awaitTask(repository.connect(server, settings, options));

    // One message carries everything; the connect needs no second call.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "connect");
    const ChannelMap& sent = *calls[0].arguments.asMap();
    // Built with the same inputs and without a bridge, so a difference means that the repository
    // passed on something else.
    const QString config =
        XrayConfigBuilder::buildXrayConfig(server, std::nullopt, std::nullopt, settings);
    EXPECT_EQ(*sent.find("config"), ChannelValue(config.toStdString()));
    EXPECT_EQ(*sent.find("serverAddress"), ChannelValue("de.example"));
    EXPECT_EQ(*sent.find("serverName"), ChannelValue("Frankfurt"));
    EXPECT_EQ(*sent.find("socksPort"), ChannelValue(std::int32_t{2080}));
    const std::optional<QStringList> dns = DnsSettings::tunServers(settings);
    // Makes sure the preset really yields servers, so that the next comparison is not between two
    // empty lists.
    ASSERT_TRUE(dns && !dns->isEmpty());
    EXPECT_EQ(*sent.find("dnsServers"), ChannelValue(texts(*dns)));
    EXPECT_EQ(*sent.find("allowedApps"), ChannelValue(texts(*options.allowedApps)));
    EXPECT_FALSE(sent.contains("disallowedApps"));
    EXPECT_TRUE(awaitTask(repository.isConnected()));

    awaitTask(repository.disconnect());
    EXPECT_EQ(calls.back().method, "disconnect");
    EXPECT_FALSE(awaitTask(repository.isConnected()));
}

TEST_F(VpnRepositoryImplTest, TheBridgeGoesIntoTheConfiguration) {
    const ServerProfile server(
        ServerProfile::Fields{.name = QStringLiteral("Exit"),
                              .protocol = QStringLiteral("trojan"),
                              .address = QStringLiteral("exit.example"),
                              .port = 443,
                              .remark = QStringLiteral("trojan://pw@exit.example:443")});
    const ServerProfile bridge(
        ServerProfile::Fields{.name = QStringLiteral("Bridge"),
                              .protocol = QStringLiteral("trojan"),
                              .address = QStringLiteral("bridge.example"),
                              .port = 443,
                              .remark = QStringLiteral("trojan://pw@bridge.example:443")});
    const AppSettings settings(AppSettings::Fields{.bridgeEnabled = true});
    VpnConnectOptions options;
    // The bridge travels in the options, next to the setting that enables it.
    options.bridge = bridge;

    awaitTask(repository.connect(server, settings, options));

    ASSERT_EQ(calls.size(), 1u);
    const QString expected =
        XrayConfigBuilder::buildXrayConfig(server, bridge, std::nullopt, settings);
    // Shows that the bridge changes the result at all. If both configurations were equal, the
    // check below would pass even with the bridge dropped on the way.
    EXPECT_NE(expected,
              XrayConfigBuilder::buildXrayConfig(server, std::nullopt, std::nullopt, settings));
    EXPECT_EQ(*calls[0].arguments.asMap()->find("config"), ChannelValue(expected.toStdString()));
    EXPECT_FALSE(calls[0].arguments.asMap()->contains("dnsServers")) << "system resolver";
}

TEST_F(VpnRepositoryImplTest, ABuildErrorReachesTheCallerAndNothingIsSent) {
    // The remark holds a whole configuration in which streamSettings is the number 7 where the
    // builder needs an object, so building throws a TypeError.
    const ServerProfile server(ServerProfile::Fields{
        .name = QStringLiteral("Broken"),
        .protocol = QStringLiteral("vless"),
        .remark = XrayOutboundRemarkCodec::encodeXrayFullConfig(
            Json::parse(R"({"outbounds":[{"protocol":"vless","streamSettings":7}]})"))});
    EXPECT_THROW(awaitTask(repository.connect(server, AppSettings(), VpnConnectOptions())),
                 TypeError);
    // Building comes before sending, so a broken server never reaches the runner.
    EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace orvane
