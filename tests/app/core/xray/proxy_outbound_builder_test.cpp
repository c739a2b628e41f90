#include "app/core/parsers/xray_outbound_remark_codec.h"
#include "app/core/utils/errors.h"
#include "app/core/xray/xray_config_builder.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

ServerProfile server(const QString& protocol, std::optional<QString> remark,
                     const QString& address = QStringLiteral("203.0.113.7"),
                     std::int64_t port = 8443) {
    return ServerProfile(ServerProfile::Fields{
        .protocol = protocol, .address = address, .port = port, .remark = std::move(remark)});
}

std::string outboundText(const ServerProfile& s, const std::optional<QString>& proxyTag = {}) {
    return toCompactJson(XrayConfigBuilder::buildProxyOutbound(s, s.protocol().toLower(),
                                                               QStringLiteral("proxy"), proxyTag));
}

QString base64(const char* text) {
    return QString::fromLatin1(QByteArray(text).toBase64());
}

TEST(ProxyOutboundBuilder, ShareLinksByProtocol) {
    struct Case {
        const char* label;
        const char* protocol;
        std::optional<QString> remark;
        const char* expected;
    };
    const QString vmessWs =
        QStringLiteral("vmess://") +
        base64(R"({"id":"11111111-2222-3333-4444-555555555555","net":"ws",)"
               R"("host":"cdn.test","path":"/ws","tls":"tls","sni":"sni.test"})");
    const QString vmessGrpc =
        QStringLiteral("vmess://") + base64(R"({"id":"abc","net":"grpc","tls":""})");
    const QString vmessBadType =
        QStringLiteral("vmess://") + base64(R"({"id":"abc","net":"ws","path":7})");
    const Case cases[] = {
        {"vless without a remark", "vless", std::nullopt,
         R"({"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"203.0.113.7","port":8443,)"
         R"("users":[{"id":"00000000-0000-0000-0000-000000000000","encryption":"none"}]}]}})"},
        {"vless reality without fp and spx, empty sni/pbk/sid/dest", "VLESS",
         QStringLiteral(
             "vless://"
             "uid@h.test:443?security=reality&sni=&pbk=&sid=&dest=&flow=xtls-rprx-vision#n"),
         R"({"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"203.0.113.7","port":8443,)"
         R"("users":[{"id":"uid","encryption":"none","flow":"xtls-rprx-vision"}]}]},)"
         R"("streamSettings":{"network":"tcp","security":"reality","realitySettings":{"fingerprint":"chrome","spiderX":"/"}}})"},
        {"vless reality with every parameter", "vless",
         QStringLiteral("vless://"
                        "uid@h.test:443?security=reality&fp=firefox&spx=%2Fx&peer=p.test&pbk=KEY&"
                        "sid=ab&dest=d.test:443&encryption=%20none2%20"),
         R"({"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"203.0.113.7","port":8443,)"
         R"("users":[{"id":"uid","encryption":"none2"}]}]},"streamSettings":{"network":"tcp","security":"reality",)"
         R"("realitySettings":{"fingerprint":"firefox","spiderX":"/x","serverName":"p.test","publicKey":"KEY","shortId":"ab","dest":"d.test:443"}}})"},
        {"vless websocket without host takes the link host", "vless",
         QStringLiteral("vless://uid@h.test:443?type=websocket&security=tls&alpn=h2,%20http/1.1,"),
         R"({"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"203.0.113.7","port":8443,)"
         R"("users":[{"id":"uid","encryption":"none"}]}]},"streamSettings":{"network":"ws","security":"tls",)"
         R"("tlsSettings":{"alpn":["h2","http/1.1",""]},"wsSettings":{"path":"/","headers":{"Host":"h.test"}}}})"},
        {"vless type=http becomes h2", "vless",
         QStringLiteral("vless://uid@h.test:443?type=http&host=x.test&path=/p"),
         R"({"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"203.0.113.7","port":8443,)"
         R"("users":[{"id":"uid","encryption":"none"}]}]},"streamSettings":{"network":"h2","httpSettings":{"path":"/p","host":["x.test"]}}})"},
        {"vless grpc and splithttp", "vless",
         QStringLiteral("vless://uid@h.test:443?type=grpc&service-name=svc"),
         R"({"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"203.0.113.7","port":8443,)"
         R"("users":[{"id":"uid","encryption":"none"}]}]},"streamSettings":{"network":"grpc","grpcSettings":{"serviceName":"svc"}}})"},
        {"vless splithttp becomes xhttp", "vless",
         QStringLiteral("vless://uid@h.test:443?type=splithttp&path=/x"),
         R"({"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"203.0.113.7","port":8443,)"
         R"("users":[{"id":"uid","encryption":"none"}]}]},"streamSettings":{"network":"xhttp","xhttpSettings":{"path":"/x"}}})"},
        {"trojan plain tcp, percent-decoded password", "trojan",
         QStringLiteral("trojan://p%40ss@h.test:443#name"),
         R"({"tag":"proxy","protocol":"trojan","settings":{"servers":[{"address":"203.0.113.7","port":8443,"password":"p@ss"}]}})"},
        {"trojan tls with allowInsecure", "trojan",
         QStringLiteral("trojan://pw@h.test:443?security=tls&sni=s.test&fp=chrome&allowInsecure=1"),
         R"({"tag":"proxy","protocol":"trojan","settings":{"servers":[{"address":"203.0.113.7","port":8443,"password":"pw"}]},)"
         R"("streamSettings":{"network":"tcp","security":"tls","tlsSettings":{"serverName":"s.test","fingerprint":"chrome","allowInsecure":true}}})"},
        {"vmess ws tls", "vmess", vmessWs,
         R"({"tag":"proxy","protocol":"vmess","settings":{"vnext":[{"address":"203.0.113.7","port":8443,)"
         R"("users":[{"id":"11111111-2222-3333-4444-555555555555","security":"auto"}]}]},"streamSettings":{"network":"ws",)"
         R"("security":"tls","tlsSettings":{"serverName":"sni.test"},"wsSettings":{"path":"/ws","headers":{"Host":"cdn.test"}}}})"},
        {"vmess grpc without path", "vmess", vmessGrpc,
         R"({"tag":"proxy","protocol":"vmess","settings":{"vnext":[{"address":"203.0.113.7","port":8443,)"
         R"("users":[{"id":"abc","security":"auto"}]}]},"streamSettings":{"network":"grpc","grpcSettings":{"serviceName":"/"}}})"},
        {"vmess payload value of the wrong type gives no stream", "vmess", vmessBadType,
         R"({"tag":"proxy","protocol":"vmess","settings":{"vnext":[{"address":"203.0.113.7","port":8443,)"
         R"("users":[{"id":"abc","security":"auto"}]}]}})"},
        {"vmess payload that is no Base64", "vmess", QStringLiteral("vmess://%%%"),
         R"({"tag":"proxy","protocol":"vmess","settings":{"vnext":[{"address":"203.0.113.7","port":8443,)"
         R"("users":[{"id":"00000000-0000-0000-0000-000000000000","security":"auto"}]}]}})"},
        {"ss with Base64 user part", "ss",
         QStringLiteral("ss://") + base64("aes-256-gcm:pa:ss") + QStringLiteral("@h.test:8388#n"),
         R"({"tag":"proxy","protocol":"shadowsocks","settings":{"servers":[{"address":"203.0.113.7","port":8443,"method":"aes-256-gcm","password":"pa:ss"}]}})"},
        {"ss with percent-encoded plain user part", "shadowsocks",
         QStringLiteral("ss://aes-256-gcm%3Apa%3Ass@h.test:8388"),
         R"({"tag":"proxy","protocol":"shadowsocks","settings":{"servers":[{"address":"203.0.113.7","port":8443,"method":"aes-256-gcm","password":"pa:ss"}]}})"},
        {"ss whole Base64 form", "ss", QStringLiteral("ss://") + base64("rc4-md5:pw@h.test:8388"),
         R"({"tag":"proxy","protocol":"shadowsocks","settings":{"servers":[{"address":"203.0.113.7","port":8443,"method":"rc4-md5","password":"pw"}]}})"},
        {"ss without a colon falls back", "ss",
         QStringLiteral("ss://") + base64("nocolon") + QStringLiteral("@h.test:1"),
         R"({"tag":"proxy","protocol":"shadowsocks","settings":{"servers":[{"address":"203.0.113.7","port":8443,"method":"chacha20-ietf-poly1305","password":""}]}})"},
        {"socks with user information starting with a colon", "socks5",
         QStringLiteral("socks://:u%20x@h.test:1080"),
         R"({"tag":"proxy","protocol":"socks","settings":{"servers":[{"address":"203.0.113.7","port":8443,"users":[{"user":":u x","pass":""}]}]}})"},
        {"socks without user information", "socks", QStringLiteral("socks://h.test:1080"),
         R"({"tag":"proxy","protocol":"socks","settings":{"servers":[{"address":"203.0.113.7","port":8443}]}})"},
        {"http with JSON credentials", "https", QStringLiteral(R"({"user":" u ","password":"p"})"),
         R"({"tag":"proxy","protocol":"http","settings":{"servers":[{"address":"203.0.113.7","port":8443,"users":[{"user":"u","pass":"p"}]}]}})"},
        {"unknown protocol", "wireguard", QStringLiteral("wireguard://x@h.test:51820"),
         R"({"tag":"proxy","protocol":"wireguard","settings":{"servers":[{"address":"203.0.113.7","port":8443}]}})"},
        {"hysteria2 link without port, empty sni, insecure", "hysteria2",
         QStringLiteral("hy2://secret@h.test?sni=&insecure=true&alpn=h3,%20h2,"),
         R"({"protocol":"hysteria","settings":{"version":2,"address":"h.test","port":443},"streamSettings":{"network":"hysteria",)"
         R"("security":"tls","hysteriaSettings":{"version":2,"auth":"secret"},"tlsSettings":{"serverName":"h.test",)"
         R"("allowInsecure":true,"alpn":["h3","h2"]}},"tag":"proxy"})"},
        {"hysteria link with auth parameter and peer", "hy2",
         QStringLiteral("HYSTERIA2://h.test:9443?auth=a1&peer=%20p.test%20"),
         R"({"protocol":"hysteria","settings":{"version":2,"address":"h.test","port":9443},"streamSettings":{"network":"hysteria",)"
         R"("security":"tls","hysteriaSettings":{"version":2,"auth":"a1"},"tlsSettings":{"serverName":"p.test"}},"tag":"proxy"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(outboundText(server(QString::fromLatin1(c.protocol), c.remark)), c.expected);
    }
}

TEST(ProxyOutboundBuilder, ShareLinkNextHopFollowsSettings) {
    const ServerProfile s =
        server(QStringLiteral("trojan"), QStringLiteral("trojan://pw@h.test:443?security=tls"));
    EXPECT_EQ(
        outboundText(s, QStringLiteral("frag")),
        R"({"tag":"proxy","protocol":"trojan","settings":{"servers":[{"address":"203.0.113.7","port":8443,"password":"pw"}]},)"
        R"("proxySettings":{"tag":"frag"},"streamSettings":{"network":"tcp","security":"tls","tlsSettings":{}}})");
}

TEST(ProxyOutboundBuilder, StoredOutboundGetsCallerTagAndServerAddress) {
    const Json stored = Json::parse(
        R"({"protocol":"Hysteria2","tag":"own","settings":{"servers":[{"address":"a","port":1},"junk"],)"
        R"("vnext":[{"address":"b","port":2}]},"proxySettings":{"tag":"x"},)"
        R"("streamSettings":{"network":"splithttp","splithttpSettings":{"path":"/s"}}})");
    // The encoder leaves tag and proxySettings out; a hand-written remark may still carry them.
    const QString remark = XrayOutboundRemarkCodec::kXrayOutboundPrefix +
                           QString::fromLatin1(QByteArray::fromStdString(stored.dump()).toBase64());
    const ServerProfile s = server(QStringLiteral("hysteria2"), remark);
    const Json plain = XrayConfigBuilder::buildProxyOutbound(s, QStringLiteral("hysteria2"),
                                                             QStringLiteral("proxy"), std::nullopt);
    EXPECT_EQ(plain["protocol"], "hysteria");
    EXPECT_EQ(plain["tag"], "proxy");
    EXPECT_FALSE(plain.contains("proxySettings"));
    EXPECT_EQ(
        toCompactJson(plain["settings"]),
        R"({"servers":[{"address":"203.0.113.7","port":8443}],"vnext":[{"address":"203.0.113.7","port":8443}]})");
    EXPECT_EQ(plain["streamSettings"]["network"], "xhttp");
    const Json chained = XrayConfigBuilder::buildProxyOutbound(
        s, QStringLiteral("hysteria2"), QStringLiteral("bridge_input"), QStringLiteral("proxy"));
    EXPECT_EQ(toCompactJson(chained["proxySettings"]), R"({"tag":"proxy"})");
    EXPECT_EQ(chained["tag"], "bridge_input");
}

TEST(ProxyOutboundBuilder, StoredOutboundWithoutServerListGetsAddressOnSettings) {
    const QString remark = XrayOutboundRemarkCodec::encodeXrayOutbound(
        Json::parse(R"({"protocol":"wireguard","settings":{"secretKey":"k"}})"));
    const Json out = XrayConfigBuilder::buildProxyOutbound(
        server(QStringLiteral("wireguard"), remark), QStringLiteral("wireguard"),
        QStringLiteral("proxy"), std::nullopt);
    EXPECT_EQ(
        toCompactJson(out),
        R"({"protocol":"wireguard","settings":{"secretKey":"k","address":"203.0.113.7","port":8443},"tag":"proxy"})");
}

TEST(ProxyOutboundBuilder, WholeConfigurationGivesItsFirstServerOutboundUnchanged) {
    const QString remark = XrayOutboundRemarkCodec::encodeXrayFullConfig(Json::parse(
        R"({"outbounds":[7,{"protocol":"freedom","tag":"direct"},{"tag":"main","protocol":"VLESS",)"
        R"("settings":{"vnext":[{"address":"own.test","port":1}]}}]})"));
    const Json out = XrayConfigBuilder::buildProxyOutbound(server(QStringLiteral("vless"), remark),
                                                           QStringLiteral("vless"),
                                                           QStringLiteral("proxy"), std::nullopt);
    EXPECT_EQ(
        toCompactJson(out),
        R"({"tag":"proxy","protocol":"VLESS","settings":{"vnext":[{"address":"own.test","port":1}]}})");
}

TEST(ProxyOutboundBuilder, SingboxOutboundIsConvertedAndPointedAtTheServer) {
    const QString remark = XrayOutboundRemarkCodec::encodeSingboxOutbound(Json::parse(
        R"({"type":"trojan","tag":"t","server":"sb.test","server_port":443,"password":"pw"})"));
    const Json out = XrayConfigBuilder::buildProxyOutbound(server(QStringLiteral("trojan"), remark),
                                                           QStringLiteral("trojan"),
                                                           QStringLiteral("proxy"), std::nullopt);
    EXPECT_EQ(out["protocol"], "trojan");
    EXPECT_EQ(out["tag"], "proxy");
    EXPECT_EQ(out["settings"]["servers"][0]["address"], "203.0.113.7");
    EXPECT_EQ(out["settings"]["servers"][0]["port"], 8443);
}

TEST(ProxyOutboundBuilder, MalformedStoredDefinitionsFail) {
    const char* cases[] = {
        R"({"protocol":"vless","settings":{"vnext":{"address":"a"}}})",
        R"({"protocol":"vless","streamSettings":{"network":5}})",
    };
    for (const char* stored : cases) {
        SCOPED_TRACE(stored);
        const QString remark = XrayOutboundRemarkCodec::encodeXrayOutbound(Json::parse(stored));
        EXPECT_THROW(XrayConfigBuilder::buildProxyOutbound(server(QStringLiteral("vless"), remark),
                                                           QStringLiteral("vless"),
                                                           QStringLiteral("proxy"), std::nullopt),
                     TypeError);
    }
    const QString full = XrayOutboundRemarkCodec::encodeXrayFullConfig(
        Json::parse(R"({"outbounds":[{"protocol":1}]})"));
    EXPECT_THROW(XrayConfigBuilder::buildProxyOutbound(server(QStringLiteral("vless"), full),
                                                       QStringLiteral("vless"),
                                                       QStringLiteral("proxy"), std::nullopt),
                 TypeError);
    EXPECT_THROW(XrayConfigBuilder::buildProxyOutbound(
                     server(QStringLiteral("hy2"), QStringLiteral("hy2://bad%zz@h.test")),
                     QStringLiteral("hy2"), QStringLiteral("proxy"), std::nullopt),
                 TypeError);
    EXPECT_THROW(XrayConfigBuilder::withStabilitySockopt(Json{{"streamSettings", "x"}}), TypeError);
    EXPECT_THROW(
        XrayConfigBuilder::withStabilitySockopt(Json{{"streamSettings", {{"sockopt", 1}}}}),
        TypeError);
}

TEST(ProxyOutboundBuilder, MuxSkipsXtlsFlowsAndLatencyProbes) {
    const AppSettings on(AppSettings::Fields{.enableMux = true, .muxConcurrency = 4});
    const AppSettings off(AppSettings::Fields{.enableMux = false});
    const Json vision = XrayConfigBuilder::buildProxyOutbound(
        server(QStringLiteral("vless"), QStringLiteral("vless://u@h.test:1?flow=xtls-rprx-vision")),
        QStringLiteral("vless"), QStringLiteral("proxy"), std::nullopt);
    const Json plain = XrayConfigBuilder::buildProxyOutbound(
        server(QStringLiteral("vless"), QStringLiteral("vless://u@h.test:1?flow=%20")),
        QStringLiteral("vless"), QStringLiteral("proxy"), std::nullopt);
    EXPECT_FALSE(XrayConfigBuilder::withMux(vision, false, on).contains("mux"));
    EXPECT_FALSE(XrayConfigBuilder::withMux(plain, true, on).contains("mux"));
    EXPECT_FALSE(XrayConfigBuilder::withMux(plain, false, off).contains("mux"));
    EXPECT_EQ(toCompactJson(XrayConfigBuilder::withMux(plain, false, on)["mux"]),
              R"({"enabled":true,"concurrency":4,"xudpConcurrency":8,"xudpProxyUDP443":"reject"})");
}

TEST(ProxyOutboundBuilder, SocketOptionsFillOnlyMissingKeys) {
    EXPECT_EQ(
        toCompactJson(XrayConfigBuilder::withStabilitySockopt(Json{{"tag", "t"}})),
        R"({"tag":"t","streamSettings":{"sockopt":{"tcpKeepAliveInterval":45,"tcpNoDelay":true}}})");
    EXPECT_EQ(
        toCompactJson(XrayConfigBuilder::withStabilitySockopt(Json::parse(
            R"({"streamSettings":{"network":"ws","sockopt":{"tcpKeepAliveInterval":30}},"mux":{}})"))),
        R"({"streamSettings":{"network":"ws","sockopt":{"tcpKeepAliveInterval":30,"tcpNoDelay":true}},"mux":{}})");
}

TEST(ProxyOutboundBuilder, FragmentOutbound) {
    const AppSettings settings(AppSettings::Fields{.fragmentPackets = QStringLiteral("1-3"),
                                                   .fragmentLengthMin = 5,
                                                   .fragmentLengthMax = 9,
                                                   .fragmentIntervalMin = 0,
                                                   .fragmentIntervalMax = 1});
    EXPECT_EQ(
        toCompactJson(XrayConfigBuilder::buildFragmentFreedom(settings)),
        R"({"tag":"frag","protocol":"freedom","settings":{"fragment":{"packets":"1-3","length":"5-9","interval":"0-1"}},)"
        R"("streamSettings":{"sockopt":{"tcpNoDelay":true}}})");
}

}  // namespace
}  // namespace orvane
