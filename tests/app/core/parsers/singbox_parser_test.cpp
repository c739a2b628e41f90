#include "app/core/parsers/singbox_parser.h"

#include "app/core/parsers/xray_outbound_remark_codec.h"

#include <gtest/gtest.h>

#include "tests/support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace orvane {
namespace {

QString readFixture(const char* name) {
    return test::readFixtureText(QStringLiteral("singbox/") + QLatin1String(name));
}

// name|protocol|address|port|transport|definition, one line per server; the definition is
// "xray:" or "sing:" with the decoded JSON, "full" for a whole configuration, or "-".
QStringList describe(const QList<ServerProfile>& servers) {
    QStringList lines;
    for (const ServerProfile& server : servers) {
        EXPECT_EQ(server.id().size(), 36);
        EXPECT_EQ(server.sortIndex(), 0);
        EXPECT_EQ(server.subscribeUrl(), std::nullopt);
        std::string definition = "-";
        if (const auto xray = XrayOutboundRemarkCodec::decodeXrayOutbound(server.remark())) {
            definition = "xray:" + toCompactJson(*xray);
        } else if (const auto sing =
                       XrayOutboundRemarkCodec::decodeSingboxOutbound(server.remark())) {
            definition = "sing:" + toCompactJson(*sing);
        } else if (XrayOutboundRemarkCodec::decodeXrayFullConfig(server.remark())) {
            definition = "full";
        } else {
            EXPECT_EQ(server.remark(), std::nullopt);
        }
        lines.append(QStringLiteral("%1|%2|%3|%4|%5|%6")
                         .arg(server.name(), server.protocol(), server.address())
                         .arg(server.port())
                         .arg(server.transport().value_or(QStringLiteral("-")),
                              QString::fromStdString(definition)));
    }
    return lines;
}

TEST(SingboxParser, AClientConfigurationGivesItsServerOutbounds) {
    const QStringList expected = {
        QStringLiteral(
            "\U0001F1E9\U0001F1EA Frankfurt|vless|de.example.com|443|TCP \u00B7 REALITY|"
            R"(xray:{"protocol":"vless","settings":{"vnext":[{"address":"de.example.com","port":443,)"
            R"("users":[{"id":"0b6ea4b5-1a2c-4f2e-9d8e-3c2f1a0b9c8d","encryption":"none",)"
            R"("flow":"xtls-rprx-vision"}]}]},"streamSettings":{"network":"tcp","security":"reality",)"
            R"("realitySettings":{"serverName":"www.example.org",)"
            R"("publicKey":"SbVKOEMjK0sIlbwg4akyBg5mL5KZwwB-ed4eEE7YnRc","shortId":"6ba85179",)"
            R"("fingerprint":"firefox","spiderX":"/"}}})"),
        QStringLiteral(
            "\U0001F1F3\U0001F1F1 Amsterdam|vless|nl.example.com|8443|WS \u00B7 TLS|"
            R"(xray:{"protocol":"vless","settings":{"vnext":[{"address":"nl.example.com","port":8443,)"
            R"("users":[{"id":"a3482e88-686a-4a58-8126-99c9df64b7bf","encryption":"none"}]}]},)"
            R"("streamSettings":{"network":"ws","security":"tls","tlsSettings":{"serverName":)"
            R"("nl.example.com","alpn":["h2","http/1.1"]},"wsSettings":{"path":"/ws","headers":)"
            R"({"Host":"cdn.example.com"}}}})"),
        QStringLiteral(
            "Tokyo|trojan|jp.example.com|443|gRPC \u00B7 TLS|"
            R"(xray:{"protocol":"trojan","settings":{"servers":[{"address":"jp.example.com",)"
            R"("port":443,"password":"secret"}]},"streamSettings":{"network":"grpc","security":)"
            R"("tls","tlsSettings":{"serverName":"jp.example.com","allowInsecure":true},)"
            R"("grpcSettings":{"serviceName":"tun"}}})"),
        QStringLiteral(
            "HY2|hysteria2|hy.example.org|8443|TCP \u00B7 TLS|"
            R"(xray:{"protocol":"hysteria","settings":{"version":2,"address":"hy.example.org",)"
            R"("port":8443},"streamSettings":{"network":"hysteria","security":"tls",)"
            R"("hysteriaSettings":{"version":2,"auth":"hy-pass"},"tlsSettings":{"serverName":)"
            R"("hy.example.org"}}})"),
        QStringLiteral(
            R"(TUIC|tuic|tuic.example.org|10443|TCP|sing:{"type":"tuic","tag":"TUIC",)"
            R"("server":"tuic.example.org","server_port":10443,"uuid":"u","password":"p"})"),
        QStringLiteral("VMess|vmess|vm.example.org|443|WS|-"),
        QStringLiteral("SS|shadowsocks|ss.example.org|8388|TCP|-"),
        QStringLiteral(
            R"(Office|socks|10.0.0.1|1080|TCP|xray:{"protocol":"socks","settings":{"servers":)"
            R"([{"address":"10.0.0.1","port":1080,"users":[{"user":"bob","pass":"pw"}]}]}})"),
    };
    EXPECT_EQ(describe(SingboxParser::parse(readFixture("client_config.json"))), expected);
}

TEST(SingboxParser, RootArraysNameServersAfterTheirRemarks) {
    const QStringList actual = describe(SingboxParser::parse(readFixture("root_array.json")));
    ASSERT_EQ(actual.size(), 4) << actual.join('\n').toStdString();
    EXPECT_TRUE(actual[0].startsWith(QStringLiteral("Provider One|vless|a.example.com|443|TCP|")))
        << actual[0].toStdString();
    EXPECT_TRUE(actual[1].startsWith(
        QStringLiteral("Provider One (proxy-1)|trojan|b.example.com|443|TCP \u00B7 TLS|xray:")))
        << actual[1].toStdString();
    // Hysteria without a secret cannot become an Xray outbound; it is kept as written.
    EXPECT_EQ(actual[2],
              QStringLiteral(R"(Berlin|hysteria|c.example.com|443|TCP|sing:{"type":"hysteria",)"
                             R"("tag":"Berlin","server":"c.example.com","server_port":443,)"
                             R"("up_mbps":10})"));
    EXPECT_EQ(actual[3], QStringLiteral("Xray node|vmess|x.example.com|443|-|full"));
}

TEST(SingboxParser, FlatListsAndOddShapes) {
    struct Case {
        const char* label;
        QString text;
        QStringList expected;
    };
    const Case cases[] = {
        {"a plain list; an Xray outbound among sing-box ones goes by the Xray rules",
         QStringLiteral(
             R"([{"type":"vless","protocol":"vless","tag":"x","settings":{"vnext":[{"address":"v",)"
             R"("port":3}]}},{"type":"wireguard","server":" w ","server_port":51820},7,)"
             R"({"type":"selector","server":"s","server_port":1}])"),
         {QStringLiteral(
              R"(x|vless|v|3|-|xray:{"type":"vless","protocol":"vless","settings":{"vnext":[{)"
              R"("address":"v","port":3}]}})"),
          // Without a tag the trimmed address names the server; the address stays as written.
          QStringLiteral("w|wireguard| w |51820|TCP|-")}},
        {"no tag: the address names the server; https is kept as sing-box",
         QStringLiteral(R"({"outbounds":[{"type":"HTTPS","server":"h","server_port":443}]})"),
         {QStringLiteral(
             R"(h|https|h|443|TCP|sing:{"type":"HTTPS","server":"h","server_port":443})")}},
        {"a vless outbound that does not convert has no definition",
         QStringLiteral(
             R"({"outbounds":[{"type":"vless","tag":"V","server":"a","server_port":1}]})"),
         {QStringLiteral("V|vless|a|1|TCP|-")}},
        {"missing endpoint and unknown types give nothing",
         QStringLiteral(
             R"({"outbounds":[{"type":"vless","server":"a","uuid":"u"},{"type":"naive",)"
             R"("server":"n","server_port":1},{"type":"trojan","server":"","server_port":1}]})"),
         {}},
        {"null outbounds", QStringLiteral(R"({"outbounds":null})"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(describe(SingboxParser::parse(c.text)), c.expected);
    }
}

TEST(SingboxParser, ADocumentThatFailsAnywhereGivesNothing) {
    const char* const good =
        R"({"type":"trojan","tag":"ok","server":"t","server_port":1,"password":"p"})";
    const QString cases[] = {
        QStringLiteral("not json"),
        QStringLiteral("\"text\""),
        // Hosts as a list, as some exporters write them.
        QStringLiteral(R"({"outbounds":[%1,{"type":"vless","server":"a","server_port":1,)"
                       R"("uuid":"u","transport":{"type":"http","host":["a","b"]}}]})")
            .arg(QLatin1String(good)),
        QStringLiteral(R"({"outbounds":[%1,{"type":7}]})").arg(QLatin1String(good)),
        QStringLiteral(R"({"outbounds":[%1,{"type":"vmess","server":1,"server_port":1}]})")
            .arg(QLatin1String(good)),
        QStringLiteral(R"({"outbounds":{"type":"vmess"}})"),
        QStringLiteral(R"([{"outbounds":[%1]},{"outbounds":5}])").arg(QLatin1String(good)),
        QStringLiteral(R"([{"remarks":1,"outbounds":[%1]}])").arg(QLatin1String(good)),
        // The text is taken as it stands: pasted-text clean-up is the caller's.
        QStringLiteral("```json\n{\"outbounds\":[%1]}\n```").arg(QLatin1String(good)),
        QString(100000, u'['),
    };
    for (const QString& text : cases) {
        SCOPED_TRACE(text.left(160).toStdString());
        EXPECT_TRUE(SingboxParser::parse(text).isEmpty());
    }
}

}  // namespace
}  // namespace orvane
