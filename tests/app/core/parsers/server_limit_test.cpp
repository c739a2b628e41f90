#include "app/core/parsers/server_limit.h"

#include "app/core/parsers/clash_parser.h"
#include "app/core/parsers/json_servers_import_parser.h"
#include "app/core/parsers/share_link_parser.h"
#include "app/core/parsers/singbox_parser.h"
#include "app/core/parsers/v2ray_parser.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvane {
namespace {

QString repeated(const char* head, const char* entry, const char* separator, const char* tail,
                 int count) {
    QString text = QString::fromUtf8(head);
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            text += QString::fromUtf8(separator);
        }
        const QString piece = QString::fromUtf8(entry);
        text += piece.contains(u"%1") ? piece.arg(i + 1) : piece;
    }
    return text + QString::fromUtf8(tail);
}

struct Format {
    const char* name;
    // A document, body or paste of count servers.
    std::function<QString(int)> make;
    std::function<QList<ServerProfile>(const QString&, ServerBudget&)> read;
    // One good server followed by one entry that spoils the whole text.
    const char* broken;
};

const Format kFormats[] = {
    {"share links",
     [](int n) { return repeated("", "vless://u@h%1.test:443", "\r\n", "\n# end", n); },
     [](const QString& t, ServerBudget& b) { return ShareLinkParser::parseLines(t, b); }, nullptr},
    {"clash",
     [](int n) {
         return repeated("proxies:\n", "  - {name: s%1, type: ss, server: h, port: 1}\n", "",
                         "rules: [MATCH]\n", n);
     },
     [](const QString& t, ServerBudget& b) { return ClashParser::parse(t, b); },
     "proxies:\n  - {name: a, type: ss, server: h, port: 1}\n"
     "  - {name: b, type: ss, server: h, port: \"1\"}\n"},
    {"clash aliases of one anchored entry",
     [](int n) {
         return repeated("proxies:\n  - &p {name: s, type: socks5, server: h, port: 1}\n",
                         "  - *p\n", "", "", n - 1);
     },
     [](const QString& t, ServerBudget& b) { return ClashParser::parse(t, b); }, nullptr},
    {"sing-box",
     [](int n) {
         return repeated(R"({"outbounds":[)", R"({"type":"socks","server":"h","server_port":%1})",
                         ",", "]}", n);
     },
     [](const QString& t, ServerBudget& b) { return SingboxParser::parse(t, b); },
     R"({"outbounds":[{"type":"socks","server":"h","server_port":1},)"
     R"({"type":"socks","server":7,"server_port":1}]})"},
    {"xray",
     [](int n) {
         return repeated(
             R"({"outbounds":[)",
             R"({"protocol":"socks","settings":{"servers":[{"address":"h","port":%1}]}})", ",",
             "]}", n);
     },
     [](const QString& t, ServerBudget& b) { return V2rayParser::parse(t, b); },
     R"({"outbounds":[{"protocol":"socks","settings":{"servers":[{"address":"h","port":1}]}},)"
     R"({"protocol":"socks","settings":"broken"}]})"},
    {"pasted JSON, two documents",
     [](int n) {
         return repeated("", R"([{"type":"http","server":"h","port":%1}])", "\n\n", "", n);
     },
     [](const QString& t, ServerBudget& b) { return JsonServersImportParser::parse(t, b); },
     R"([{"type":"http","server":"h","port":1},{"protocol":"socks","settings":"broken"}])"},
};

// The budget one body shares: a text that reaches the cap exactly reads, one more server fails
// the text as a whole and leaves the budget as it was.
TEST(ServerLimit, EveryFormatStopsAtTheCap) {
    constexpr int kLeft = 3;
    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.name);
        ServerBudget budget;
        budget.take(kMaxServersPerImport - kLeft);

        EXPECT_THROW(format.read(format.make(kLeft + 1), budget), TooManyServersError);
        EXPECT_EQ(budget.used(), kMaxServersPerImport - kLeft);

        EXPECT_EQ(format.read(format.make(kLeft), budget).size(), kLeft);
        EXPECT_EQ(budget.used(), kMaxServersPerImport);
        EXPECT_THROW(format.read(format.make(1), budget), TooManyServersError);
    }
}

// A text that gives nothing because one entry spoils it counts nothing, so the documents after
// it in the same body still have their share.
TEST(ServerLimit, ATextThatGivesNothingUsesNoBudget) {
    for (const Format& format : kFormats) {
        if (format.broken == nullptr) {
            continue;
        }
        SCOPED_TRACE(format.name);
        ServerBudget budget;
        budget.take(kMaxServersPerImport - 2);
        EXPECT_TRUE(format.read(QString::fromUtf8(format.broken), budget).isEmpty());
        EXPECT_EQ(budget.used(), kMaxServersPerImport - 2);
        EXPECT_EQ(format.read(format.make(2), budget).size(), 2);
    }
}

TEST(ServerLimit, AFreshImportHoldsFiftyThousandServers) {
    const QString links = kFormats[0].make(kMaxServersPerImport);
    EXPECT_EQ(ShareLinkParser::parseLines(links).size(), kMaxServersPerImport);
    EXPECT_THROW(ShareLinkParser::parseLines(links + QStringLiteral("\nvless://u@h.test:1")),
                 TooManyServersError);
    try {
        ShareLinkParser::parseLines(links + QStringLiteral("\nvless://u@h.test:1"));
    } catch (const TooManyServersError& error) {
        EXPECT_STREQ(error.what(), "too many servers: more than 50,000");
    }
}

// One anchored proxy repeated by aliases: a few hundred kilobytes that would make one server per
// line. The count stops the document while it is read.
TEST(ServerLimit, YamlAliasBombFails) {
    const QString bomb = kFormats[2].make(kMaxServersPerImport + 1);
    EXPECT_THROW(ClashParser::parse(bomb), TooManyServersError);
    // Only the entries of the list of proxies count, each alias there once.
    const QString nested = QStringLiteral(
        "proxies:\n  - &p {name: s, type: http, server: h, port: 1}\n  - *p\n  - [*p]\n"
        "other: [*p, *p, {name: t, type: http, server: h, port: 2}]\n");
    ServerBudget budget;
    budget.take(kMaxServersPerImport - 2);
    EXPECT_EQ(ClashParser::parse(nested, budget).size(), 2);
    EXPECT_EQ(budget.used(), kMaxServersPerImport);
}

}  // namespace
}  // namespace orvane
