/*
 * Runs whole subscription bodies through readSubscriptionBody and checks the servers and format it
 * returns or the error it throws. The central distinction is between an answer that is validly
 * empty, which returns zero servers, and one with content but nothing readable, which throws
 * UnreadableSubscriptionError. Further cases fix the exact error texts and the upper limit on
 * servers, which raises TooManyServersError.
 */
#include "app/core/subscription/subscription_reader.h"

#include "app/core/parsers/server_limit.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane {
namespace {

// Both %1 markers are filled by the one arg call, so link(2) has host h2.example and name N2. The
// closing newline lets links be joined directly into a body.
QString link(int i) {
    return u"vless://11111111-2222-3333-4444-555555555555@h%1.example:443#N%1\n"_qs.arg(i);
}

QString manyLinks(int count) {
    QString body;
    for (int i = 0; i < count; ++i) {
        body += link(i);
    }
    return body;
}

TEST(ReadSubscriptionBody, ServersJunkAndEmptyLists) {
    // For an unreadable case the count and format are not looked at, because the call has to throw
    // before there is a result.
    enum Outcome { servers, unreadable };
    struct Case {
        const char* name;
        QString body;
        Outcome outcome;
        qsizetype count;  // of servers
        SubscriptionFormat format;
    };
    const QString clashEntry =
        u"  - {name: a, type: ss, server: c.example, port: 1, cipher: aes-128-gcm, password: p}\n"_qs;
    const Case cases[] = {
        {"links among junk lines", u"# c\r\n"_qs + link(1) + u"\nnot a link\r\n"_qs + link(2),
         servers, 2, SubscriptionFormat::shareLinks},
        {"clash", u"proxies:\n"_qs + clashEntry, servers, 1, SubscriptionFormat::clashYaml},
        // Ruling: empty lists empty the subscription.
        {"empty body", u""_qs, servers, 0, SubscriptionFormat::unknown},
        {"blank body", u" \r\n\t\n"_qs, servers, 0, SubscriptionFormat::unknown},
        {"comments only", u"#profile-title: x\n# nothing yet\n"_qs, servers, 0,
         SubscriptionFormat::unknown},
        {"a routing link only", u"orvane://routing/off\n"_qs, servers, 0,
         SubscriptionFormat::shareLinks},
        {"empty outbounds", uR"({"outbounds": []})"_qs, servers, 0, SubscriptionFormat::v2rayJson},
        {"empty JSON list", u"[ ]"_qs, servers, 0, SubscriptionFormat::unknown},
        {"empty clash list", u"port: 7890\nproxies: []\n"_qs, servers, 0,
         SubscriptionFormat::clashYaml},
        {"clash list with nothing under it", u"proxies:\nrules: []\n"_qs, servers, 0,
         SubscriptionFormat::clashYaml},
        // Junk: a non-empty answer with nothing readable changes nothing.
        {"captive portal",
         u"<!DOCTYPE html>\n<html><body><form>Log in to the Wi-Fi</form></body></html>"_qs,
         unreadable,
         0,
         {}},
        {"links that do not read", u"vmess://not-base64\nss://???\n"_qs, unreadable, 0, {}},
        {"JSON error object", uR"({"error": "subscription not found"})"_qs, unreadable, 0, {}},
        {"broken outbound",
         uR"({"outbounds": [{"protocol": "vless", "settings": {"vnext": 5}}]})"_qs,
         unreadable,
         0,
         {}},
        {"clash entries that are no servers",
         u"proxies:\n  - just text\n  - 5\n"_qs,
         unreadable,
         0,
         {}},
        {"Base64 of plain text", u"SGVsbG8sIHdvcmxkIQ=="_qs, unreadable, 0, {}},
        {"a clash-named URL serving text", u"Service unavailable"_qs, unreadable, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.outcome == unreadable) {
            // Junk is read under a URL ending in .yaml, so a file name that suggests a clash list
            // must not turn unreadable text into an accepted empty one. The readable cases below
            // use a URL without an extension and so depend on the body alone.
            EXPECT_THROW(readSubscriptionBody(c.body, u"https://s.example/sub.yaml"),
                         UnreadableSubscriptionError);
            continue;
        }
        const SubscriptionServers read = readSubscriptionBody(c.body, u"https://s.example/sub");
        EXPECT_EQ(read.format, c.format);
        EXPECT_EQ(std::ssize(read.servers), c.count);
    }
}

TEST(ReadSubscriptionBody, JunkErrorsSayWhatCame) {
    // The test needs the message as well as the type, hence the try block instead of EXPECT_THROW.
    // FAIL is reached only if nothing was thrown. A web page gets its own wording, so a sign-in
    // page can be told from a damaged list.
    try {
        readSubscriptionBody(u"<html><body>Sign in</body></html>"_qs, u"https://s.example/");
        FAIL() << "no error";
    } catch (const UnreadableSubscriptionError& error) {
        EXPECT_STREQ(error.what(),
                     "The subscription server answered with a web page, not a list of servers");
    }
    try {
        readSubscriptionBody(u"vmess://not-base64"_qs, u"https://s.example/");
        FAIL() << "no error";
    } catch (const UnreadableSubscriptionError& error) {
        EXPECT_STREQ(error.what(), "The subscription's answer holds no server that can be read");
    }
}

TEST(ReadSubscriptionBody, AtMostFiftyThousandServersPerBody) {
    // The limit is inclusive: a body with exactly kMaxServersPerImport links is read in full, and
    // one link more throws. The message spells the limit out, so changing the constant means
    // changing the text too.
    const QString full = manyLinks(int(kMaxServersPerImport));
    EXPECT_EQ(readSubscriptionBody(full, u"https://s.example/").servers.size(),
              kMaxServersPerImport);
    try {
        readSubscriptionBody(full + link(0), u"https://s.example/");
        FAIL() << "no error";
    } catch (const TooManyServersError& error) {
        EXPECT_STREQ(error.what(), "too many servers: more than 50,000");
    }

    // An anchor repeated counts each time it yields a server.
    QString clash =
        u"x: &p {name: a, type: ss, server: c.example, port: 1, cipher: aes-128-gcm, "
        "password: p}\nproxies:\n"_qs;
    // The loop runs through kMaxServersPerImport itself and so adds one alias too many. The entry
    // behind the anchor is written once and stands outside proxies, so the limit has to count what
    // the aliases yield and not the server definitions in the text.
    for (std::size_t i = 0; i <= kMaxServersPerImport; ++i) {
        clash += u"  - *p\n"_qs;
    }
    EXPECT_THROW(readSubscriptionBody(clash, u"https://s.example/"), TooManyServersError);
}

}  // namespace
}  // namespace orvane
