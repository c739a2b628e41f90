#include "app/core/parsers/share_link_reader.h"

#include "app/core/parsers/server_transport_label.h"
#include "app/core/parsers/share_link_parser.h"
#include "app/core/xray/xray_config_builder.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

QString base64(const char* text, bool urlSafeUnpadded = false) {
    QByteArray encoded = QByteArray(text).toBase64(
        urlSafeUnpadded ? QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals
                        : QByteArray::Base64Encoding);
    return QString::fromLatin1(encoded);
}

QString text(const Json& value) {
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// What the outbound built at connect time says about the server it reaches.
struct Built {
    QString address;
    std::int64_t port = -1;
    QString network;
    QString security;
    QString secret;
};

Built describe(const Json& outbound) {
    Built built;
    const Json& settings = outbound.at("settings");
    const Json* endpoint = &settings;
    if (settings.contains("vnext")) {
        endpoint = &settings["vnext"][0];
    } else if (settings.contains("servers")) {
        endpoint = &settings["servers"][0];
    }
    built.address = text(endpoint->value("address", Json()));
    built.port = endpoint->value("port", -1);
    const Json stream = outbound.value("streamSettings", Json::object());
    built.network = stream.contains("network") ? text(stream["network"]) : QStringLiteral("tcp");
    built.security = text(stream.value("security", Json()));

    const std::string protocol = outbound.at("protocol").get<std::string>();
    if (protocol == "vless" || protocol == "vmess") {
        built.secret = text((*endpoint)["users"][0]["id"]);
    } else if (protocol == "trojan") {
        built.secret = text((*endpoint)["password"]);
    } else if (protocol == "shadowsocks") {
        built.secret = text((*endpoint)["method"]) + u':' + text((*endpoint)["password"]);
    } else if (protocol == "hysteria") {
        built.secret = text(stream["hysteriaSettings"]["auth"]);
    } else if (endpoint->contains("users")) {
        built.secret =
            text((*endpoint)["users"][0]["user"]) + u':' + text((*endpoint)["users"][0]["pass"]);
    }
    return built;
}

// Each link goes through the import and then, as the stored server, through the outbound
// builder: both must find the same endpoint, secret and transport.
TEST(ShareLinkReader, ImportAndConnectReadTheSameLink) {
    struct Case {
        QString link;
        const char* address;
        std::int64_t port;
        const char* network;
        const char* security;
        const char* secret;
        // The list label the import stores; none for the schemes that carry none.
        const char16_t* label;
    };
    const Case cases[] = {
        {QStringLiteral("vless://0b6ea4b5-1a2c-4f2e-9d8e-3c2f1a0b9c8d@Node.Example.com:443?"
                        "security=reality&sni=www.example.org&fp=chrome&pbk=KEY&sid=ab&type=tcp&"
                        "flow=xtls-rprx-vision#DE"),
         "node.example.com", 443, "tcp", "reality", "0b6ea4b5-1a2c-4f2e-9d8e-3c2f1a0b9c8d",
         u"TCP \u00B7 REALITY"},
        {QStringLiteral("vless://u1@h.test:8443?security=tls&type=ws&path=%2Fws&host=cdn.test#A#B"),
         "h.test", 8443, "ws", "tls", "u1", u"WS \u00B7 TLS"},
        {QStringLiteral("VLESS://u2@h.test:443?security=tls&type=grpc&serviceName=svc"), "h.test",
         443, "grpc", "tls", "u2", u"gRPC \u00B7 TLS"},
        {QStringLiteral(
             "vless://u3@x.test:443?security=reality&pbk=K&type=xhttp&path=%2Fx&mode=auto"),
         "x.test", 443, "xhttp", "reality", "u3", u"XHTTP \u00B7 REALITY"},
        {QStringLiteral("vless://u4@x.test:80?type=splithttp"), "x.test", 80, "xhttp", "", "u4",
         u"XHTTP"},
        {QStringLiteral("vless://u5@x.test:80?type=websocket"), "x.test", 80, "ws", "", "u5",
         u"WS"},
        {QStringLiteral("vmess://") +
             base64(R"({"ps":"A","add":"vm.test","port":"443","id":"id1","net":"ws","tls":"tls"})"),
         "vm.test", 443, "ws", "tls", "id1", u"WS \u00B7 TLS"},
        {QStringLiteral("vmess://") +
             base64(R"({"add":"g.test","p":8080,"id":"id2","net":"grpc","path":"svc"})", true),
         "g.test", 8080, "grpc", "", "id2", u"gRPC"},
        {QStringLiteral("trojan://p%40ss@[2001:DB8::1]:443?security=tls&sni=s.test"), "2001:db8::1",
         443, "tcp", "tls", "p@ss", u"TCP \u00B7 TLS"},
        {QStringLiteral("trojan://pw@t.test:443#plain"), "t.test", 443, "tcp", "", "pw", u"TCP"},
        {QStringLiteral("ss://") + base64("aes-256-gcm:pw", true) +
             QStringLiteral("@ss.test:8388#n"),
         "ss.test", 8388, "tcp", "", "aes-256-gcm:pw", nullptr},
        {QStringLiteral("ss://aes-128-gcm%3Ap%3Aw@ss.test:1"), "ss.test", 1, "tcp", "",
         "aes-128-gcm:p:w", nullptr},
        {QStringLiteral("SS://") + base64("chacha20-ietf-poly1305:p@ss@1.2.3.4:8388") +
             QStringLiteral("#Name"),
         "1.2.3.4", 8388, "tcp", "", "chacha20-ietf-poly1305:p@ss", nullptr},
        {QStringLiteral("hysteria2://auth1@hy.test:8443?sni=s.test"), "hy.test", 8443, "hysteria",
         "tls", "auth1", nullptr},
        {QStringLiteral("hy2://hy.test?auth=a2"), "hy.test", 443, "hysteria", "tls", "a2", nullptr},
        {QStringLiteral("socks5://us%20er:p%3Ass@10.0.0.1:1080#Office"), "10.0.0.1", 1080, "tcp",
         "", "us er:p:ss", nullptr},
        {QStringLiteral("http://proxy.test"), "proxy.test", 80, "tcp", "", "", nullptr},
        {QStringLiteral("https://u:@proxy.test"), "proxy.test", 443, "tcp", "", "u:", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link.toStdString());
        const std::optional<ServerProfile> server = ShareLinkParser::parse(c.link);
        ASSERT_TRUE(server.has_value());
        EXPECT_EQ(server->address(), QString::fromLatin1(c.address));
        EXPECT_EQ(server->port(), c.port);
        EXPECT_EQ(server->transport(),
                  c.label ? std::optional(QString::fromUtf16(c.label)) : std::nullopt);

        const Built built = describe(XrayConfigBuilder::buildProxyOutbound(
            *server, server->protocol(), QStringLiteral("proxy"), std::nullopt));
        EXPECT_EQ(built.address, QString::fromLatin1(c.address));
        EXPECT_EQ(built.port, c.port);
        EXPECT_EQ(built.network, QString::fromLatin1(c.network));
        EXPECT_EQ(built.security, QString::fromLatin1(c.security));
        EXPECT_EQ(built.secret, QString::fromLatin1(c.secret));
        if (c.label) {
            EXPECT_EQ(ServerTransportLabel::format(built.network, built.security),
                      QString::fromUtf16(c.label));
        }
    }
}

TEST(ShareLinkReader, DecodedForm) {
    const std::optional<ShareLink> link = ShareLink::read(
        QStringLiteral("Trojan://p%3Aw@EXAMPLE.com:8443/p?type=ws&path=%2Fa+b&type=grpc#x%20y#z"));
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->scheme, u"trojan");
    EXPECT_EQ(link->userInfo, u"p%3Aw");
    EXPECT_EQ(link->host, u"example.com");
    EXPECT_EQ(link->port, 8443);
    EXPECT_EQ(link->query.value(QStringLiteral("path")), u"/a b");
    EXPECT_EQ(link->query.value(QStringLiteral("type")), u"grpc");
    EXPECT_EQ(link->fragment, u"x%20y#z");
    EXPECT_FALSE(link->vmessPayload.has_value());

    // The older Shadowsocks form reads into the shape of the newer one.
    const std::optional<ShareLink> ss =
        ShareLink::read(QStringLiteral("ss://") + base64("m:p@Host.test:1", true));
    ASSERT_TRUE(ss.has_value());
    EXPECT_EQ(ss->host, u"Host.test");
    EXPECT_EQ(ss->port, 1);
    EXPECT_EQ(decodeShareLinkBase64Text(ss->userInfo), u"m:p");

    const std::optional<ShareLink> vmess =
        ShareLink::read(QStringLiteral("vmess://") + base64("{}", true));
    ASSERT_TRUE(vmess.has_value());
    EXPECT_EQ(vmess->vmessPayload, Json::object());
}

TEST(ShareLinkReader, RefusesWhatDoesNotRead) {
    const QString cases[] = {
        QStringLiteral("vmess://") + base64("[1]"),
        QStringLiteral("vmess://") + base64(R"({"a":1})") + QStringLiteral("#name"),
        QStringLiteral("vmess://e30=%zz"),
        QStringLiteral("ss://") + base64("m:p@[::1]:1"),
        QStringLiteral("ss://") + base64("m:p@h:1:2"),
        QStringLiteral("ss://") + base64("@h:1"),
        QStringLiteral("ss://m:p@bad host:1"),
        QStringLiteral("ss:x://") + base64("m:p@h:1"),
        QStringLiteral("vless://u@h.test:99999"),
        QStringLiteral("trojan://u@[::1:443"),
        QStringLiteral("1vless://u@h.test:1"),
    };
    for (const QString& link : cases) {
        SCOPED_TRACE(link.toStdString());
        EXPECT_FALSE(ShareLink::read(link).has_value());
    }
    // Escapes are undone before the Base64 is read; bytes that are not UTF-8 do not read.
    EXPECT_EQ(decodeShareLinkBase64Text(QStringLiteral("YT%2Bb")), std::nullopt);
    EXPECT_EQ(decodeShareLinkBase64Text(QStringLiteral("YT4%2F")), u"a>?");
    EXPECT_EQ(decodeShareLinkBase64Text(QStringLiteral("YT4 ")), std::nullopt);
}

}  // namespace
}  // namespace orvane
