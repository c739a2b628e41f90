#include "app/core/utils/uri_parts.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(UriParts, SplitsLinksIntoTheirParts) {
    const std::optional<UriParts> uri =
        splitUri(u"VLESS://id:p%40ss@word@Host.Example:8443/p/a?type=ws&x=a+b#My%20Name#2");
    ASSERT_TRUE(uri.has_value());
    EXPECT_EQ(uri->scheme, QStringLiteral("vless"));
    EXPECT_TRUE(uri->hasAuthority);
    EXPECT_EQ(uri->userInfo, QStringLiteral("id:p%40ss@word"));
    EXPECT_EQ(uri->host, QStringLiteral("host.example"));
    EXPECT_EQ(uri->port, 8443);
    EXPECT_EQ(uri->path, QStringLiteral("/p/a"));
    EXPECT_EQ(uri->query, QStringLiteral("type=ws&x=a+b"));
    EXPECT_EQ(uri->fragment, QStringLiteral("My%20Name#2"));
}

TEST(UriParts, NormalisesHostsAndPorts) {
    struct Case {
        const char16_t* link;
        const char16_t* host;
        int port;  // -1: none written
        int portOrDefault;
    };
    const Case cases[] = {
        {u"x://[2001:DB8::A]:443", u"2001:db8::a", 443, 443},
        {u"x://[::ffff:1.2.3.4]", u"::ffff:1.2.3.4", -1, 0},
        {u"x://[fe80::1%25Eth0]:1", u"fe80::1%eth0", 1, 1},
        {u"x://[v1.Fut:ure]", u"v1.fut:ure", -1, 0},
        {u"http://%41b.example:", u"ab.example", -1, 80},
        {u"https://Пример.РФ/path", u"пример.рф", -1, 443},
        {u"https://u@h:0", u"h", 0, 0},
        {u"x://h:065535", u"h", 65535, 65535},
        {u"x://", u"", -1, 0},
        {u"x://a=b+c", u"a=b+c", -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.link).toStdString());
        const std::optional<UriParts> uri = splitUri(QString::fromUtf16(c.link));
        ASSERT_TRUE(uri.has_value());
        EXPECT_EQ(uri->host, QString::fromUtf16(c.host));
        EXPECT_EQ(uri->port, c.port < 0 ? std::nullopt : std::optional<std::uint16_t>(c.port));
        EXPECT_EQ(uri->portOrDefault(), c.portOrDefault);
    }
}

TEST(UriParts, RefusesTextsThatAreNoUri) {
    const char16_t* const texts[] = {
        u"",
        u"no scheme",
        u"1x://h",
        u"x y://h",
        u":://h",
        u"x://h:65536",
        u"x://h:-1",
        u"x://h:1a",
        u"x://[::1",
        u"x://[::1]x",
        u"x://[1:2:3:4:5:6:7:8:9]",
        u"x://[::1::]",
        u"x://[1.2.3.4]",
        u"x://[::1%eth0]",
        u"x://h\u00A0:1",
        u"x://h%:1",
        u"x://h%C3:1",
        u"x://h%00:1",
        u"x://a\"b",
        u"x://h/p\x01",
        u"x://h#\x7F",
    };
    for (const char16_t* text : texts) {
        SCOPED_TRACE(QString::fromUtf16(text).toStdString());
        EXPECT_EQ(splitUri(QString::fromUtf16(text)), std::nullopt);
    }
    // Blanks and stray "%" are tolerated where links from the wild carry them.
    EXPECT_TRUE(splitUri(u"x://h/a b?q=1 2#50% off"));
}

TEST(UriParts, DecodesQueryParameters) {
    const QueryParameters query = decodeQueryParameters(
        u"type=ws&path=%2Fws%3Fed%3D2048&host=a+b&x=1&x=2&flag&=v&bad=50%&"
        u"name=%D0%BF");
    EXPECT_EQ(query.value(QStringLiteral("type")), QStringLiteral("ws"));
    EXPECT_EQ(query.value(QStringLiteral("path")), QStringLiteral("/ws?ed=2048"));
    EXPECT_EQ(query.value(QStringLiteral("host")), QStringLiteral("a b"));
    EXPECT_EQ(query.value(QStringLiteral("x")), QStringLiteral("2"));
    EXPECT_TRUE(query.contains(QStringLiteral("flag")));
    EXPECT_EQ(query.value(QStringLiteral("flag")), QString());
    EXPECT_EQ(query.value(QStringLiteral("bad")), QStringLiteral("50%"));
    EXPECT_EQ(query.value(QStringLiteral("name")), QStringLiteral("п"));
    EXPECT_FALSE(query.contains(QString()));
    EXPECT_EQ(query.size(), 7);
}

}  // namespace
}  // namespace orvane
