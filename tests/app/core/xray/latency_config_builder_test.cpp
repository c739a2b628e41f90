#include "app/core/parsers/xray_outbound_remark_codec.h"
#include "app/core/xray/xray_config_builder.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace orvane {
namespace {

ServerProfile server(const char* id, const char* protocol, const char* address, int port,
                     const QString& remark) {
    return ServerProfile(ServerProfile::Fields{.id = QString::fromLatin1(id),
                                               .protocol = QString::fromLatin1(protocol),
                                               .address = QString::fromLatin1(address),
                                               .port = port,
                                               .remark = remark});
}

const QString kUuid = QStringLiteral("11111111-2222-3333-4444-555555555555");

ServerProfile vlessServer() {
    return server("v", "VLESS", "198.51.100.11", 443,
                  QStringLiteral("vless://%1@198.51.100.11:443"
                                 "?type=ws&security=tls&sni=ws.example.com&path=%2Fws#w")
                      .arg(kUuid));
}
ServerProfile trojanServer() {
    return server("t", "Trojan", "198.51.100.12", 8443,
                  QStringLiteral("trojan://pw@198.51.100.12:8443"));
}
ServerProfile socksServer() {
    return server("s", "socks", "198.51.100.13", 1080,
                  QStringLiteral("socks://198.51.100.13:1080"));
}

// A whole configuration with its own direct outbound first and an egress tagged `egressTag`.
ServerProfile wholeConfigServer(const std::string& egressTag) {
    const Json full = Json::parse(
        R"({"outbounds":[{"tag":"direct","protocol":"freedom"},{"tag":")" + egressTag +
        R"(","protocol":"vless","settings":{"vnext":[{"address":"203.0.113.5","port":443,)"
        R"("users":[{"id":"11111111-2222-3333-4444-555555555555","encryption":"none"}]}]}}]})");
    return server("f", "vless", "198.51.100.99", 1,
                  XrayOutboundRemarkCodec::encodeXrayFullConfig(full));
}

// Mux and fragmenting on: a probe must show neither.
AppSettings decoratedSettings(bool bridgeEnabled = false) {
    return AppSettings(AppSettings::Fields{
        .bridgeEnabled = bridgeEnabled, .enableMux = true, .enableFragment = true});
}

Json parse(const QString& text) {
    return Json::parse(text.toStdString());
}

std::vector<std::string> tagsOf(const Json& list) {
    std::vector<std::string> tags;
    for (const Json& entry : list) {
        tags.push_back(entry.value("tag", std::string("<none>")));
    }
    return tags;
}

constexpr char kSockopt[] =
    R"("streamSettings":{"sockopt":{"tcpKeepAliveInterval":45,"tcpNoDelay":true}})";
constexpr char kSystemDns[] =
    R"("dns":{"servers":["1.1.1.1","8.8.8.8"],"queryStrategy":"UseIPv4"})";
constexpr char kDirectBlock[] =
    R"({"tag":"direct","protocol":"freedom"},{"tag":"block","protocol":"blackhole"})";

TEST(LatencyConfigBuilder, OneServerConfigurationIsExact) {
    const QString text = XrayConfigBuilder::buildLatencyTestConfig(trojanServer(), std::nullopt,
                                                                   28123, decoratedSettings());
    EXPECT_EQ(text.toStdString(),
              std::string(R"({"log":{"loglevel":"warning"},)") + kSystemDns +
                  R"(,"inbounds":[{"tag":"probe-http","listen":"127.0.0.1","port":28123,)"
                  R"("protocol":"http","settings":{"allowTransparent":false}}],)"
                  R"("outbounds":[{"tag":"proxy","protocol":"trojan","settings":{"servers":)"
                  R"([{"address":"198.51.100.12","port":8443,"password":"pw"}]},)" +
                  kSockopt + "}," + kDirectBlock +
                  R"(],"routing":{"domainStrategy":"AsIs","rules":[{"type":"field",)"
                  R"("inboundTag":["probe-http"],"outboundTag":"proxy"}]}})");
}

TEST(LatencyConfigBuilder, BridgeModeRoutesTheProbeIntoTheChainWithoutDecorations) {
    const Json config = parse(XrayConfigBuilder::buildLatencyTestConfig(
        vlessServer(), trojanServer(), 28000, decoratedSettings(/*bridgeEnabled*/ true)));
    const Json& outbounds = config["outbounds"];
    EXPECT_EQ(tagsOf(outbounds),
              (std::vector<std::string>{"bridge_input", "proxy", "direct", "block"}));
    EXPECT_EQ(outbounds[0]["protocol"], "vless");
    EXPECT_EQ(outbounds[0]["proxySettings"], Json({{"tag", "proxy"}}));
    EXPECT_EQ(outbounds[1]["protocol"], "trojan");
    EXPECT_FALSE(outbounds[1].contains("proxySettings")) << "the bridge dials out directly";
    for (const Json& outbound : outbounds) {
        EXPECT_FALSE(outbound.contains("mux")) << outbound.dump();
    }
    EXPECT_EQ(config["routing"]["rules"],
              Json::parse(R"([{"type":"field","inboundTag":["probe-http"],)"
                          R"("outboundTag":"bridge_input"}])"));

    // A bridge that is switched off in the settings is not used, even when given.
    const Json plain = parse(XrayConfigBuilder::buildLatencyTestConfig(
        vlessServer(), trojanServer(), 28000, decoratedSettings(/*bridgeEnabled*/ false)));
    EXPECT_EQ(tagsOf(plain["outbounds"]), (std::vector<std::string>{"proxy", "direct", "block"}));
    EXPECT_EQ(plain["routing"]["rules"][0]["outboundTag"], "proxy");
}

TEST(LatencyConfigBuilder, SeveralServersConfigurationIsExact) {
    const QString text = XrayConfigBuilder::buildMultiLatencyTestConfig(
        {trojanServer(), socksServer()}, 28400, decoratedSettings());
    const auto inbound = [](int i, int port) {
        return R"({"tag":"in-)" + std::to_string(i) + R"(","listen":"127.0.0.1","port":)" +
               std::to_string(port) +
               R"(,"protocol":"http","settings":{"allowTransparent":false}})";
    };
    const auto rule = [](int i) {
        return R"({"type":"field","inboundTag":["in-)" + std::to_string(i) +
               R"("],"outboundTag":"p-)" + std::to_string(i) + R"("})";
    };
    EXPECT_EQ(text.toStdString(),
              std::string(R"({"log":{"loglevel":"warning"},)") + kSystemDns + R"(,"inbounds":[)" +
                  inbound(0, 28400) + "," + inbound(1, 28401) +
                  R"(],"outbounds":[{"tag":"p-0","protocol":"trojan","settings":{"servers":)"
                  R"([{"address":"198.51.100.12","port":8443,"password":"pw"}]},)" +
                  kSockopt +
                  R"(},{"tag":"p-1","protocol":"socks","settings":{"servers":)"
                  R"([{"address":"198.51.100.13","port":1080}]},)" +
                  kSockopt + "}," + kDirectBlock +
                  R"(],"routing":{"domainStrategy":"AsIs","rules":[)" + rule(0) + "," + rule(1) +
                  "]}}");
}

// Thousands of servers are written in parts side by side: the text is still one document, in
// server order, exactly as the whole would be written at once.
TEST(LatencyConfigBuilder, ManyServersAreWrittenInOrderAsOneDocument) {
    std::vector<ServerProfile> servers;
    for (int i = 0; i < 1500; ++i) {
        servers.push_back(i % 2 == 0 ? trojanServer() : socksServer());
    }
    const QString text =
        XrayConfigBuilder::buildMultiLatencyTestConfig(servers, 28000, decoratedSettings());
    const Json config = parse(text);
    EXPECT_EQ(text.toStdString(), toCompactJson(config));
    ASSERT_EQ(config["inbounds"].size(), 1500u);
    ASSERT_EQ(config["outbounds"].size(), 1502u);
    ASSERT_EQ(config["routing"]["rules"].size(), 1500u);
    for (std::size_t i = 0; i < 1500; ++i) {
        const std::string n = std::to_string(i);
        ASSERT_EQ(config["inbounds"][i]["tag"], "in-" + n);
        ASSERT_EQ(config["inbounds"][i]["port"], 28000 + static_cast<int>(i));
        ASSERT_EQ(config["outbounds"][i]["tag"], "p-" + n);
        ASSERT_EQ(config["outbounds"][i]["protocol"], i % 2 == 0 ? "trojan" : "socks");
        ASSERT_EQ(config["routing"]["rules"][i]["inboundTag"], Json::array({"in-" + n}));
        ASSERT_EQ(config["routing"]["rules"][i]["outboundTag"], "p-" + n);
    }
    EXPECT_EQ(config["outbounds"][1500]["tag"], "direct");
    EXPECT_EQ(config["outbounds"][1501]["tag"], "block");
}

TEST(LatencyConfigBuilder, SeveralServersGetOneLaneEachWithoutDecorations) {
    const Json config = parse(XrayConfigBuilder::buildMultiLatencyTestConfig(
        {vlessServer(), wholeConfigServer("exit"), trojanServer()}, 28010,
        decoratedSettings(/*bridgeEnabled*/ true)));
    ASSERT_EQ(config["inbounds"].size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(config["inbounds"][i]["tag"], "in-" + std::to_string(i));
        EXPECT_EQ(config["inbounds"][i]["port"], 28010 + i);
        EXPECT_EQ(config["routing"]["rules"][i]["inboundTag"],
                  Json::array({"in-" + std::to_string(i)}));
        EXPECT_EQ(config["routing"]["rules"][i]["outboundTag"], "p-" + std::to_string(i));
    }
    const Json& outbounds = config["outbounds"];
    // The whole configuration contributes only its primary outbound, with its own address.
    EXPECT_EQ(tagsOf(outbounds),
              (std::vector<std::string>{"p-0", "p-1", "p-2", "direct", "block"}));
    EXPECT_EQ(outbounds[1]["protocol"], "vless");
    EXPECT_EQ(outbounds[1]["settings"]["vnext"][0]["address"], "203.0.113.5");
    for (const Json& outbound : outbounds) {
        EXPECT_FALSE(outbound.contains("mux")) << outbound.dump();
        EXPECT_FALSE(outbound.contains("proxySettings")) << "no bridge and no frag hop";
    }
    EXPECT_EQ(outbounds[0]["streamSettings"]["sockopt"],
              Json::parse(R"({"tcpKeepAliveInterval":45,"tcpNoDelay":true})"));
    EXPECT_EQ(outbounds[0]["streamSettings"]["network"], "ws");
}

TEST(LatencyConfigBuilder, WholeConfigurationProbesThroughItsEgress) {
    struct Case {
        const char* egressTag;
        bool bridgeEnabled;
        std::vector<std::string> tags;
        const char* target;
    };
    const Case cases[] = {
        // Its own "direct" is kept and not added twice; the probe follows the primary outbound.
        {"exit", false, {"direct", "exit", "block"}, "exit"},
        {"proxy", false, {"direct", "proxy", "block"}, "proxy"},
        // Behind a bridge the server is one hop of the ordinary chain.
        {"exit", true, {"bridge_input", "proxy", "direct", "block"}, "bridge_input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.egressTag) + (c.bridgeEnabled ? " bridged" : ""));
        const Json config = parse(XrayConfigBuilder::buildLatencyTestConfig(
            wholeConfigServer(c.egressTag), trojanServer(), 28001,
            decoratedSettings(c.bridgeEnabled)));
        EXPECT_EQ(tagsOf(config["outbounds"]), c.tags);
        EXPECT_EQ(config["routing"]["rules"][0]["outboundTag"], c.target);
        for (const Json& outbound : config["outbounds"]) {
            EXPECT_FALSE(outbound.contains("mux"));
            EXPECT_FALSE(outbound.contains("proxySettings") &&
                         outbound["proxySettings"]["tag"] == "frag");
        }
    }
}

TEST(LatencyConfigBuilder, ProbeDnsFollowsThePreset) {
    struct Case {
        DnsPreset preset;
        const char* custom;
        const char* dns;
    };
    const Case cases[] = {
        {DnsPreset::system, "", R"({"servers":["1.1.1.1","8.8.8.8"],"queryStrategy":"UseIPv4"})"},
        {DnsPreset::cloudflare, "", R"({"servers":["1.1.1.1","1.0.0.1"]})"},
        {DnsPreset::custom, " 9.9.9.9 ,, 149.112.112.112",
         R"({"servers":["9.9.9.9","149.112.112.112"]})"},
        {DnsPreset::custom, " ", R"({"servers":["1.1.1.1"]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dns);
        const AppSettings settings(AppSettings::Fields{
            .dnsPreset = c.preset, .customDnsServers = QString::fromLatin1(c.custom)});
        const Json expected = Json::parse(c.dns);
        EXPECT_EQ(XrayConfigBuilder::buildDnsForProbe(settings), expected);
        EXPECT_EQ(parse(XrayConfigBuilder::buildLatencyTestConfig(trojanServer(), std::nullopt,
                                                                  28000, settings))["dns"],
                  expected);
        EXPECT_EQ(parse(XrayConfigBuilder::buildMultiLatencyTestConfig({trojanServer()}, 28000,
                                                                       settings))["dns"],
                  expected);
    }
}

TEST(LatencyConfigBuilder, OutboundProbeConfigurationIsExact) {
    EXPECT_EQ(XrayConfigBuilder::buildOutboundProbeConfig(trojanServer()).toStdString(),
              std::string(R"({"log":{"loglevel":"warning"},"outbounds":[{"tag":"proxy",)"
                          R"("protocol":"trojan","settings":{"servers":[{"address":)"
                          R"("198.51.100.12","port":8443,"password":"pw"}]},)") +
                  kSockopt + "}," + kDirectBlock + "]}");
    const Json whole =
        parse(XrayConfigBuilder::buildOutboundProbeConfig(wholeConfigServer("exit")));
    EXPECT_EQ(tagsOf(whole["outbounds"]), (std::vector<std::string>{"proxy", "direct", "block"}));
    EXPECT_EQ(whole["outbounds"][0]["protocol"], "vless");
}

TEST(LatencyConfigBuilder, V2rayAcceptsTheLatencyConfigurations) {
    const QString v2ray = QStandardPaths::findExecutable(QStringLiteral("v2ray"));
    if (v2ray.isEmpty()) {
        GTEST_SKIP() << "v2ray is not installed; the configurations were not checked by a core";
    }
    const std::vector<ServerProfile> all = {
        vlessServer(),
        trojanServer(),
        socksServer(),
        server("m", "vmess", "198.51.100.14", 443,
               QStringLiteral("vmess://eyJhZGQiOiIxOTguNTEuMTAwLjE0IiwicG9ydCI6IjQ0MyIsImlkIjoiMTEx"
                              "MTExMTEtMjIyMi0zMzMzLTQ0NDQtNTU1NTU1NTU1NTU1IiwibmV0Ijoid3MiLCJwYXRo"
                              "IjoiL3YiLCJ0bHMiOiJ0bHMifQ==")),
        server("ss", "ss", "198.51.100.15", 8388,
               QStringLiteral("ss://YWVzLTI1Ni1nY206c2VjcmV0@198.51.100.15:8388#s")),
        server("h", "http", "198.51.100.16", 3128, QStringLiteral("http://u:p@198.51.100.16:3128")),
        wholeConfigServer("exit"),
    };
    const AppSettings settings = decoratedSettings(true);
    const std::vector<std::pair<const char*, QString>> configs = {
        {"one",
         XrayConfigBuilder::buildLatencyTestConfig(vlessServer(), std::nullopt, 28000, settings)},
        {"bridged",
         XrayConfigBuilder::buildLatencyTestConfig(vlessServer(), trojanServer(), 28000, settings)},
        {"whole", XrayConfigBuilder::buildLatencyTestConfig(wholeConfigServer("exit"), std::nullopt,
                                                            28000, decoratedSettings(false))},
        {"several", XrayConfigBuilder::buildMultiLatencyTestConfig(all, 28000, settings)},
        {"probe", XrayConfigBuilder::buildOutboundProbeConfig(vlessServer())},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto& [name, text] : configs) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(QString::fromLatin1(name) + ".json");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        file.close();
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(v2ray, {QStringLiteral("-test"), QStringLiteral("-config"), path});
        ASSERT_TRUE(process.waitForFinished(30000));
        const QString output = QString::fromUtf8(process.readAll());
        EXPECT_EQ(process.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("Configuration OK"))) << output.toStdString();
    }
}

}  // namespace
}  // namespace orvane
