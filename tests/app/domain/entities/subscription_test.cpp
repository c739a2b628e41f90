#include "app/domain/entities/subscription.h"

#include "app/core/utils/errors.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using std::chrono::microseconds;

Json parse(const std::string& text) {
    return parseUntrustedJson(text);
}

TimePoint at(std::int64_t us) {
    return TimePoint(microseconds(us));
}

Subscription fullSubscription() {
    return Subscription({.id = "sub-1",
                         .url = "https://provider.example/s/abc",
                         .name = QStringLiteral("Провайдер"),
                         .serverCount = 12,
                         .lastUpdated = at(1'700'000'000'123'000),
                         .expireAt = at(-86'400'000'000),
                         .uploadBytes = 1,
                         .downloadBytes = 0,
                         .totalBytes = 107'374'182'400,
                         .serverDescription = QStringLiteral("desc"),
                         .supportUrl = QStringLiteral("https://t.me/support"),
                         .websiteUrl = QStringLiteral("https://provider.example"),
                         .telegramUrl = QStringLiteral("https://t.me/provider"),
                         .announce = QStringLiteral("Maintenance"),
                         .announceUrl = QStringLiteral("https://provider.example/news"),
                         .bannerImageUrl = QStringLiteral("https://provider.example/b.png"),
                         .iconImageUrl = QStringLiteral("https://provider.example/i.png"),
                         .projectId = QStringLiteral("proj"),
                         .hwidPrivacyMode = HwidPrivacyMode::none,
                         .deviceParamsPresetId = QStringLiteral("preset-1"),
                         .orvaneManaged = true,
                         .updateIntervalHours = 6,
                         .routingLink = QStringLiteral("orvane://routing/abc")});
}

TEST(SubscriptionTest, AbsentAndNullGiveTheDefaults) {
    static const char* const kKeys[] = {"id",
                                        "url",
                                        "name",
                                        "serverCount",
                                        "lastUpdated",
                                        "expireAt",
                                        "uploadBytes",
                                        "downloadBytes",
                                        "totalBytes",
                                        "serverDescription",
                                        "supportUrl",
                                        "websiteUrl",
                                        "telegramUrl",
                                        "announce",
                                        "announceUrl",
                                        "bannerImageUrl",
                                        "iconImageUrl",
                                        "projectId",
                                        "hwidPrivacyMode",
                                        "deviceParamsPresetId",
                                        "orvaneManaged",
                                        "updateIntervalHours",
                                        "routingLink"};
    Json allNull = Json::object();
    for (const char* key : kKeys) {
        allNull[key] = nullptr;
    }
    static const QRegularExpression uuid(
        "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    for (const Json& map : {Json::object(), allNull}) {
        SCOPED_TRACE(toCompactJson(map));
        const Subscription read = Subscription::fromMap(map);
        EXPECT_TRUE(uuid.match(read.id()).hasMatch());
        EXPECT_NE(Subscription::fromMap(map).id(), read.id()) << "a new id at every read";
        Subscription::Fields expected{.id = read.id(), .url = "", .name = "Unknown"};
        EXPECT_EQ(read.fields(), expected);
        EXPECT_EQ(read.hwidPrivacyMode(), HwidPrivacyMode::real);
        EXPECT_FALSE(read.orvaneManaged());
    }
}

TEST(SubscriptionTest, StoredMapHasThe23KeysInOrder) {
    EXPECT_EQ(toCompactJson(fullSubscription().toMap()),
              R"({"id":"sub-1","url":"https://provider.example/s/abc","name":"Провайдер",)"
              R"("serverCount":12,"lastUpdated":1700000000123,"expireAt":-86400000,)"
              R"("uploadBytes":1,"downloadBytes":0,"totalBytes":107374182400,)"
              R"("serverDescription":"desc","supportUrl":"https://t.me/support",)"
              R"("websiteUrl":"https://provider.example","telegramUrl":"https://t.me/provider",)"
              R"("announce":"Maintenance","announceUrl":"https://provider.example/news",)"
              R"("bannerImageUrl":"https://provider.example/b.png",)"
              R"("iconImageUrl":"https://provider.example/i.png","projectId":"proj",)"
              R"("hwidPrivacyMode":"none","deviceParamsPresetId":"preset-1","orvaneManaged":true,)"
              R"("updateIntervalHours":6,"routingLink":"orvane://routing/abc"})");

    const Subscription bare({.id = "b", .url = "u", .name = "n"});
    EXPECT_EQ(toCompactJson(bare.toMap()),
              R"({"id":"b","url":"u","name":"n","serverCount":0,"lastUpdated":null,)"
              R"("expireAt":null,"uploadBytes":null,"downloadBytes":null,"totalBytes":null,)"
              R"("serverDescription":null,"supportUrl":null,"websiteUrl":null,)"
              R"("telegramUrl":null,"announce":null,"announceUrl":null,"bannerImageUrl":null,)"
              R"("iconImageUrl":null,"projectId":null,"hwidPrivacyMode":"real",)"
              R"("deviceParamsPresetId":null,"orvaneManaged":false,"updateIntervalHours":null,)"
              R"("routingLink":null})");
}

TEST(SubscriptionTest, RoundTripKeepsEveryFieldToTheMillisecond) {
    const Subscription original = fullSubscription();
    EXPECT_EQ(Subscription::fromMap(original.toMap()), original);
    EXPECT_EQ(Subscription::fromMap(parse(toCompactJson(original.toMap()))), original);

    // Microseconds are floored away, before the epoch too.
    const std::pair<std::int64_t, std::int64_t> times[] = {{1'999, 1},   {-1, -1},     {-1'000, -1},
                                                           {-1'001, -2}, {-1'999, -2}, {0, 0}};
    for (const auto& [us, ms] : times) {
        SCOPED_TRACE(us);
        const Subscription withTime({.id = "t", .lastUpdated = at(us), .expireAt = at(us)});
        const Json map = withTime.toMap();
        EXPECT_EQ(map["lastUpdated"], Json(ms));
        EXPECT_EQ(map["expireAt"], Json(ms));
        EXPECT_EQ(Subscription::fromMap(map).lastUpdated(), at(ms * 1000));
    }
}

TEST(SubscriptionTest, StoredTimes) {
    // 0 is the epoch, not "none".
    EXPECT_EQ(Subscription::fromMap(parse(R"({"lastUpdated":0})")).lastUpdated(), at(0));
    EXPECT_EQ(Subscription::fromMap(parse(R"({"expireAt":8640000000000000})")).expireAt(),
              at(8'640'000'000'000'000'000));
    EXPECT_EQ(Subscription::fromMap(parse(R"({"expireAt":-8640000000000000})")).expireAt(),
              at(-8'640'000'000'000'000'000));
    for (const char* text :
         {R"({"lastUpdated":8640000000000001})", R"({"expireAt":-8640000000000001})",
          R"({"expireAt":9223372036854775807})"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(Subscription::fromMap(parse(text)), RangeError);
    }
    for (const char* text :
         {R"({"lastUpdated":"1700000000000"})", R"({"expireAt":1.5})", R"({"lastUpdated":true})"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(Subscription::fromMap(parse(text)), TypeError);
    }
}

TEST(SubscriptionTest, AValueOfAnotherKindFailsTheRead) {
    for (const char* text : {R"({"id":5})",
                             R"({"url":null,"name":3})",
                             R"({"url":["x"]})",
                             R"({"serverCount":"3"})",
                             R"({"serverCount":3.0})",
                             R"({"uploadBytes":"1"})",
                             R"({"downloadBytes":false})",
                             R"({"totalBytes":{}})",
                             R"({"serverDescription":1})",
                             R"({"supportUrl":1})",
                             R"({"websiteUrl":1})",
                             R"({"telegramUrl":1})",
                             R"({"announce":1})",
                             R"({"announceUrl":1})",
                             R"({"bannerImageUrl":1})",
                             R"({"iconImageUrl":1})",
                             R"({"projectId":1})",
                             R"({"hwidPrivacyMode":1})",
                             R"({"deviceParamsPresetId":1})",
                             R"({"orvaneManaged":"true"})",
                             R"({"orvaneManaged":1})",
                             R"({"updateIntervalHours":"6"})",
                             R"({"routingLink":1})",
                             "[]"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(Subscription::fromMap(parse(text)), TypeError);
    }
}

TEST(SubscriptionTest, ModeIsReadByExactName) {
    const std::pair<const char*, HwidPrivacyMode> cases[] = {
        {R"({"hwidPrivacyMode":"random"})", HwidPrivacyMode::random},
        {R"({"hwidPrivacyMode":"none"})", HwidPrivacyMode::none},
        {R"({"hwidPrivacyMode":"Real"})", HwidPrivacyMode::real},
        {R"({"hwidPrivacyMode":"None"})", HwidPrivacyMode::real},
        {R"({"hwidPrivacyMode":"anything"})", HwidPrivacyMode::real},
    };
    for (const auto& [text, mode] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Subscription::fromMap(parse(text)).hwidPrivacyMode(), mode);
    }
}

TEST(SubscriptionTest, CopyWithReplacesOnlyWhatIsGiven) {
    const Subscription original = fullSubscription();
    EXPECT_EQ(original.copyWith({}), original);

    const Subscription renamed = original.copyWith({.name = QStringLiteral("Mine")});
    Subscription::Fields expected = original.fields();
    expected.name = "Mine";
    EXPECT_EQ(renamed.fields(), expected);

    const Subscription moded = original.copyWith(
        {.hwidPrivacyMode = HwidPrivacyMode::random, .deviceParamsPresetId = QStringLiteral("p2")});
    EXPECT_EQ(moded.hwidPrivacyMode(), HwidPrivacyMode::random);
    EXPECT_EQ(moded.deviceParamsPresetId(), QStringLiteral("p2"));
    EXPECT_EQ(moded.name(), original.name());

    // Clearing wins over a preset given at the same time.
    const Subscription cleared = original.copyWith(
        {.deviceParamsPresetId = QStringLiteral("p3"), .clearDeviceParamsPresetId = true});
    EXPECT_EQ(cleared.deviceParamsPresetId(), std::nullopt);
    expected = original.fields();
    expected.deviceParamsPresetId.reset();
    EXPECT_EQ(cleared.fields(), expected);
}

TEST(SubscriptionTest, NameFromUrl) {
    const std::pair<const char*, const char*> cases[] = {
        {"happ://add/https://x.example", "Happ"},
        {"HaPp://anything", "Happ"},
        {"happ:opaque", "Happ"},
        {"https://Sub.Example.COM:8443/path?q=1#f", "sub.example.com"},
        {"http://user:pass@host.example/", "host.example"},
        {"https://[2001:DB8::1]:443/x", "2001:db8::1"},  // the host without its brackets
        {"https://sub.example", "sub.example"},
        {"example.com/sub", "example.com/sub"},  // no scheme, no host
        {"mailto:someone@example.com", "mailto:someone@example.com"},
        {"file:///etc/hosts", "file:///etc/hosts"},
        {"", ""},
        {"https://host:port/", "https://host:port/"},  // not a URL
        {"https://[::1/", "https://[::1/"},
        {"https://host/%zz", "https://host/%zz"},
        {"https://ex%41mple.com/", "example.com"},
    };
    for (const auto& [url, name] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(Subscription::nameFromUrl(QString::fromUtf8(url)), QString::fromUtf8(name));
    }
}

}  // namespace
}  // namespace orvane
