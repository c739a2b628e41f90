// The rules by which the Home tab groups, names, counts and orders servers.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "app/l10n/app_strings.h"
#include "app/presentation/screens/home/home_server_groups_model.h"

namespace orvane {
namespace {

// The id doubles as the name. Leaving out the URL gives an unset one, while QString() gives a set
// but empty one, and the tests need both forms.
ServerProfile server(const QString& id, std::optional<QString> url = std::nullopt) {
    return ServerProfile(ServerProfile::Fields{
        .id = id, .name = id, .protocol = QStringLiteral("vless"), .subscribeUrl = std::move(url)});
}

Subscription subscription(const QString& url, const QString& name) {
    return Subscription(Subscription::Fields{.id = url, .url = url, .name = name});
}

// Turns positions back into ids so that an expectation reads as server names. The positions must
// come from the same list, because they are plain indexes into it.
QStringList ids(const ServerList& list, const ServerPositions& positions) {
    QStringList out;
    for (const std::size_t i : positions) {
        out.append(list[i].id());
    }
    return out;
}

const QString kA = QStringLiteral("https://a.example/sub");
const QString kB = QStringLiteral("https://b.example/sub");

TEST(ManualServerTest, NoUrlAndAnEmptyOneBothMeanAddedByHand) {
    EXPECT_TRUE(isManualServer(server("m1")));
    EXPECT_TRUE(isManualServer(server("m2", QString())));
    EXPECT_FALSE(isManualServer(server("s", kA)));
    // An empty URL must become a null key, not an empty one. Otherwise servers added by hand could
    // end up in two groups.
    EXPECT_EQ(serverGroupKey(server("m2", QString())), std::nullopt);
    EXPECT_EQ(serverGroupKey(server("s", kA)), kA);
}

TEST(HomeServerGroupsModelTest, GroupsFollowTheFirstOccurrenceOfTheirKey) {
    // Manual servers with no URL and with an empty one share one group, placed where the first
    // of them stands.
    const ServerList list = {server("b1", kB),        server("m1"),
                             server("a1", kA),        server("b2", kB),
                             server("m2", QString()), server("a2", kA)};
    // The keys first appear at positions 0 (b1), 1 (m1) and 2 (a1), which sets the group order.
    // The servers are interleaved to show that a later member joins the existing group and keeps
    // its list order inside it.
    const std::vector<HomeServerGroup> groups = groupServersByKey(list);
    ASSERT_EQ(groups.size(), 3U);
    EXPECT_EQ(groups[0].key, kB);
    EXPECT_EQ(ids(list, groups[0].members), QStringList({"b1", "b2"}));
    EXPECT_EQ(groups[1].key, std::nullopt);
    EXPECT_EQ(ids(list, groups[1].members), QStringList({"m1", "m2"}));
    EXPECT_EQ(groups[2].key, kA);
    EXPECT_EQ(ids(list, groups[2].members), QStringList({"a1", "a2"}));
    // No servers means no groups at all, not an empty manual group.
    EXPECT_TRUE(groupServersByKey({}).empty());
}

TEST(HomeServerGroupsModelTest, NamesComeFromTheSubscriptionOrTheUrl) {
    // The first URL appears twice under different names and the second has an empty name, so
    // picking the match and falling back to the URL are both exercised.
    const SubscriptionList subscriptions = {subscription(kA, QStringLiteral("Fast VPN")),
                                            subscription(kB, QString()),
                                            subscription(kA, QStringLiteral("Second copy"))};
    struct Case {
        std::optional<QString> key;
        const char* en;
        const char* ru;
    };
    // Only the manual group has a translated name. In the last row the host also comes out in
    // lower case, C.example becoming c.example.
    const Case cases[] = {
        {std::nullopt, "Manual", "Вручную"},
        {kA, "Fast VPN", "Fast VPN"},    // the first subscription with the URL counts
        {kB, "b.example", "b.example"},  // no name: made from the URL
        {QStringLiteral("https://C.example/x"), "c.example", "c.example"},  // no subscription
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.en);
        // The result is null for the manual key, as checked after the loop, so groupDisplayName
        // has to accept a null subscription.
        const Subscription* found = subscriptionForGroup(c.key, subscriptions);
        EXPECT_EQ(groupDisplayName(c.key, found, AppStrings(AppLocale(u"en"))),
                  QString::fromUtf8(c.en));
        EXPECT_EQ(groupDisplayName(c.key, found, AppStrings(AppLocale(u"ru"))),
                  QString::fromUtf8(c.ru));
    }
    EXPECT_EQ(subscriptionForGroup(std::nullopt, subscriptions), nullptr);
}

class LatencyOrderTest : public testing::Test {
  protected:
    // Latencies of servers s0..s6 in list order; none = not measured.
    const ServerList list_ = {server("s0"), server("s1"), server("s2"), server("s3"),
                              server("s4"), server("s5"), server("s6")};
    // Three states are kept apart: a missing entry (s1) is unmeasured, -1 is a failed test, and 0
    // is a real latency. There are two ties, s3 with s4 at 40 and s0 with s5 at -1.
    const PingResults results_ = {{"s0", -1}, {"s2", 120}, {"s3", 40},
                                  {"s4", 40}, {"s5", -1},  {"s6", 0}};
    const ServerPositions all_ = {0, 1, 2, 3, 4, 5, 6};
};

TEST_F(LatencyOrderTest, PingOrderPutsMeasuredThenFailedThenUnmeasured) {
    // The latencies run 0, 40, 40, 120, then come the failures s0 and s5, then s1. Tied servers
    // keep their list order, so a sort that may swap equal entries would break this.
    EXPECT_EQ(ids(list_, sortServersForDisplay(list_, all_, results_, ServerSortMode::ping)),
              QStringList({"s6", "s3", "s4", "s2", "s0", "s5", "s1"}));
    EXPECT_EQ(ids(list_, sortServersForDisplay(list_, all_, results_, ServerSortMode::original)),
              QStringList({"s0", "s1", "s2", "s3", "s4", "s5", "s6"}));
}

TEST_F(LatencyOrderTest, TheFastestIsTheFirstOfTheSmallestInDisplayOrder) {
    EXPECT_EQ(fastestServer(list_, all_, results_), 6U);  // 0 ms counts as a latency
    // The failed s0 holds the smallest number, -1, and still must not win over a real latency.
    const PingResults ties = {{"s1", 40}, {"s3", 40}, {"s0", -1}};
    EXPECT_EQ(fastestServer(list_, all_, ties), 1U);
    // The order of the positions passed in breaks the tie, so s3 wins here. The result is a
    // position in the server list (3), not an index into the positions given (0).
    EXPECT_EQ(fastestServer(list_, {3, 1}, ties), 3U);
    EXPECT_EQ(fastestServer(list_, all_, {{"s0", -1}, {"s5", -1}}), std::nullopt);
    EXPECT_EQ(fastestServer(list_, all_, {}), std::nullopt);
}

TEST_F(LatencyOrderTest, CountsSeeEveryEntryAndOnlyLatenciesAsResponses) {
    // Of seven servers, s1 has no entry, which leaves six tested. Two of those are -1, so four
    // responded, the 0 ms one included.
    EXPECT_EQ(countGroupLatency(list_, all_, results_), (GroupLatencyCounts{6, 4}));
    EXPECT_EQ(countGroupLatency(list_, {0, 1}, results_), (GroupLatencyCounts{1, 0}));
    // A result for a server outside the group adds nothing to either count.
    EXPECT_EQ(countGroupLatency(list_, all_, {{"other", 5}}), (GroupLatencyCounts{0, 0}));
}

TEST(HomeServerGroupsModelTest, LatencyTextAndToneAtTheirBoundaries) {
    struct Case {
        std::optional<qint64> entry;
        const char* text;
        LatencyTone tone;
    };
    // Each tone is checked on both sides of its limits: 99 is still good and 100 a warning, 299 is
    // still a warning and 300 bad. A failure is muted like a missing result, and only the text
    // tells them apart.
    const Case cases[] = {
        {std::nullopt, "–", LatencyTone::muted}, {-1, "T/O", LatencyTone::muted},
        {0, "0ms", LatencyTone::good},           {99, "99ms", LatencyTone::good},
        {100, "100ms", LatencyTone::warning},    {299, "299ms", LatencyTone::warning},
        {300, "300ms", LatencyTone::bad},        {5000, "5000ms", LatencyTone::bad},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(latencyText(c.entry), QString::fromUtf8(c.text));
        EXPECT_EQ(latencyTone(c.entry), c.tone);
    }
}

TEST(HomeServerGroupsModelTest, TheStatusLineShowsProgressWhileTestingAndTheOutcomeAfter) {
    const AppStrings en(AppLocale(u"en"));
    const AppStrings ru(AppLocale(u"ru"));

    // With no entries and no test running there is nothing to report, so the line stays hidden.
    const GroupPingStatus idle = groupPingStatus({0, 0}, 10, false, en);
    EXPECT_FALSE(idle.visible);

    // The counts are four tested and three responded. The finished text sets the responses against
    // the whole group of 10, not against the four tested.
    const GroupPingStatus done = groupPingStatus({4, 3}, 10, false, en);
    EXPECT_TRUE(done.visible);
    EXPECT_FALSE(done.running);
    EXPECT_TRUE(done.good);
    EXPECT_EQ(done.text, QStringLiteral("3 of 10 responded"));
    EXPECT_EQ(groupPingStatus({4, 3}, 10, false, ru).text, QStringLiteral("3 из 10 ответили"));
    EXPECT_FALSE(groupPingStatus({4, 0}, 10, false, en).good);

    const GroupPingStatus running = groupPingStatus({4, 3}, 10, true, en);
    EXPECT_TRUE(running.visible);
    EXPECT_TRUE(running.running);
    // Progress follows the servers tested, 4 / 10, whether or not they responded.
    EXPECT_DOUBLE_EQ(running.progress, 0.4);
    EXPECT_EQ(running.text, QStringLiteral("4/10 · 3 ok"));
    // An empty group must give 0 and not a division by zero.
    EXPECT_EQ(groupPingStatus({0, 0}, 0, true, en).progress, 0.0);
    // The bar stays within its track.
    EXPECT_EQ(groupPingStatus({12, 3}, 10, true, en).progress, 1.0);
}

}  // namespace
}  // namespace orvane
