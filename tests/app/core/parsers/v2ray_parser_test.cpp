#include "app/core/parsers/v2ray_parser.h"

#include "app/core/parsers/json_import_text.h"
#include "app/core/parsers/xray_outbound_remark_codec.h"

#include <gtest/gtest.h>

#include "tests/support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace orvane {
namespace {

QString readFixture(const char* name) {
    return test::readFixtureText(QStringLiteral("xray/") + QLatin1String(name));
}

enum class Stored { Outbound, FullConfig };

struct ExpectedServer {
    const char16_t* name;
    const char16_t* protocol;
    const char16_t* address;
    std::int64_t port;
    const char16_t* transport;  // nullptr: none
    Stored stored;
};

struct DocumentCase {
    const char* label;
    QString text;
    std::vector<ExpectedServer> servers;
};

void expectServers(const QList<ServerProfile>& actual,
                   const std::vector<ExpectedServer>& expected) {
    ASSERT_EQ(actual.size(), static_cast<qsizetype>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const ServerProfile& server = actual[static_cast<qsizetype>(i)];
        const ExpectedServer& e = expected[i];
        EXPECT_EQ(server.name(), QString::fromUtf16(e.name));
        EXPECT_EQ(server.protocol(), QString::fromUtf16(e.protocol));
        EXPECT_EQ(server.address(), QString::fromUtf16(e.address));
        EXPECT_EQ(server.port(), e.port);
        EXPECT_EQ(server.transport(),
                  e.transport ? std::optional(QString::fromUtf16(e.transport)) : std::nullopt);
        EXPECT_EQ(server.sortIndex(), 0);
        EXPECT_EQ(server.subscribeUrl(), std::nullopt);
        EXPECT_EQ(server.id().size(), 36);
        if (e.stored == Stored::Outbound) {
            EXPECT_TRUE(XrayOutboundRemarkCodec::decodeXrayOutbound(server.remark()));
        } else {
            EXPECT_TRUE(XrayOutboundRemarkCodec::decodeXrayFullConfig(server.remark()));
        }
    }
}

const char* const kVlessOutbound =
    R"({"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"v.example","port":443,)"
    R"("users":[{"id":"u"}]}]},"streamSettings":{"network":"ws","security":"tls"}})";

QString withOutbounds(const char* outbounds, const char* extra = "") {
    return QStringLiteral(R"({"outbounds":[%1]%2})")
        .arg(QLatin1String(outbounds), QLatin1String(extra));
}

TEST(V2rayParser, DocumentsGiveTheirServers) {
    const std::vector<DocumentCase> cases = {
        {"whole configuration: routing kept, one server",
         withOutbounds(kVlessOutbound, R"(,"routing":{})"),
         {{u"proxy", u"vless", u"v.example", 443, u"WS \u00B7 TLS", Stored::FullConfig}}},
        {"outbounds without whole-configuration keys: one server per outbound",
         withOutbounds(
             R"({"tag":"a","protocol":"trojan","settings":{"servers":[{"address":"t.example","port":8443}]}},)"
             R"({"tag":"direct","protocol":"freedom","settings":{}},)"
             R"({"protocol":"shadowsocks","settings":{"servers":[{"address":"s.example","port":"8388"}]}})"),
         {{u"a", u"trojan", u"t.example", 8443, nullptr, Stored::Outbound},
          {u"Server", u"shadowsocks", u"s.example", 8388, nullptr, Stored::Outbound}}},
        {"proxy tag wins even when listed last",
         withOutbounds(
             R"({"tag":"direct","protocol":"freedom"},{"tag":"block","protocol":"blackhole"},)"
             R"({"tag":"other","protocol":"vless","settings":{"vnext":[{"address":"o.example","port":1}]}},)"
             R"({"tag":" proxy ","protocol":"VLESS","settings":{"vnext":[{"address":"p.example","port":2}]}})",
             R"(,"dns":{})"),
         {{u"proxy", u"vless", u"p.example", 2, nullptr, Stored::FullConfig}}},
        {"balancer pool: the server outside it is primary",
         withOutbounds(
             R"({"tag":"b1","protocol":"vless","settings":{"vnext":[{"address":"b1.example","port":1}]}},)"
             R"({"tag":"b2","protocol":"vless","settings":{"vnext":[{"address":"b2.example","port":2}]}},)"
             R"({"tag":"solo","protocol":"vless","settings":{"vnext":[{"address":"s.example","port":3}]}})",
             R"(,"routing":{"balancers":[{"selector":["b1","b2"]}]})"),
         {{u"solo", u"vless", u"s.example", 3, nullptr, Stored::FullConfig}}},
        {"balancer over every server: the first is primary (outbounds key of a balancer)",
         withOutbounds(
             R"({"tag":"direct","protocol":"freedom"},)"
             R"({"tag":"b1","protocol":"vless","settings":{"vnext":[{"address":"b1.example","port":1}]}},)"
             R"({"tag":"b2","protocol":"vless","settings":{"vnext":[{"address":"b2.example","port":2}]}})",
             R"(,"routing":{"balancers":[{"outbounds":["b1","b2"]}]})"),
         {{u"b1", u"vless", u"b1.example", 1, nullptr, Stored::FullConfig}}},
        {"whole configuration without a usable primary falls back to its outbounds",
         withOutbounds(
             R"({"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"","port":443}]}})",
             R"(,"routing":{})"),
         {{u"proxy", u"vless", u"", 443, nullptr, Stored::Outbound}}},
        {"empty vnext address is passed over for servers in a whole configuration",
         withOutbounds(
             R"({"tag":"proxy","protocol":"trojan","settings":{"vnext":[{"address":"","port":1}],)"
             R"("servers":[{"address":"t.example","port":443}]}})",
             R"(,"inbounds":[])"),
         {{u"proxy", u"trojan", u"t.example", 443, nullptr, Stored::FullConfig}}},
        {"remarks name a generic tag",
         QStringLiteral(R"({"remarks":" Paris ","outbounds":[)") + QLatin1String(kVlessOutbound) +
             QStringLiteral("]}"),
         {{u"Paris", u"vless", u"v.example", 443, u"WS \u00B7 TLS", Stored::Outbound}}},
        {"remarks join an indexed proxy tag",
         withOutbounds(
             R"({"tag":"Proxy-2","protocol":"vless","settings":{"vnext":[{"address":"v","port":1}]}},)"
             R"({"tag":"Berlin","protocol":"vless","settings":{"vnext":[{"address":"w","port":2}]}})",
             R"(,"remark":"Main")"),
         {{u"Main (Proxy-2)", u"vless", u"v", 1, nullptr, Stored::Outbound},
          {u"Berlin", u"vless", u"w", 2, nullptr, Stored::Outbound}}},
        {"single outbound without tag or remarks",
         QStringLiteral(
             R"({"protocol":"vmess","settings":{"vnext":[{"address":"m.example","port":1.9}]}})"),
         {{u"Server", u"vmess", u"m.example", 1, nullptr, Stored::Outbound}}},
        {"list of outbounds; non-objects and non-servers skipped",
         QStringLiteral(R"([1,{"protocol":"dns"},{"protocol":"trojan","streamSettings":{},)"
                        R"("settings":{"servers":[{"address":"t","port":"x"}]}}])"),
         {{u"Server", u"trojan", u"t", 0, nullptr, Stored::Outbound}}},
        {"root list of whole configurations",
         readFixture("root_array_configs.json"),
         {{u"NL Amsterdam", u"vmess", u"nl.example.com", 443, u"WS \u00B7 TLS", Stored::FullConfig},
          {u"proxy", u"shadowsocks", u"ss.example.com", 8388, nullptr, Stored::FullConfig}}},
        {"whole configuration with balancer, dns, inbounds",
         readFixture("full_config_balancer.json"),
         {{u"\U0001F1E9\U0001F1EA Frankfurt (balanced)", u"trojan", u"fb.example.net", 2083,
           u"gRPC \u00B7 TLS", Stored::FullConfig}}},
        {"hysteria2 with server and server_port",
         readFixture("hysteria2_outbound.json"),
         {{u"hy2-out", u"hysteria2", u"hy.example.org", 8443, u"TCP", Stored::Outbound}}},
        {"BOM and white space before the document",
         QStringLiteral("\uFEFF \n\t") + withOutbounds(kVlessOutbound),
         {{u"proxy", u"vless", u"v.example", 443, u"WS \u00B7 TLS", Stored::Outbound}}},
    };
    for (const DocumentCase& c : cases) {
        SCOPED_TRACE(c.label);
        expectServers(V2rayParser::parse(c.text), c.servers);
    }
}

TEST(V2rayParser, AFailureAnywhereGivesNoServers) {
    const QString deep = QString(100000, u'[') + QString(100000, u']');
    const QString cases[] = {
        QString(),
        QStringLiteral("not json"),
        QStringLiteral("42"),
        QStringLiteral(R"({"outbounds":{}})"),
        // A wrong kind in the second outbound voids the first one too.
        withOutbounds(R"({"protocol":"trojan","settings":{"servers":[{"address":"a","port":1}]}},)"
                      R"({"protocol":"trojan","settings":{"servers":[{"address":7,"port":1}]}})"),
        withOutbounds(R"({"protocol":"vless","settings":[]})"),
        withOutbounds(
            R"({"protocol":"vless","tag":5,"settings":{"vnext":[{"address":"a","port":1}]}})"),
        withOutbounds(
            R"({"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"a","port":1}]}})",
            R"(,"routing":{},"remarks":["x"])"),
        QStringLiteral(R"([{"outbounds":[{"protocol":7}]}])"),
        deep,
        QStringLiteral(
            R"({"protocol":"vless","settings":{"vnext":[{"address":"a","port":1}]}} trailing)"),
    };
    for (const QString& text : cases) {
        SCOPED_TRACE(text.left(120).toStdString());
        EXPECT_TRUE(V2rayParser::parse(text).isEmpty());
    }
}

TEST(V2rayParser, WholeConfigurationIsStoredAsWrittenWithoutItsNames) {
    const QList<ServerProfile> servers =
        V2rayParser::parse(readFixture("full_config_balancer.json"));
    ASSERT_EQ(servers.size(), 1);
    const std::optional<Json> stored =
        XrayOutboundRemarkCodec::decodeXrayFullConfig(servers[0].remark());
    ASSERT_TRUE(stored);
    std::vector<std::string> keys;
    for (auto it = stored->begin(); it != stored->end(); ++it) {
        keys.push_back(it.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"log", "dns", "inbounds", "outbounds", "routing",
                                              "burstObservatory"}));
    EXPECT_EQ((*stored)["outbounds"].size(), 5U);
    EXPECT_EQ((*stored)["routing"]["balancers"][0]["tag"], "auto");
}

TEST(V2rayParser, StoredOutboundDropsTagAndProxySettings) {
    const QList<ServerProfile> servers = V2rayParser::parse(QStringLiteral(
        R"({"tag":"x","protocol":"trojan","proxySettings":{"tag":"b"},)"
        R"("settings":{"servers":[{"address":"t","port":1}]},"mux":{"enabled":true}})"));
    ASSERT_EQ(servers.size(), 1);
    EXPECT_EQ(
        XrayOutboundRemarkCodec::decodeXrayOutbound(servers[0].remark()),
        Json::parse(R"({"protocol":"trojan","settings":{"servers":[{"address":"t","port":1}]},)"
                    R"("mux":{"enabled":true}})"));
}

TEST(V2rayParser, HysteriaOutboundIsRewrittenForXray) {
    const QList<ServerProfile> servers = V2rayParser::parse(readFixture("hysteria2_outbound.json"));
    ASSERT_EQ(servers.size(), 1);
    const std::optional<Json> stored =
        XrayOutboundRemarkCodec::decodeXrayOutbound(servers[0].remark());
    ASSERT_TRUE(stored);
    EXPECT_EQ(toCompactJson(*stored),
              R"({"protocol":"hysteria","settings":{"up_mbps":50,"version":2,)"
              R"("address":"hy.example.org","port":8443},"streamSettings":{"security":"tls",)"
              R"("hysteriaSettings":{"version":2,"auth":"s3cret"},"network":"hysteria",)"
              R"("tlsSettings":{"serverName":"hy.example.org","allowInsecure":true}}})");
}

TEST(V2rayParser, HysteriaNormalisation) {
    struct Case {
        const char* label;
        const char* outbound;
        const char* expected;
    };
    const Case cases[] = {
        {"no secret: security left alone, no stream network override",
         R"({"protocol":"hysteria2","settings":{"address":{"ip":" 1.2.3.4 "},"port":"443"},)"
         R"("streamSettings":{"network":"hysteria","security":"none"}})",
         R"({"protocol":"hysteria","settings":{"address":"1.2.3.4","port":443,"version":2},)"
         R"("streamSettings":{"network":"hysteria","security":"none",)"
         R"("hysteriaSettings":{"version":2},"tlsSettings":{"serverName":"1.2.3.4"}}})"},
        {"secret from hysteriaSettings first; names from tls and settings; broken parts replaced",
         R"({"protocol":"hysteria","settings":{"server":"h","server_port":5,"auth_str":"b",)"
         R"("sni":"s.example","allowInsecure":false},"streamSettings":{"security":"reality",)"
         R"("hysteriaSettings":{"password":"a"},"tlsSettings":"bad"}})",
         R"({"protocol":"hysteria","settings":{"sni":"s.example","version":2,"address":"h",)"
         R"("port":5},"streamSettings":{"security":"reality","hysteriaSettings":{"version":2,)"
         R"("auth":"a"},"tlsSettings":{"serverName":"s.example"},"network":"hysteria"}})"},
        {"numeric auth written as text; server_name renamed",
         R"({"protocol":"hysteria2","settings":{"address":"h","port":1,"auth":123,"insecure":true},)"
         R"("streamSettings":{"tlsSettings":{"server_name":"n.example"}}})",
         R"({"protocol":"hysteria","settings":{"address":"h","port":1,"version":2},)"
         R"("streamSettings":{"tlsSettings":{"serverName":"n.example","allowInsecure":true},)"
         R"("hysteriaSettings":{"version":2,"auth":"123"},"network":"hysteria","security":"tls"}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(
            toCompactJson(V2rayParser::normalizeHysteriaOutboundForXray(Json::parse(c.outbound))),
            c.expected);
    }
}

TEST(V2rayParser, HysteriaWithoutEndpointGivesNothing) {
    const char* const outbounds[] = {
        R"({"protocol":"hysteria2","settings":{"server":"h"}})",
        R"({"protocol":"hysteria","settings":{"port":443}})",
        R"({"protocol":"hysteria2","settings":{"address":"h","port":-1}})",
    };
    for (const char* outbound : outbounds) {
        SCOPED_TRACE(outbound);
        EXPECT_FALSE(V2rayParser::tryParseOutbound(Json::parse(outbound)));
    }
    EXPECT_THROW(V2rayParser::tryParseOutbound(
                     Json::parse(R"({"protocol":"hysteria2","settings":{"server":5,"port":1}})")),
                 std::exception);
}

TEST(V2rayParser, ShapeTests) {
    EXPECT_TRUE(
        V2rayParser::looksLikeFullXrayConfig(Json::parse(R"({"outbounds":1,"remnawave":null})")));
    EXPECT_FALSE(V2rayParser::looksLikeFullXrayConfig(Json::parse(R"({"outbounds":[],"log":{}})")));
    EXPECT_TRUE(V2rayParser::isRootArrayOfFullConfigs(Json::parse(R"([{"outbounds":[]},5])")));
    EXPECT_FALSE(V2rayParser::isRootArrayOfFullConfigs(Json::parse(R"([5,{"outbounds":[]}])")));
    EXPECT_FALSE(V2rayParser::isRootArrayOfFullConfigs(Json::parse(R"([{"outbounds":{}}])")));
    EXPECT_TRUE(V2rayParser::looksLikeSingleOutbound(
        Json::parse(R"({"protocol":" x ","streamSettings":1})")));
    EXPECT_FALSE(V2rayParser::looksLikeSingleOutbound(
        Json::parse(R"({"protocol":"Freedom","settings":{}})")));
    EXPECT_FALSE(
        V2rayParser::looksLikeSingleOutbound(Json::parse(R"({"protocol":" ","settings":{}})")));
    EXPECT_FALSE(V2rayParser::looksLikeSingleOutbound(Json::parse(R"({"protocol":"vless"})")));
}

TEST(V2rayParser, ValueReaders) {
    const std::pair<const char*, std::int64_t> ports[] = {
        {"443", 443}, {"443.9", 443}, {"-2.5", -2}, {"\" 8080 \"", 8080},          {"\"80a\"", 0},
        {"null", 0},  {"true", 0},    {"[1]", 0},   {"1e30", 9223372036854775807}, {"\"+7\"", 7},
    };
    for (const auto& [json, port] : ports) {
        SCOPED_TRACE(json);
        EXPECT_EQ(V2rayParser::asPort(Json::parse(json)), port);
    }
    EXPECT_EQ(V2rayParser::coerceAddress(Json::parse(R"(" a ")")), u"a");
    EXPECT_EQ(V2rayParser::coerceAddress(Json::parse(R"({"ip":"1.1.1.1","address":"x"})")),
              u"1.1.1.1");
    EXPECT_EQ(V2rayParser::coerceAddress(Json::parse(R"({"domain":"d","ip":"i"})")), u"d");
    EXPECT_EQ(V2rayParser::coerceAddress(Json::parse("7")), u"");

    for (const char16_t* name : {u"", u" PROXY ", u"auto", u"Outbound", u"Server"}) {
        EXPECT_TRUE(V2rayParser::shouldPreferProfileRemarksForName(QString::fromUtf16(name)));
    }
    for (const char16_t* name : {u"server", u"proxy-1", u"Berlin"}) {
        EXPECT_FALSE(V2rayParser::shouldPreferProfileRemarksForName(QString::fromUtf16(name)));
    }
    for (const char16_t* name : {u"proxy-1", u" PROXY-22 "}) {
        EXPECT_TRUE(V2rayParser::tagLooksLikeIndexedProxy(QString::fromUtf16(name)));
    }
    for (const char16_t* name : {u"proxy-", u"proxy-1a", u"proxy1", u"proxy-\u0661"}) {
        EXPECT_FALSE(V2rayParser::tagLooksLikeIndexedProxy(QString::fromUtf16(name)));
    }
}

TEST(JsonImportText, NormalizeAndLooksLikeJson) {
    EXPECT_EQ(JsonImportText::normalize(u"\u00A0\uFEFF \n{}\r\n"), u"{}");
    EXPECT_TRUE(JsonImportText::looksLikeJson(u"\uFEFF  [1]"));
    EXPECT_FALSE(JsonImportText::looksLikeJson(u"vless://x"));
    EXPECT_FALSE(JsonImportText::looksLikeJson(u""));
}

TEST(JsonImportText, SplitDocuments) {
    struct Case {
        const char16_t* text;
        std::vector<const char16_t*> documents;
    };
    const Case cases[] = {
        {u"", {}},
        {u" \n ", {}},
        {u"{\"a\":1}\n\n{\"b\":2}", {u"{\"a\":1}", u"{\"b\":2}"}},
        {u"{\"a\":1}\r\n \t\r\n\r\n[2]\n\nnotes\n\n{bad", {u"{\"a\":1}", u"[2]", u"{bad"}},
        // A single line break does not split: one document that is not JSON.
        {u"{\"a\":1}\n{\"b\":2}", {u"{\"a\":1}\n{\"b\":2}"}},
        // A blank line inside one valid document keeps it whole.
        {u"{\"a\":\n\n1}", {u"{\"a\":\n\n1}"}},
        // Fewer than two pieces that open JSON: the whole text.
        {u"{\"a\":1}\n\nnotes", {u"{\"a\":1}\n\nnotes"}},
        // An ideographic space on the blank line still separates.
        {u"{}\n\u3000\n[]", {u"{}", u"[]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        QStringList expected;
        for (const char16_t* d : c.documents) {
            expected.append(QString::fromUtf16(d));
        }
        EXPECT_EQ(JsonImportText::splitDocuments(QString::fromUtf16(c.text)), expected);
    }
}

}  // namespace
}  // namespace orvane
