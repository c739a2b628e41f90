/*
 * Checks the steps that turn a freshly read subscription into its stored form. handOverServerIds
 * lets new servers keep the ids of earlier ones with the same remark, refreshIdentity picks the
 * preset and privacy mode, and mergeSubscriptionRecord combines URL fragment, headers, body and
 * stored record. The small text helpers behind the name rules are checked last. Most merge cases
 * start from storedRecord and sources, whose values differ on purpose so that a result shows where
 * it came from.
 */
#include "app/core/subscription/subscription_refresh.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

ServerProfile fresh(const QString& id, const std::optional<QString>& remark) {
    return ServerProfile({.id = id, .name = id, .protocol = u"vless"_qs, .remark = remark});
}

// The remark is a UTF-8 std::string here, while a new server's remark is a QString. Matching
// therefore has to compare across the two encodings, which is what the surrogate cases exercise.
PreviousServer old(const char* id, const std::optional<std::string>& remark,
                   std::int64_t sortIndex) {
    return {.id = QString::fromLatin1(id), .remark = remark, .sortIndex = sortIndex};
}

TEST(HandOverServerIds, FirstUnusedMatchInDisplayOrder) {
    // Half of a surrogate pair cannot be expressed in UTF-8. The two strings differ in memory but
    // become the same text once converted.
    const QString lone = u"x#"_qs + QChar(0xD800);
    const QString otherLone = u"x#"_qs + QChar(0xDC00);
    struct Case {
        const char* name;
        std::vector<PreviousServer> previous;
        std::vector<std::optional<QString>> remarks;  // new servers n0, n1, ...
        std::vector<const char*> ids;                 // expected
    };
    // In the first case C has no predecessor and keeps n0. The first B takes b1, A takes a1, the
    // second B takes b2, and the third B finds none left and keeps n4. An old id is thus handed
    // out once at most. In the second case x1 and x2 share sort index 1, so their order in the
    // list decides, and x3 with index 5 comes last although it is given first.
    const Case cases[] = {
        {"duplicates of one remark",
         {old("a1", "A", 0), old("b1", "B", 1), old("b2", "B", 2)},
         {u"C"_qs, u"B"_qs, u"A"_qs, u"B"_qs, u"B"_qs},
         {"n0", "b1", "a1", "b2", "n4"}},
        {"by sort index, then in the order given",
         {old("x3", "X", 5), old("x1", "X", 1), old("x2", "X", 1)},
         {u"X"_qs, u"X"_qs, u"X"_qs, u"X"_qs},
         {"x1", "x2", "x3", "n3"}},
        {"no remark takes and lends nothing",
         {old("r1", std::nullopt, 0), old("a1", "A", 1)},
         {std::nullopt, u"A"_qs},
         {"n0", "a1"}},
        // Stored text has no lone surrogates: both were written as U+FFFD, and compare so.
        {"lone surrogates compare in their stored form",
         {old("s1", "x#\xEF\xBF\xBD", 0), old("s2", "x#\xEF\xBF\xBD", 1),
          old("s3", "x#\xEF\xBF\xBD", 2)},
         {lone, otherLone, u"x#\uFFFD"_qs, lone},
         {"s1", "s2", "s3", "n3"}},
        {"case and Unicode form matter",
         {old("a1", "a", 0), old("e1", "\xC3\xA9", 1)},
         {u"A"_qs, u"e\u0301"_qs, u"é"_qs},
         {"n0", "n1", "e1"}},
        {"first import", {}, {u"A"_qs, u"A"_qs}, {"n0", "n1"}},
    };
    const QString url = u"https://sub.example/s"_qs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ServerProfile> servers;
        for (std::size_t i = 0; i < c.remarks.size(); ++i) {
            servers.push_back(fresh(u"n"_qs + QString::number(i), c.remarks[i]));
        }
        const auto out = handOverServerIds(url, servers, c.previous);
        ASSERT_EQ(out.size(), c.ids.size());
        // Only the id may come from an old server. The sort index is the new position, counted
        // from 0, the URL is the one passed in, and remark and name stay those of the new server.
        for (std::size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].id(), QString::fromLatin1(c.ids[i])) << "server " << i;
            EXPECT_EQ(out[i].sortIndex(), std::int64_t(i));
            EXPECT_EQ(out[i].subscribeUrl(), url);
            EXPECT_EQ(out[i].remark(), servers[i].remark());
            EXPECT_EQ(out[i].name(), servers[i].name());
        }
    }
}

TEST(RefreshIdentity, CallersPresetWinsStoredModeWins) {
    const Subscription stored({.id = u"s"_qs,
                               .hwidPrivacyMode = HwidPrivacyMode::random,
                               .deviceParamsPresetId = u"p-stored"_qs});
    struct Case {
        const char* name;
        std::optional<Subscription> stored;
        std::optional<QString> requestedPreset;
        std::optional<QString> preset;
        HwidPrivacyMode mode;
    };
    // The mode passed in is none in all three cases, so random in the result can only come from
    // the stored record. For the preset an empty string is a choice and replaces p-stored, while
    // an absent one keeps it.
    const Case cases[] = {
        {"first import", std::nullopt, u"p"_qs, u"p"_qs, HwidPrivacyMode::none},
        {"refresh", stored, std::nullopt, u"p-stored"_qs, HwidPrivacyMode::random},
        {"refresh with a new preset", stored, u""_qs, u""_qs, HwidPrivacyMode::random},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RefreshIdentity identity =
            refreshIdentity(c.stored, HwidPrivacyMode::none, c.requestedPreset);
        EXPECT_EQ(identity.deviceParamsPresetId, c.preset);
        EXPECT_EQ(identity.mode, c.mode);
    }
}

// A record with every field the merge may keep or replace.
Subscription storedRecord(const QString& name, bool managed = false) {
    // Announcement and Telegram link are left unset, so the merge can also be seen to end with
    // nothing when no source has a value.
    return Subscription({.id = u"id-stored"_qs,
                         .url = u"https://sub.example/s"_qs,
                         .name = name,
                         .serverCount = 9,
                         .expireAt = TimePoint(std::chrono::seconds(100)),
                         .uploadBytes = 1,
                         .downloadBytes = 2,
                         .totalBytes = 3,
                         .serverDescription = u"stored desc"_qs,
                         .supportUrl = u"https://stored.support"_qs,
                         .websiteUrl = u"https://stored.web"_qs,
                         .projectId = u"stored-project"_qs,
                         .orvaneManaged = managed,
                         .updateIntervalHours = 12,
                         .routingLink = u"orvane://routing/off"_qs});
}

SubscriptionRecordSources sources(const QString& url, std::optional<Subscription> stored) {
    // These values differ from storedRecord where both set one: 4 servers against 9, and id-new
    // against id-stored. Headers, forced name and body link start unset, and the tests fill in
    // what they need.
    return {.url = url,
            .stored = std::move(stored),
            .identity = {.deviceParamsPresetId = u"p"_qs, .mode = HwidPrivacyMode::none},
            .serverCount = 4,
            .now = TimePoint(std::chrono::seconds(5000)),
            .newId = u"id-new"_qs};
}

TEST(MergeSubscriptionRecord, NameRules) {
    const QString plain = u"https://sub.example/s?token=1"_qs;
    const QString titled = plain + u"#Fragment%20Title"_qs;
    struct Case {
        const char* name;
        QString url;
        std::optional<Subscription> stored;
        bool managed;
        std::optional<QString> forcedName;
        std::optional<QString> headerTitle;
        QString expected;
    };
    // Taken together the cases rank the sources for an ordinary subscription: fragment title,
    // header title, stored name, then the URL's host. A stored name that looks like a host gives
    // way to the current host, so old.host.name becomes sub.example. For managed subscriptions a
    // forced or stored name comes before both titles. An empty forced name counts as none, which
    // lets the header title through.
    const Case cases[] = {
        {"fragment over header", titled, std::nullopt, false, std::nullopt, u"Header"_qs,
         u"Fragment Title"_qs},
        {"header over stored", plain, storedRecord(u"My subs"_qs), false, std::nullopt,
         u" Header "_qs, u"Header"_qs},
        {"blank header title counts as none", plain, storedRecord(u"My subs"_qs), false,
         std::nullopt, u" "_qs, u"My subs"_qs},
        {"first import without titles", plain, std::nullopt, false, std::nullopt, std::nullopt,
         u"sub.example"_qs},
        {"host-like stored name", plain, storedRecord(u"old.host.name"_qs), false, std::nullopt,
         std::nullopt, u"sub.example"_qs},
        {"forced name of a managed import", titled, std::nullopt, true, u"orvane"_qs, u"Header"_qs,
         u"orvane"_qs},
        {"managed keeps its name", titled, storedRecord(u"orvane"_qs, true), false, std::nullopt,
         u"Header"_qs, u"orvane"_qs},
        {"empty forced name of a new managed import", plain, std::nullopt, true, u""_qs,
         u"Header"_qs, u"Header"_qs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SubscriptionRecordSources s = sources(c.url, c.stored);
        s.orvaneManaged = c.managed;
        s.forcedName = c.forcedName;
        s.meta.title = c.headerTitle;
        EXPECT_EQ(mergeSubscriptionRecord(s).name(), c.expected);
    }
}

TEST(MergeSubscriptionRecord, EachFieldFallsBackOnItsOwn) {
    // The fragment holds a title and then parameters after "?". Its website value decodes to a
    // single blank, which must not hide the header's website, just as the blank projectId below
    // must not erase the stored one.
    SubscriptionRecordSources s =
        sources(u"https://sub.example/s#T?supportUrl=https://frag.support&website=%20"_qs,
                storedRecord(u"My subs"_qs));
    s.meta.websiteUrl = u"https://meta.web"_qs;
    s.meta.supportUrl = u"https://meta.support"_qs;
    s.meta.announce = u"News"_qs;
    s.meta.download = 20;
    s.meta.projectId = u" "_qs;
    s.routingLinkInBody = u"orvane://routing/add/e30="_qs;

    const Subscription merged = mergeSubscriptionRecord(s);
    const Subscription::Fields& f = merged.fields();
    EXPECT_EQ(f.id, u"id-stored"_qs);
    EXPECT_EQ(f.serverCount, 4);
    EXPECT_EQ(f.lastUpdated, s.now);
    EXPECT_EQ(f.hwidPrivacyMode, HwidPrivacyMode::none);
    EXPECT_EQ(f.deviceParamsPresetId, u"p"_qs);
    EXPECT_EQ(f.supportUrl, u"https://frag.support"_qs) << "fragment first";
    EXPECT_EQ(f.websiteUrl, u"https://meta.web"_qs) << "a blank fragment value falls through";
    EXPECT_EQ(f.serverDescription, u"stored desc"_qs) << "then the stored value";
    EXPECT_EQ(f.announce, u"News"_qs);
    EXPECT_EQ(f.telegramUrl, std::nullopt);
    EXPECT_EQ(f.projectId, u"stored-project"_qs);
    // The traffic numbers are merged one by one: the headers gave only a download total, so 20
    // replaces 2 while the stored upload of 1 stays.
    EXPECT_EQ(f.uploadBytes, 1);
    EXPECT_EQ(f.downloadBytes, 20);
    EXPECT_EQ(f.expireAt, TimePoint(std::chrono::seconds(100)));
    EXPECT_EQ(f.updateIntervalHours, 12);
    EXPECT_EQ(f.routingLink, u"orvane://routing/add/e30="_qs) << "the body's over the stored";
    // The sources are added and then removed to show their order: a header link beats the one from
    // the body, and with both gone the stored link returns.
    s.meta.routingLink = u"orvane://routing/onadd/e30="_qs;
    EXPECT_EQ(mergeSubscriptionRecord(s).routingLink(), s.meta.routingLink) << "headers first";
    s.routingLinkInBody.reset();
    s.meta.routingLink.reset();
    EXPECT_EQ(mergeSubscriptionRecord(s).routingLink(), u"orvane://routing/off"_qs);
}

TEST(MergeSubscriptionRecord, ManagedCarriesNoBrandingButItsProject) {
    // Branding is offered by all three sources here: the fragment's support URL, the header's
    // announcement and the stored texts. The request itself does not set orvaneManaged, so the
    // flag has to come from the stored record.
    SubscriptionRecordSources s =
        sources(u"https://sub.example/s#?supportUrl=https://frag.support"_qs,
                storedRecord(u"orvane"_qs, true));
    s.meta.announce = u"News"_qs;
    s.meta.projectId = u"p1"_qs;
    const Subscription merged = mergeSubscriptionRecord(s);
    EXPECT_TRUE(merged.orvaneManaged()) << "once managed, always";
// The field list is a macro that applies this check to each branding field it names, so a field
// added to that list is covered here without a change to the test.
#define ORVANE_EXPECT_NO_BRANDING(field) EXPECT_EQ(merged.field(), std::nullopt) << #field;
    ORVANE_SUBSCRIPTION_BRANDING_FIELDS(ORVANE_EXPECT_NO_BRANDING)
#undef ORVANE_EXPECT_NO_BRANDING
    EXPECT_EQ(merged.projectId(), u"p1"_qs);
}

TEST(SubscriptionRefreshHelpers, PreferNonEmptyAndHostnameLikeNames) {
    // The chosen value comes back trimmed, and a no-break space counts as blank like an ordinary
    // one.
    EXPECT_EQ(preferNonEmpty3(u"  "_qs, std::nullopt, u" c "_qs), u"c"_qs);
    EXPECT_EQ(preferNonEmpty3(std::nullopt, u" b"_qs, u"c"_qs), u"b"_qs);
    EXPECT_EQ(preferNonEmpty3(std::nullopt, u""_qs, u"\u00A0"_qs), std::nullopt);
    // An empty name counts as host-like. Otherwise a name without a dot, with a blank, or with
    // letters outside ASCII is not taken for a host.
    for (const auto& [name, expected] :
         std::vector<std::pair<QString, bool>>{{u""_qs, true},
                                               {u"sub.example.com"_qs, true},
                                               {u"a_b-c.d9"_qs, true},
                                               {u"localhost"_qs, false},
                                               {u"my sub.com"_qs, false},
                                               {u"пример.рф"_qs, false}}) {
        EXPECT_EQ(looksLikeHostname(name), expected) << name.toStdString();
    }
}

}  // namespace
}  // namespace orvane
