#include "app/core/parsers/server_transport_label.h"

#include "app/core/parsers/xray_outbound_remark_codec.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using Label = ServerTransportLabel;

std::optional<QString> label(const char16_t* text) {
    return text ? std::optional(QString::fromUtf16(text)) : std::nullopt;
}

TEST(ServerTransportLabel, FormatsNormalisedNetworkAndSecurity) {
    struct Case {
        const char16_t* network;
        const char16_t* security;
        const char16_t* label;
    };
    const Case cases[] = {
        {u"tcp", u"", u"TCP"},
        {u" RAW ", u"TLS", u"TCP \u00B7 TLS"},
        {u"websocket", u"reality", u"WS \u00B7 REALITY"},
        {u"grpc", u"none", u"gRPC"},
        {u"http", u"", u"H2"},
        {u"h2", u"tls", u"H2 \u00B7 TLS"},
        {u"kcp", u"", u"mKCP"},
        {u"mKCP", u"", u"mKCP"},
        {u"quic", u"", u"QUIC"},
        {u"splithttp", u"", u"XHTTP"},
        {u"xhttp", u"", u"XHTTP"},
        {u"HttpUpgrade", u"", u"HTTPUpgrade"},
        {u"meek", u"", u"MEEK"},
        {u"", u"tls", u"TLS"},
        {u"  ", u"xtls", nullptr},
        {u"", u"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.network).toStdString());
        EXPECT_EQ(Label::format(QString::fromUtf16(c.network), QString::fromUtf16(c.security)),
                  label(c.label));
    }
}

TEST(ServerTransportLabel, ReadsShareLinkQueries) {
    struct Case {
        QueryParameters query;
        const char16_t* label;
    };
    const Case cases[] = {
        {{{"type", "ws"}, {"security", "tls"}}, u"WS \u00B7 TLS"},
        {{{"pbk", ""}}, u"TCP \u00B7 REALITY"},
        {{{"type", "grpc"}}, u"gRPC"},
        {{}, u"TCP"},
        {{{"net", "H2"}, {"sec", "TLS"}}, u"H2 \u00B7 TLS"},
        {{{"type", "xhttp"}, {"network", "ws"}, {"security", "reality"}}, u"XHTTP \u00B7 REALITY"},
        {{{"type", ""}, {"security", "tls"}}, u"TLS"},
        {{{"type", "ws"}, {"security", "none"}}, u"WS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringList(c.query.keys()).join(',').toStdString());
        EXPECT_EQ(Label::fromShareLinkQuery(c.query), label(c.label));
    }
}

TEST(ServerTransportLabel, ReadsVmessAndSingboxObjects) {
    struct Case {
        const char* json;
        bool singbox;
        const char16_t* label;
    };
    const Case cases[] = {
        {R"({"net":"h2","tls":"tls"})", false, u"H2 \u00B7 TLS"},
        {R"({"net":"","tls":"tls"})", false, u"TLS"},
        {R"({"network":"grpc","tls":""})", false, u"gRPC"},
        {R"({"net":7,"tls":"TLS"})", false, u"TCP \u00B7 TLS"},
        {R"({"add":"a"})", false, u"TCP"},
        {R"({"transport":{"type":"ws"},"tls":{"enabled":true}})", true, u"WS \u00B7 TLS"},
        {R"({"tls":{"enabled":true,"reality":{"enabled":false,"public_key":"k"}}})", true,
         u"TCP \u00B7 REALITY"},
        {R"({"tls":{"reality":{"enabled":true}}})", true, u"TCP \u00B7 REALITY"},
        {R"({"tls":{"enabled":false,"reality":{"pubkey":null}}})", true, u"TCP"},
        {R"({"transport":{"type":"HTTPUpgrade"}})", true, u"HTTPUpgrade"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const Json value = parseUntrustedJson(c.json);
        EXPECT_EQ(c.singbox ? Label::fromSingboxOutbound(value) : Label::fromVmessJson(value),
                  label(c.label));
    }
}

TEST(ServerTransportLabel, ReadsXrayOutbounds) {
    struct Case {
        const char* json;
        const char16_t* label;
    };
    const Case cases[] = {
        {R"({"protocol":"hysteria2"})", u"QUIC"},
        {R"({"protocol":"Hysteria","streamSettings":{}})", u"QUIC"},
        {R"({"protocol":"vless"})", nullptr},
        {R"({"protocol":"vless","streamSettings":[1]})", nullptr},
        {R"({"streamSettings":{"network":"tcp","wsSettings":{},"security":"none"}})", u"WS"},
        {R"({"streamSettings":{"network":"ws","wsSettings":null,"grpcSettings":{}}})", u"gRPC"},
        {R"({"streamSettings":{"splithttpSettings":{},"security":"tls"}})", u"XHTTP \u00B7 TLS"},
        {R"({"streamSettings":{"network":"raw","security":"reality"}})", u"TCP \u00B7 REALITY"},
        {R"({"streamSettings":{"realitySettings":{"a":null,"publicKey":"k"}}})",
         u"TCP \u00B7 REALITY"},
        {R"({"streamSettings":{"realitySettings":{"a":null},"security":"TLS"}})",
         u"TCP \u00B7 TLS"},
        {R"({"streamSettings":{"network":"hysteria"}})", u"QUIC"},
        {R"({"streamSettings":{"network":"meek","tcpSettings":{}}})", u"TCP"},
        {R"({"streamSettings":{"network":"meek"}})", u"MEEK"},
        {R"({"streamSettings":{"security":"tls"}})", u"TCP \u00B7 TLS"},
        {R"({"streamSettings":{"network":"KCP"}})", u"mKCP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(Label::fromXrayOutbound(parseUntrustedJson(c.json)), label(c.label));
    }
}

ServerProfile server(const char* protocol, std::optional<QString> transport,
                     std::optional<QString> remark) {
    return ServerProfile({.protocol = QString::fromLatin1(protocol),
                          .transport = std::move(transport),
                          .remark = std::move(remark)});
}

TEST(ServerTransportLabel, ResolvesTheSubtitleOfStoredServers) {
    using Codec = XrayOutboundRemarkCodec;
    const QString wsOutbound = Codec::encodeXrayOutbound(
        parseUntrustedJson(R"({"protocol":"vmess","streamSettings":{"network":"ws"}})"));
    const QString hyOutbound =
        Codec::encodeXrayOutbound(parseUntrustedJson(R"({"protocol":"hysteria2"})"));
    const QString vlessOutbound =
        Codec::encodeXrayOutbound(parseUntrustedJson(R"({"protocol":"vless"})"));
    const QString singbox = Codec::encodeSingboxOutbound(parseUntrustedJson(
        R"({"type":"trojan","transport":{"type":"grpc"},"tls":{"enabled":true}})"));
    const QString fullConfig =
        Codec::encodeXrayFullConfig(parseUntrustedJson(R"({"outbounds":[]})"));
    struct Case {
        ServerProfile server;
        const char16_t* subtitle;
    };
    const Case cases[] = {
        {server("vless", QStringLiteral("tls"), QStringLiteral("vless://id@h:443")),
         u"VLESS \u00B7 TCP \u00B7 TLS"},
        {server("vless", QStringLiteral(" Reality "), std::nullopt),
         u"VLESS \u00B7 TCP \u00B7 REALITY"},
        {server("vless", QStringLiteral(" WS \u00B7 TLS "), wsOutbound),
         u"VLESS \u00B7 WS \u00B7 TLS"},
        {server("vmess", QStringLiteral("TCP"), wsOutbound), u"VMESS \u00B7 WS"},
        {server("hysteria2", std::nullopt, hyOutbound), u"HYSTERIA2 \u00B7 QUIC"},
        {server("vless", std::nullopt, vlessOutbound), u"VLESS"},
        {server("trojan", std::nullopt, singbox), u"TROJAN \u00B7 gRPC \u00B7 TLS"},
        {server("vless", QStringLiteral("XHTTP"), fullConfig), u"VLESS \u00B7 XHTTP"},
        {server("ss", QStringLiteral("   "), QStringLiteral("orvane:xray-ob:broken")), u"SS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.subtitle).toStdString());
        EXPECT_EQ(Label::subtitle(c.server), QString::fromUtf16(c.subtitle));
    }
}

}  // namespace
}  // namespace orvane
