#include "app/core/parsers/share_link_parser.h"

#include "app/core/parsers/xray_outbound_remark_codec.h"
#include "app/core/utils/text.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace orvane {
namespace {

const char16_t* const kNoTransport = nullptr;

// {"v":"2","ps":"🇳🇱 Amsterdam","add":"nl.example.com","port":"443",...,"net":"ws","tls":"tls"}
// in standard Base64 with "+" and "/" in it.
const QString kVmessWsTls = QStringLiteral(
    "eyJ2IjoiMiIsInBzIjoi8J+Hs/Cfh7EgQW1zdGVyZGFtIiwiYWRkIjoibmwuZXhhbXBsZS5jb20iLCJwb3J0IjoiNDQz"
    "IiwiaWQiOiJhMzQ4MmU4OC02ODZhLTRhNTgtODEyNi05OWM5ZGY2NGI3YmYiLCJhaWQiOiIwIiwibmV0Ijoid3MiLCJ0"
    "eXBlIjoibm9uZSIsImhvc3QiOiJubC5leGFtcGxlLmNvbSIsInBhdGgiOiIvdiIsInRscyI6InRscyJ9");

QString urlSafeUnpadded(QString base64) {
    base64.replace(u'+', u'-').replace(u'/', u'_');
    while (base64.endsWith(u'=')) {
        base64.chop(1);
    }
    return base64;
}

struct Expected {
    const char16_t* link;
    const char16_t* name;
    const char16_t* protocol;
    const char16_t* address;
    std::int64_t port;
    const char16_t* transport;
};

void expectServer(const QString& link, const Expected& e) {
    SCOPED_TRACE(link.toStdString());
    const std::optional<ServerProfile> server = ShareLinkParser::parse(link);
    ASSERT_TRUE(server.has_value());
    EXPECT_EQ(server->name(), QString::fromUtf16(e.name));
    EXPECT_EQ(server->protocol(), QString::fromUtf16(e.protocol));
    EXPECT_EQ(server->address(), QString::fromUtf16(e.address));
    EXPECT_EQ(server->port(), e.port);
    EXPECT_EQ(server->transport(),
              e.transport ? std::optional(QString::fromUtf16(e.transport)) : std::nullopt);
    EXPECT_EQ(server->subscribeUrl(), std::nullopt);
    EXPECT_EQ(server->sortIndex(), 0);
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    EXPECT_TRUE(uuid.match(server->id()).hasMatch()) << server->id().toStdString();
}

// Links whose whole definition is the trimmed link itself.
TEST(ShareLinkParser, ReadsLinksKeptAsTheirOwnDefinition) {
    const Expected cases[] = {
        {u"  vless://0b6ea4b5-1a2c-4f2e-9d8e-3c2f1a0b9c8d@EXAMPLE.Com:443?encryption=none&"
         u"security=reality&sni=www.example.org&fp=chrome&pbk=Abc123&sid=6ba85179&type=tcp&"
         u"flow=xtls-rprx-vision#My%20Server \r\n",
         u"My Server", u"vless", u"example.com", 443, u"TCP \u00B7 REALITY"},
        {u"vless://id@[2001:DB8::1]:8443?type=ws&security=tls&path=%2Fws%3Fed%3D2048&"
         u"host=cdn.example.com#%F0%9F%87%A9%F0%9F%87%AA%20Frankfurt",
         u"\U0001F1E9\U0001F1EA Frankfurt", u"vless", u"2001:db8::1", 8443, u"WS \u00B7 TLS"},
        {u"vless://id@host.example", u"VLESS host.example", u"vless", u"host.example", 0, u"TCP"},
        {u"vless://id@h.example:2053?type=grpc&serviceName=a+b#A+B%2BC", u"A B+C", u"vless",
         u"h.example", 2053, u"gRPC"},
        {u"vless://id@h.example:80?type=xhttp&path=/x#50%", u"50%", u"vless", u"h.example", 80,
         u"XHTTP"},
        {u"VLESS://id@h.example:443?security=none&type=httpupgrade#\U0001F680 Fast",
         u"\U0001F680 Fast", u"vless", u"h.example", 443, u"HTTPUpgrade"},
        {u"trojan://p%40ss@trojan.example.net:443?security=tls&type=grpc&serviceName=x#",
         u"TROJAN trojan.example.net", u"trojan", u"trojan.example.net", 443, u"gRPC \u00B7 TLS"},
        {u"trojan://pass@t.example:443#   ", u"TROJAN t.example", u"trojan", u"t.example", 443,
         u"TCP"},
        {u"hy2://secret@hy.example.org?sni=hy.example.org&insecure=1#", u"HY2 hy.example.org",
         u"hysteria2", u"hy.example.org", 443, kNoTransport},
        {u"hysteria://hy.example.org:36712?protocol=udp&auth=x&upmbps=10#HY", u"HY", u"hysteria",
         u"hy.example.org", 36712, kNoTransport},
        {u"hysteria2://pw@1.2.3.4:8443/?obfs=salamander#%D0%9C%D0%BE%D1%81%D0%BA%D0%B2%D0%B0",
         u"Москва", u"hysteria2", u"1.2.3.4", 8443, kNoTransport},
        {u"hysteria2://pw@[::1]", u"HYSTERIA2 ::1", u"hysteria2", u"::1", 443, kNoTransport},
        {u"ss://YWVzLTI1Ni1nY206cGFzcw@SS.example.com:8388/?plugin=obfs-local%3Bobfs%3Dhttp"
         u"#Name%20X",
         u"Name X", u"ss", u"ss.example.com", 8388, kNoTransport},
        {u"ss://YWVzLTI1Ni1nY206cGFzc0AxLjIuMy40OjgzODg=#Name", u"Name", u"ss", u"1.2.3.4", 8388,
         kNoTransport},
        {u"ss://YWVzLTI1Ni1nY206cGFzc0AxLjIuMy40OjgzODg#", u"Shadowsocks", u"ss", u"1.2.3.4", 8388,
         kNoTransport},
        // The last "@" counts, and a port that is no number is 0.
        {u"ss://Y2hhY2hhMjAtaWV0Zi1wb2x5MTMwNTpwQHdAaG9zdC5leGFtcGxlOng=", u"Shadowsocks", u"ss",
         u"host.example", 0, kNoTransport},
        {u"ss://YWVzLTI1Ni1nY206cGFzcw@[2001:db8::2]:443#a+b", u"a+b", u"ss", u"2001:db8::2", 443,
         kNoTransport},
        // {"v":"2","add":"de.example.com","p":"8443","id":"x","net":"h2","tls":"tls"}
        {u"vmess://eyJ2IjoiMiIsImFkZCI6ImRlLmV4YW1wbGUuY29tIiwicCI6Ijg0NDMiLCJpZCI6IngiLCJuZXQi"
         u"OiJoMiIsInRscyI6InRscyJ9",
         u"VMess", u"vmess", u"de.example.com", 8443, u"H2 \u00B7 TLS"},
        // {"add": "1.1.1.1", "port": 80, "net": "", "tls": "tls", "name": "Backup"}
        {u"vmess://eyJhZGQiOiAiMS4xLjEuMSIsICJwb3J0IjogODAsICJuZXQiOiAiIiwgInRscyI6ICJ0bHMiLCAi"
         u"bmFtZSI6ICJCYWNrdXAifQ==",
         u"Backup", u"vmess", u"1.1.1.1", 80, u"TLS"},
    };
    for (const Expected& e : cases) {
        const QString link = QString::fromUtf16(e.link);
        expectServer(link, e);
        EXPECT_EQ(ShareLinkParser::parse(link)->remark(), trimText(link));
    }
}

TEST(ShareLinkParser, ReadsVmessPayloadsInEveryBase64Form) {
    const Expected wsTls{nullptr,  u"\U0001F1F3\U0001F1F1 Amsterdam",
                         u"vmess", u"nl.example.com",
                         443,      u"WS \u00B7 TLS"};
    QString escaped = kVmessWsTls;
    escaped.replace(u'+', QStringLiteral("%2B")).replace(u'/', QStringLiteral("%2F"));
    for (const QString& payload : {kVmessWsTls, urlSafeUnpadded(kVmessWsTls), escaped}) {
        expectServer(QStringLiteral("vmess://") + payload, wsTls);
    }
}

TEST(ShareLinkParser, StoresProxyLinksAsXrayOutbounds) {
    struct Case {
        const char16_t* link;
        const char16_t* name;
        const char16_t* protocol;
        std::int64_t port;
        const char* outbound;
    };
    const Case cases[] = {
        {u"socks5://user:p%3Ass@10.0.0.1:1080#Office", u"Office", u"socks", 1080,
         R"({"protocol":"socks","settings":{"servers":[{"address":"10.0.0.1","port":1080,)"
         R"("users":[{"user":"user","pass":"p:ss"}]}]}})"},
        {u"socks://127.0.0.1:9050", u"SOCKS 127.0.0.1", u"socks", 9050,
         R"({"protocol":"socks","settings":{"servers":[{"address":"127.0.0.1","port":9050}]}})"},
        // With ":" first, the whole user information is the user.
        {u"socks://:secret@10.0.0.1:1080", u"SOCKS 10.0.0.1", u"socks", 1080,
         R"({"protocol":"socks","settings":{"servers":[{"address":"10.0.0.1","port":1080,)"
         R"("users":[{"user":":secret","pass":""}]}]}})"},
        {u"http://10.0.0.1", u"HTTP 10.0.0.1", u"http", 80,
         R"({"protocol":"http","settings":{"servers":[{"address":"10.0.0.1","port":80}]}})"},
        {u"https://%D0%B8%D0%B2%D0%B0%D0%BD@Proxy.example#", u"HTTP proxy.example", u"http", 443,
         R"({"protocol":"http","settings":{"servers":[{"address":"proxy.example","port":443,)"
         R"("users":[{"user":"иван","pass":""}]}]}})"},
        {u"http://u:p@[fe80::1]:3128", u"HTTP fe80::1", u"http", 3128,
         R"({"protocol":"http","settings":{"servers":[{"address":"fe80::1","port":3128,)"
         R"("users":[{"user":"u","pass":"p"}]}]}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.link).toStdString());
        const std::optional<ServerProfile> server =
            ShareLinkParser::parse(QString::fromUtf16(c.link));
        ASSERT_TRUE(server.has_value());
        EXPECT_EQ(server->name(), QString::fromUtf16(c.name));
        EXPECT_EQ(server->protocol(), QString::fromUtf16(c.protocol));
        EXPECT_EQ(server->port(), c.port);
        EXPECT_EQ(server->transport(), std::nullopt);
        ASSERT_TRUE(server->remark()->startsWith(QStringLiteral("orvane:xray-ob:")));
        const std::optional<Json> outbound =
            XrayOutboundRemarkCodec::decodeXrayOutbound(server->remark());
        ASSERT_TRUE(outbound.has_value());
        EXPECT_EQ(toCompactJson(*outbound), c.outbound);
    }
}

TEST(ShareLinkParser, GivesNothingForWhatCannotBeRead) {
    const char16_t* const links[] = {
        u"",
        u"   \t",
        u"just text",
        u"vless:no-authority",
        u"wireguard://key@wg.example:51820",
        u"://host",
        u"vless://id@host:99999",
        u"vless://id@host:12ab",
        u"vless://id@[::1:443",
        u"vless://id@[fe80::1::2]:443",
        u"vless://id@ho st:443",
        u"vless://id@host%zz:443",
        u"vless://id@host%2F:443",
        u"trojan://p@h:443?x=1\t#tab",
        u"socks://10.0.0.1",
        u"socks5://u@10.0.0.1:0",
        u"socks://u%zz:p@10.0.0.1:1080",
        u"http://u:p%@10.0.0.1:8080",
        u"http://:8080",
        // vmess: empty object, a list, not Base64, a fragment after the payload, a name of
        // another kind ({"ps": 5, "add": "a"}), a length Base64 never has.
        u"vmess://e30=",
        u"vmess://W3siYWRkIjoiYSJ9XQ==",
        u"vmess://not base64",
        u"vmess://e30=#name",
        u"vmess://eyJwcyI6IDUsICJhZGQiOiAiYSJ9",
        u"vmess://eyJhZGQiOiJhIn0x1",
        u"vmess://",
        // ss: old form with an IPv6 host, with a second ":" after the "@", with "@" first,
        // a broken escape in the name, a broken host in the new form.
        u"ss://YWVzLTI1Ni1nY206cGFzc0BbOjoxXTo4Mzg4",
        u"ss://YWVzLTI1Ni1nY206cGFzc0AxLjIuMy40OjgzODg6OQ==",
        u"ss://QGg6MQ==",
        u"ss://YWVzLTI1Ni1nY206cGFzc0AxLjIuMy40OjgzODg=#50%",
        u"ss://YWVz@[::1:8388",
        u"ss://!!!",
    };
    for (const char16_t* link : links) {
        SCOPED_TRACE(QString::fromUtf16(link).toStdString());
        EXPECT_EQ(ShareLinkParser::parse(QString::fromUtf16(link)), std::nullopt);
    }
}

TEST(ShareLinkParser, ReadsEveryReadableLineOfABody) {
    const QString body = QStringLiteral(
        "\uFEFFvless://id@a.example:443#A\r\n"
        "garbage line\r\n"
        "\r\n"
        "trojan://p@b.example:443#B\rvmess://e30=\n"
        "socks://c.example:1080#C   \n");
    const QList<ServerProfile> servers = ShareLinkParser::parseLines(body);
    ASSERT_EQ(servers.size(), 3);
    EXPECT_EQ(servers[0].name(), QStringLiteral("A"));
    EXPECT_EQ(servers[0].remark(), QStringLiteral("vless://id@a.example:443#A"));
    EXPECT_EQ(servers[1].name(), QStringLiteral("B"));
    EXPECT_EQ(servers[2].name(), QStringLiteral("C"));
    EXPECT_NE(servers[0].id(), servers[1].id());
    EXPECT_TRUE(ShareLinkParser::parseLines(QStringLiteral("nothing\nhere")).isEmpty());
}

// Thousands of lines are read in parts side by side: the servers still come in line order, and
// a budget is spent only by a text that reads whole.
TEST(ShareLinkParser, ALongTextKeepsItsOrderAndSharesOneBudget) {
    QString body;
    QStringList lines;
    for (int i = 0; i < 5000; ++i) {
        const QString line = i % 7 == 3 ? QStringLiteral("noise %1").arg(i)
                                        : QStringLiteral("vless://id@n%1.example:443#N%1").arg(i);
        body += line + u'\n';
        lines.append(line);
    }
    QStringList expected;
    for (int i = 0; i < 5000; ++i) {
        if (i % 7 != 3) {
            expected.append(QStringLiteral("N%1").arg(i));
        }
    }
    auto names = [](const QList<ServerProfile>& servers) {
        QStringList out;
        for (const ServerProfile& server : servers) {
            out.append(server.name());
        }
        return out;
    };
    ServerBudget budget;
    EXPECT_EQ(names(ShareLinkParser::parseLines(body, budget)), expected);
    EXPECT_EQ(budget.used(), std::size_t(expected.size()));
    EXPECT_EQ(names(ShareLinkParser::parseEach(lines, budget)), expected);
    EXPECT_EQ(budget.used(), std::size_t(2 * expected.size()));

    ServerBudget small(std::size_t(expected.size()) - 1);
    EXPECT_THROW(ShareLinkParser::parseEach(lines, small), TooManyServersError);
    EXPECT_EQ(small.used(), 0U);
}

TEST(ShareLinkParser, WritesTheMapOfAStoredServer) {
    const std::optional<ServerProfile> server = ShareLinkParser::parse(QStringLiteral(
        "trojan://pw@Example.org:443?security=tls&type=ws#%D0%9A%D0%B8%D0%B5%D0%B2"));
    ASSERT_TRUE(server.has_value());
    Json map = server->toMap();
    map["id"] = "<id>";
    EXPECT_EQ(toCompactJson(map),
              R"({"id":"<id>","name":"Киев","protocol":"trojan","address":"example.org",)"
              R"("port":443,"transport":"WS · TLS","remark":"trojan://pw@Example.org:443?)"
              R"(security=tls&type=ws#%D0%9A%D0%B8%D0%B5%D0%B2","subscribeUrl":null,)"
              R"("sortIndex":0})");
}

}  // namespace
}  // namespace orvane
