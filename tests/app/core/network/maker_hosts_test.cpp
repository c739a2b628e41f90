/*
 * Checks the built-in web and API bases and the two helpers around them: one joins a base with a
 * path and a query, the other turns text into a base or throws FormatError. A base is a scheme, a
 * host and at most a port, so a path starting with a slash can follow it directly.
 */
#include "app/core/network/maker_hosts.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(MakerHostsTest, TheBuildsHostsAreHttpsBasesAndCallsTrustNothingExtra) {
    const MakerHosts hosts = makerHosts();
    for (const QUrl& base : {hosts.web, hosts.api}) {
        SCOPED_TRACE(base.toString().toStdString());
        EXPECT_EQ(base.scheme(), u"https"_qs);
        EXPECT_FALSE(base.host().isEmpty());
        // Not even a single slash is allowed here: the joined address below is expected to be the
        // base's text followed by the path, and a base ending in "/" would double the slash.
        EXPECT_TRUE(base.path().isEmpty());
    }
    EXPECT_TRUE(hosts.extraCaCertificates.isEmpty());
    EXPECT_EQ(makerUrl(hosts.api, u"/api/support/poll.php"_qs).toString(),
              hosts.api.toString() + u"/api/support/poll.php"_qs);
    EXPECT_EQ(makerUrl(QUrl(u"https://h.example:8443"_qs), u"/ver"_qs, u"t=17"_qs).toString(),
              u"https://h.example:8443/ver?t=17"_qs);
}

TEST(MakerHostsTest, AHostGivenAsTextIsASchemeAHostAndAPortAtMost) {
    struct Case {
        const char* text;
        const char* base;  // nullptr: refused
    } cases[] = {
        {"https://api.example", "https://api.example"},
        {"http://127.0.0.1:4431/", "http://127.0.0.1:4431"},
        {"ftp://api.example", nullptr},
        {"https://api.example/api", nullptr},
        {"https://api.example?x=1", nullptr},
        {"https://user:pw@api.example", nullptr},
        {"api.example", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.base) {
            EXPECT_EQ(makerBaseFromText(QString::fromLatin1(c.text), "--api").toString(),
                      QString::fromLatin1(c.base));
        } else {
            try {
                // The second argument opens the error text, so the message names the option that
                // was mistyped.
                makerBaseFromText(QString::fromLatin1(c.text), "--api");
                ADD_FAILURE() << "accepted";
            } catch (const FormatError& e) {
                EXPECT_STREQ(e.what(), "--api must be http(s)://HOST[:PORT]");
            }
        }
    }
}

}  // namespace
}  // namespace orvane
