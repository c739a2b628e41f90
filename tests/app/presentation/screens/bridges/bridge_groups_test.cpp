// Grouping and searching the bridge list, and the test badge, without a window.

#include <gtest/gtest.h>

#include <QStringList>

#include <optional>
#include <vector>

#include "app/presentation/screens/bridges/bridge_groups.h"

namespace orvane {
namespace {

// Runs a fixed list of servers and subscriptions through the catalog, grouping, query and badge
// functions and compares the results with literal expectations. world() supplies the servers, and
// shapes() turns them into a catalog, splits the query, builds the groups and flattens them to
// plain strings and ids, so that one == compares a whole result. The matching, catalog and badge
// tests skip shapes() and call their functions directly. No state passes between tests, because
// the data is built anew on each call.
ServerProfile server(const char* id, const char* name, std::optional<QString> subscribeUrl,
                     const char* protocol = "vless", const char* address = "198.51.100.1",
                     std::optional<QString> transport = std::nullopt,
                     std::optional<QString> remark = std::nullopt) {
    return ServerProfile(ServerProfile::Fields{.id = QString::fromUtf8(id),
                                               .name = QString::fromUtf8(name),
                                               .protocol = QString::fromLatin1(protocol),
                                               .address = QString::fromLatin1(address),
                                               .port = 443,
                                               .transport = std::move(transport),
                                               .remark = std::move(remark),
                                               .subscribeUrl = std::move(subscribeUrl)});
}

// The URL serves as the id too: servers refer to a subscription by its URL, so these tests need no
// separate id.
Subscription subscription(const char* url, const char* name) {
    return Subscription(Subscription::Fields{.id = QString::fromLatin1(url),
                                             .url = QString::fromLatin1(url),
                                             .name = QString::fromUtf8(name)});
}

// shapes() repeats this URL and the next one as literals. They must stay equal, or the servers
// here would count as left over from deleted subscriptions.
const QString kAlpha = QStringLiteral("https://alpha.example/sub");
const QString kBeta = QStringLiteral("https://beta.example/sub");
// Missing on purpose from the subscriptions in shapes(), which makes g1 and g2 orphans.
const QString kGone = QStringLiteral("https://gone.example/list");

// Servers in the order of the server list: subscriptions and hand-added ones interleaved.
std::vector<ServerProfile> world() {
    // The order matters. The catalog test reads entries 1 and 2 by position, and the expected ids
    // inside a group follow this list: a1 comes before a2 although g1 stands between them.
    return {
        server("b1", "🇩🇪 Berlin", kBeta, "trojan", "de.beta.example"),
        server("m1", "Home box", std::nullopt, "vmess", "203.0.113.7"),
        server("a1", "🇳🇱 Amsterdam", kAlpha, "vless", "nl.alpha.example",
               QStringLiteral("WS · TLS")),
        server("g1", "Orphan one", kGone, "ss", "192.0.2.1"),
        server("a2", "🇫🇮 Helsinki", kAlpha, "vless", "fi.alpha.example",
               QStringLiteral("gRPC · REALITY"), QStringLiteral("vless://uuid@fi?sni=secret-sni")),
        server("m2", "Spare", QString(), "hysteria2", "203.0.113.9"),
        server("g2", "Orphan two", kGone, "ss", "192.0.2.2"),
    };
}

// A group reduced to values a test can write down: server ids replace the catalog indexes.
struct Shape {
    QString key;
    QString title;
    QString subtitle;
    QStringList ids;
    friend bool operator==(const Shape&, const Shape&) = default;
    // GoogleTest finds this by argument-dependent lookup and uses it to print a failed comparison
    // as readable text.
    friend void PrintTo(const Shape& s, std::ostream* os) {
        *os << s.key.toStdString() << " | " << s.title.toStdString() << " | "
            << s.subtitle.toStdString() << " | " << s.ids.join(u',').toStdString();
    }
};

std::vector<Shape> shapes(const QString& query, bool russian = false) {
    const AppStrings strings(AppLocale(russian ? u"ru" : u"en"));
    const BridgeCatalog catalog = makeBridgeCatalog(world());
    const std::vector<Subscription> subscriptions = {
        subscription("https://alpha.example/sub", "Alpha"),
        subscription("https://beta.example/sub", "Beta"),
        subscription("https://empty.example/", "Empty")};
    std::vector<Shape> out;
    // A group holds indexes into the catalog, not servers, so they mean something only together
    // with the catalog they were built from.
    for (const BridgeGroup& group :
         buildBridgeGroups(strings, catalog, subscriptions, bridgeQueryPieces(query))) {
        Shape shape{group.key, group.title, group.subtitle, {}};
        for (const int index : group.servers) {
            shape.ids.append(catalog[static_cast<std::size_t>(index)].server.id());
        }
        out.push_back(shape);
    }
    return out;
}

TEST(BridgeGroupsTest, SubscriptionsInTheirOrderThenManualThenServersOfDeletedSubscriptions) {
    const std::vector<Shape> expected = {
        {kAlpha, "Alpha", "2 servers", {"a1", "a2"}},
        {kBeta, "Beta", "1 servers", {"b1"}},
        // A null and an empty subscription URL both mean a server added by hand.
        {QStringLiteral("__manual__"), "Manual", "2 servers", {"m1", "m2"}},
        {kGone, Subscription::nameFromUrl(kGone), "2 servers", {"g1", "g2"}},
    };
    // Alpha leads although b1 is the first server in world(): the subscription list sets the order
    // of the groups. A null query filters nothing.
    EXPECT_EQ(shapes(QString()), expected);
    // The subscription without servers gets no group; the orphans are titled after their URL.
    EXPECT_EQ(Subscription::nameFromUrl(kGone), QStringLiteral("gone.example"));

    // A query of blanks alone yields no pieces and keeps all four groups. The count goes into one
    // fixed phrase without plural forms, hence "1 серверов" here and "1 servers" above.
    const std::vector<Shape> russian = shapes(QStringLiteral("   "), true);
    ASSERT_EQ(russian.size(), 4U);
    EXPECT_EQ(russian[1].subtitle, QStringLiteral("1 серверов"));
    EXPECT_EQ(russian[2].title, QStringLiteral("Ручные"));
}

TEST(BridgeGroupsTest, EveryPieceOfTheQueryMustOccurSomewhere) {
    struct Case {
        const char* query;
        // One inner list for each group expected, in group order. An empty outer list means that
        // no group is left at all, not a group without servers.
        std::vector<QStringList> idsPerGroup;
    };
    const Case cases[] = {
        // Pieces may hit different fields: the name and the protocol.
        {"helsinki VLESS", {{"a2"}}},
        {"helsinki trojan", {}},
        // Runs of white space of any kind split; case does not matter.
        {"  \tAMSTERDAM\u00a0 ws ", {{"a1"}}},
        // The transport label and the address.
        {"reality", {{"a2"}}},
        {"203.0.113", {{"m1", "m2"}}},
        // The remark is searched too.
        {"secret-sni", {{"a2"}}},
        // A group title matches every server of its group, and the group stays open.
        {"alpha", {{"a1", "a2"}}},
        {"beta berlin", {{"b1"}}},
        {"manual", {{"m1", "m2"}}},
        {"gone.example", {{"g1", "g2"}}},
        // A piece never spans two fields: they are joined by a space.
        {"berlintrojan", {}},
        {"nothing-like-this", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        std::vector<QStringList> ids;
        // The queries must be read as UTF-8: the no-break space in one of them takes two bytes,
        // which Latin-1 would turn into two characters.
        for (const Shape& shape : shapes(QString::fromUtf8(c.query))) {
            ids.push_back(shape.ids);
        }
        EXPECT_EQ(ids, c.idsPerGroup);
    }
}

TEST(BridgeGroupsTest, TheSubtitleCountsOnlyTheServersKept) {
    // The piece occurs only in the address of a2. Alpha has two servers, but the subtitle must say
    // 1.
    const std::vector<Shape> found = shapes(QStringLiteral("fi.alpha"));
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found[0].subtitle, QStringLiteral("1 servers"));
}

TEST(BridgeGroupsTest, SingleServerMatchFollowsTheJoinedFields) {
    const ServerProfile s = server("x", "Node", std::nullopt, "vless", "host.example");
    // No pieces means no condition, so any server matches.
    EXPECT_TRUE(bridgeServerMatches(bridgeQueryPieces(u""), QStringLiteral("T"), s));
    EXPECT_TRUE(bridgeServerMatches(bridgeQueryPieces(u"title node"), QStringLiteral("Title"), s));
    // Two of the three pieces are found, in the title and in the name, and the third still rejects
    // the server.
    EXPECT_FALSE(
        bridgeServerMatches(bridgeQueryPieces(u"title node zzz"), QStringLiteral("Title"), s));
    // U+3000, the ideographic space, splits like a plain one. The pieces come back in lower case,
    // and blanks at the ends add no empty piece.
    EXPECT_EQ(bridgeQueryPieces(u"  A  b\u3000C "), (QStringList{"a", "b", "c"}));
}

TEST(BridgeGroupsTest, CatalogShowsTheNameWithoutItsFlagAndTheAddressAfterTheTransport) {
    const BridgeCatalog catalog = makeBridgeCatalog(world());
    // Entry 2 is a1. The flag emoji leaves the name and becomes the two-letter code checked next.
    EXPECT_EQ(catalog[2].displayName, QStringLiteral("Amsterdam"));
    EXPECT_EQ(catalog[2].flagCode, QStringLiteral("NL"));
    EXPECT_EQ(catalog[2].detail, QStringLiteral("VLESS · WS · TLS · nl.alpha.example:443"));
    // "Home box" has no flag, so the code is empty and not some default country.
    EXPECT_EQ(catalog[1].flagCode, QString());
}

TEST(BridgeGroupsTest, TheBadgeColoursFollowTheTime) {
    struct Case {
        // Empty stands for no answer. Zero is a measured time and counts as fast, so the two must
        // not be confused by a plain truth test.
        std::optional<qint64> ms;
        const char* text;
        BridgeResultTone tone;
    };
    // The values sit on both sides of each limit: 99 is fast and 100 medium, 299 is medium and 300
    // slow. A limit belongs to the slower tone.
    const Case cases[] = {
        {0, "0ms", BridgeResultTone::fast},
        {99, "99ms", BridgeResultTone::fast},
        {100, "100ms", BridgeResultTone::medium},
        {299, "299ms", BridgeResultTone::medium},
        {300, "300ms", BridgeResultTone::slow},
        {5999, "5999ms", BridgeResultTone::slow},
        {std::nullopt, "T/O", BridgeResultTone::failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const BridgeResultBadge badge = bridgeResultBadge(c.ms);
        EXPECT_EQ(badge.text, QString::fromLatin1(c.text));
        EXPECT_EQ(badge.tone, c.tone);
    }
}

}  // namespace
}  // namespace orvane
