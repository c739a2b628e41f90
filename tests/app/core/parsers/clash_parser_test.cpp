/*
 * Feeds Clash YAML to the parser and compares the resulting server profiles as one text line each.
 * An entry with a missing or null required value is skipped alone, while a value of the wrong kind
 * or broken YAML empties the whole result. For http and socks servers the remark holds an encoded
 * Xray outbound, which describe() decodes again so that it can be compared as JSON. The last test
 * covers the limits on nesting and node count.
 */
#include "app/core/parsers/clash_parser.h"

#include "app/core/parsers/xray_outbound_remark_codec.h"

#include <gtest/gtest.h>

#include "tests/support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace orvane {
namespace {

QString readFixture(const char* name) {
    return test::readFixtureText(QStringLiteral("clash/") + QLatin1String(name));
}

// name|protocol|address|port|outbound JSON or "-", one line per server.
QStringList describe(const QList<ServerProfile>& servers) {
    QStringList lines;
    for (const ServerProfile& server : servers) {
        // 36 characters is the length of a UUID written with hyphens. These checks run for each
        // server described, so every test that prints servers also verifies the fields missing
        // from the printed line.
        EXPECT_EQ(server.id().size(), 36);
        EXPECT_EQ(server.transport(), std::nullopt);
        EXPECT_EQ(server.subscribeUrl(), std::nullopt);
        EXPECT_EQ(server.sortIndex(), 0);
        std::string outbound = "-";
        if (const auto decoded = XrayOutboundRemarkCodec::decodeXrayOutbound(server.remark())) {
            outbound = toCompactJson(*decoded);
        } else {
            // A "-" stands only for an absent remark. A remark that is present but cannot be
            // decoded fails here instead of passing as "no outbound".
            EXPECT_EQ(server.remark(), std::nullopt);
        }
        lines.append(QStringLiteral("%1|%2|%3|%4|%5")
                         .arg(server.name(), server.protocol(), server.address())
                         .arg(server.port())
                         .arg(QString::fromStdString(outbound)));
    }
    return lines;
}

TEST(ClashParser, AProviderProfileGivesEveryEntryWithAnEndpoint) {
    // Only http and socks entries carry an outbound; ss and vmess are listed by endpoint alone.
    // The "users" array appears only where there are credentials.
    const QStringList expected = {
        QStringLiteral(
            "\U0001F1E9\U0001F1EA Frankfurt SOCKS|socks|de.example.com|1080|"
            R"({"protocol":"socks","settings":{"servers":[{"address":"de.example.com","port":1080,)"
            R"("users":[{"user":"alice","pass":"s3cret"}]}]}})"),
        QStringLiteral(R"(Office HTTP|http|10.0.0.2|3128|{"protocol":"http","settings":)"
                       R"({"servers":[{"address":"10.0.0.2","port":3128}]}})"),
        QStringLiteral("Amsterdam|ss|nl.example.com|8388|-"),
        QStringLiteral("Tokyo|vmess|jp.example.com|443|-"),
        QStringLiteral(R"(Socks5-192.0.2.7|socks|192.0.2.7|1081|{"protocol":"socks","settings":)"
                       R"({"servers":[{"address":"192.0.2.7","port":1081}]}})"),
        // YAML reads the bare 12345 as a number: the entry is listed without a definition.
        QStringLiteral("Numeric password|http|10.0.0.3|8080|-"),
    };
    EXPECT_EQ(describe(ClashParser::parse(readFixture("subscription.yaml"))), expected);
}

TEST(ClashParser, ScalarsTakeTheKindTheirYamlFormGives) {
    struct Case {
        const char* label;
        const char* yaml;
        QStringList expected;
    };
    // The form of a scalar decides its kind: "0042" in quotes keeps its zeros, +8443 is the number
    // 8443, and 1.2.3.4.5 has too many dots to be a number. One anchored entry used twice gives
    // two servers, as equal entries are not merged. A null name becomes type, dash, server:
    // "vless-v".
    const Case cases[] = {
        {"https is listed as https with a plain HTTP outbound; a quoted number is a text",
         "proxies:\n  - {name: '7', type: HTTPS, server: \"1.2.3.4\", port: 443, username: u,"
         " password: \"0042\"}\n",
         {QStringLiteral(
             R"(7|https|1.2.3.4|443|{"protocol":"http","settings":{"servers":[{)"
             R"("address":"1.2.3.4","port":443,"users":[{"user":"u","pass":"0042"}]}]}})")}},
        {"booleans and dotted words are texts; a plain server with spaces kept",
         "proxies:\n- name: true\n  type: trojan\n  server: 1.2.3.4.5\n  port: +8443\n",
         {QStringLiteral("true|trojan|1.2.3.4.5|8443|-")}},
        {"aliases reuse an anchored entry; explicit tags follow the tag",
         "base: &b {type: socks, server: s.example, port: !!int 1080, name: !!str 5}\n"
         "proxies: [*b, *b]\n",
         {QStringLiteral(R"(5|socks|s.example|1080|{"protocol":"socks","settings":{"servers":[{)"
                         R"("address":"s.example","port":1080}]}})"),
          QStringLiteral(R"(5|socks|s.example|1080|{"protocol":"socks","settings":{"servers":[{)"
                         R"("address":"s.example","port":1080}]}})")}},
        {"null and missing required values skip the entry, a null name falls back",
         "proxies:\n- {type: ss, server: ~, port: 1}\n- {type: ss, server: a, port: null}\n"
         "- {type: , server: a, port: 1}\n- {name: ~, type: vless, server: v, port: 2}\n",
         {QStringLiteral("vless-v|vless|v|2|-")}},
        {"root a list", "- {name: a, type: socks, server: s, port: 1}\n", {}},
        {"no proxies key", "port: 7890\nproxy-groups: []\n", {}},
        {"null proxies", "proxies:\n", {}},
        {"empty text", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(describe(ClashParser::parse(QString::fromUtf8(c.yaml))), c.expected);
    }
}

TEST(ClashParser, ADocumentThatFailsAnywhereGivesNothing) {
    const QString good =
        QStringLiteral("proxies:\n  - {name: ok, type: socks5, server: s.example, port: 1080}\n");
    // Shows that the leading entry is readable by itself, so where a case below starts with it,
    // the empty result comes from the text added after it.
    ASSERT_EQ(ClashParser::parse(good).size(), 1);
    // A null port skips one entry, but "443" in quotes or 443.0 is a value of the wrong kind and
    // costs the good entry too. A bare number as name or server does the same, unlike the numeric
    // password earlier, which only lost its definition. A second document and an alias without an
    // anchor also void everything.
    const QString cases[] = {
        good + QStringLiteral("  - {name: quoted port, type: ss, server: a, port: \"443\"}\n"),
        good + QStringLiteral("  - {name: real port, type: ss, server: a, port: 443.0}\n"),
        good + QStringLiteral(
                   "  - {name: huge port, type: ss, server: a, port: 99999999999999999999}\n"),
        good + QStringLiteral("  - {name: 5, type: ss, server: a, port: 1}\n"),
        good + QStringLiteral("  - {name: n, type: ss, server: 10, port: 1}\n"),
        good + QStringLiteral("  - {name: n, type: [ss], server: a, port: 1}\n"),
        good + QStringLiteral("  - {name: n, type: ss, server: a, port: !!int x}\n"),
        // Repeated keys are not YAML, and a reader cannot tell which one the author meant.
        good + QStringLiteral("  - {name: n, type: ss, server: a, port: 1, port: 2}\n"),
        QStringLiteral("proxies: {name: ok, type: socks5, server: s.example, port: 1080}\n"),
        good + QStringLiteral("  - {name: broken\n"),
        good + QStringLiteral("---\nproxies: []\n"),
        good + QStringLiteral("x: *missing\n"),
    };
    for (const QString& text : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(ClashParser::parse(text).isEmpty());
    }
}

TEST(ClashParser, DeepOrHugeDocumentsFailCleanly) {
    // Ends inside an open flow mapping, right after the key x, so each bracket added below opens
    // one more level in its value.
    const QString entry =
        QStringLiteral("proxies:\n  - {name: ok, type: socks5, server: s.example, port: 1080, x: ");
    // Flow nesting that an unguarded recursive parser would follow until the stack runs out.
    EXPECT_TRUE(ClashParser::parse(entry + QString(200000, u'[')).isEmpty());
    EXPECT_TRUE(ClashParser::parse(entry + QString(200000, u'{')).isEmpty());
    QString block = QStringLiteral("proxies:\n  - {name: ok, type: socks5, server: s, port: 1}\n");
    // Each turn indents "k:" by two more blanks and so nests it in the one before: 100 turns reach
    // an indent of 198. The first sits at column 0, beside "proxies" and outside the server entry.
    for (int depth = 0; depth < 100; ++depth) {
        block += QString(depth * 2, u' ') + QStringLiteral("k:\n");
    }
    EXPECT_TRUE(ClashParser::parse(block).isEmpty());
    // Nesting a real profile uses still reads.
    QString nested = QStringLiteral("proxies:\n  - {name: ok, type: socks5, server: s, port: 1}\n");
    for (int depth = 0; depth < 40; ++depth) {
        nested += QString(depth * 2, u' ') + QStringLiteral("k:\n");
    }
    // Forty levels leave the server readable and a hundred do not, so the depth limit has to stay
    // between the two.
    EXPECT_EQ(ClashParser::parse(nested).size(), 1);

    // More than the size cap, and more nodes than the cap within it.
    QString large = QStringLiteral("proxies: []\npad: \"");
    large += QString(33 * 1024 * 1024, u'a') + u'"';
    EXPECT_TRUE(ClashParser::parse(large).isEmpty());
    // Builds one valid server followed by a list of count scalars. Each "1," adds one node and two
    // characters, which is where the reserve of 2 * count + 80 comes from. YAML allows the comma
    // after the last item.
    const auto withRules = [](int count) {
        QString text =
            QStringLiteral("proxies: [{name: ok, type: socks5, server: s, port: 1}]\nrules: [");
        text.reserve(2 * count + 80);
        for (int i = 0; i < count; ++i) {
            text += QStringLiteral("1,");
        }
        return text + u']';
    };
    EXPECT_EQ(ClashParser::parse(withRules(100'000)).size(), 1);
    // About 4.2 million characters, far shorter than the 33 MiB padding above, so it is the number
    // of nodes that rejects this text and takes the valid server with it.
    EXPECT_TRUE(ClashParser::parse(withRules(2'100'000)).isEmpty());
}

}  // namespace
}  // namespace orvane
