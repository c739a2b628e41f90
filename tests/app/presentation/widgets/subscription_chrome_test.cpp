// What the subscription group header shows, worked out from a subscription and the clock: the
// relative time, the traffic amounts and bar, the expiry colour and date, the link chips, and
// what a product-managed subscription keeps.

#include <gtest/gtest.h>

#include <QByteArray>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "app/presentation/widgets/subscription_chrome.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

// Both languages run against the same inputs, so a difference in the results can only come from
// the strings.
const AppStrings kEn(AppLocale(u"en"));
const AppStrings kRu(AppLocale(u"ru"));
// 2026-03-01 12:00:00 UTC.
const TimePoint kNow{std::chrono::seconds(1772366400)};

// The largest whole unit wins and the rest is dropped: 59 min 59 s gives 59m, and 23 h 59 min
// gives 23h. Days are the last unit, so 400 days and 23 hours stay "400d" and never turn into
// months or years.
TEST(SubscriptionRelativeTimeTest, CountsWholeUnitsTowardZero) {
    struct Case {
        // How long before kNow the update happened; nullopt means there was no update at all,
        // which reads "never" and not "just now".
        std::optional<std::chrono::microseconds> ago;
        const char* english;
        const char* russian;
    };
    const Case cases[] = {
        {std::nullopt, "never", "никогда"},
        {-5min, "just now", "только что"},  // a time in the future
        {0s, "just now", "только что"},
        {59s + 999999us, "just now", "только что"},
        {60s, "1m ago", "1 мин. назад"},
        {59min + 59s, "59m ago", "59 мин. назад"},
        {60min, "1h ago", "1 ч. назад"},
        {23h + 59min, "23h ago", "23 ч. назад"},
        {24h, "1d ago", "1 д. назад"},
        {24h * 400 + 23h, "400d ago", "400 д. назад"},
    };
    for (const Case& c : cases) {
        // The age is subtracted from kNow, so the -5min case yields a time five minutes ahead of
        // the clock.
        const std::optional<TimePoint> time =
            c.ago ? std::optional<TimePoint>(kNow - *c.ago) : std::nullopt;
        SCOPED_TRACE(c.english);
        EXPECT_EQ(subscriptionRelativeTime(time, kNow, kEn), QString::fromUtf8(c.english));
        EXPECT_EQ(subscriptionRelativeTime(time, kNow, kRu), QString::fromUtf8(c.russian));
    }
}

TEST(SubscriptionTrafficTest, AmountsUsePowersOfTwo) {
    struct Case {
        double bytes;
        const char* text;
    };
    // 524287 bytes is just under half of 1048576 and rounds down to 0 MB; 524288 is exactly half
    // and rounds up to 1 MB. GB is the largest unit, so 1099511627776 bytes shows as 1024.0 GB.
    const Case cases[] = {
        {0, "0 MB"},
        {524287, "0 MB"},
        {524288, "1 MB"},  // rounded, not cut
        {1073741823, "1024 MB"},
        {1073741824, "1.0 GB"},
        {1.5 * 1073741824, "1.5 GB"},
        {1099511627776.0, "1024.0 GB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatTrafficAmount(c.bytes), QString::fromLatin1(c.text));
    }
}

// Sets just the traffic fields. nullopt leaves a count unset, which differs from zero: with both
// counts unset there is no row, with zeros there is one.
Subscription withTraffic(std::optional<std::int64_t> up, std::optional<std::int64_t> down,
                         std::optional<std::int64_t> total) {
    return Subscription(Subscription::Fields{
        .id = "s", .uploadBytes = up, .downloadBytes = down, .totalBytes = total});
}

TEST(SubscriptionDataUsageTest, RowBarAndColourFollowTheTotal) {
    constexpr std::int64_t kGiB = 1073741824;
    // Only a total: no row at all.
    EXPECT_FALSE(subscriptionDataUsage(withTraffic(std::nullopt, std::nullopt, 10 * kGiB), kEn));

    // No usable total: "Used: <amount>", no bar.
    for (const auto total : {std::optional<std::int64_t>(), std::optional<std::int64_t>(0),
                             std::optional<std::int64_t>(-1)}) {
        // Only the upload is known here; the unset download adds nothing, so the sum is 1 GiB. A
        // missing, zero or negative total must not be divided by, hence no ratio and no percent
        // text.
        const auto usage = subscriptionDataUsage(withTraffic(kGiB, std::nullopt, total), kEn);
        ASSERT_TRUE(usage);
        EXPECT_FALSE(usage->hasTotal);
        EXPECT_EQ(usage->usedText, QStringLiteral("Used: 1.0 GB"));
        EXPECT_EQ(usage->percentText, QString());
    }
    // The mirror case, with only a download: 5 * 1048576 bytes is 5 MB. The label is translated
    // but the unit stays in Latin letters.
    const auto russian = subscriptionDataUsage(withTraffic(std::nullopt, 5 * 1048576, 0), kRu);
    ASSERT_TRUE(russian);
    EXPECT_EQ(russian->usedText, QStringLiteral("Использовано: 5 MB"));

    struct Case {
        std::int64_t up;
        std::int64_t down;
        std::int64_t total;
        const char* used;
        const char* percent;
        double ratio;
        bool nearLimit;
    };
    // The ratio is (up + down) / total: 40 + 45 of 100 GiB gives 0.85, which does not yet count as
    // near the limit, while 43 + 43 gives 0.86, which does. The limit itself is thus on the calm
    // side.
    const Case cases[] = {
        {0, 0, 100 * kGiB, "0 MB / 100.0 GB", "0.0%", 0.0, false},
        {40 * kGiB, 45 * kGiB, 100 * kGiB, "85.0 GB / 100.0 GB", "85.0%", 0.85, false},
        {43 * kGiB, 43 * kGiB, 100 * kGiB, "86.0 GB / 100.0 GB", "86.0%", 0.86, true},
        // More than the total: the bar stops full.
        {150 * kGiB, 0, 100 * kGiB, "150.0 GB / 100.0 GB", "100.0%", 1.0, true},
        // Provider numbers near the int64 limit do not overflow the sum.
        {INT64_MAX, INT64_MAX, kGiB, nullptr, "100.0%", 1.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        const auto usage = subscriptionDataUsage(withTraffic(c.up, c.down, c.total), kEn);
        ASSERT_TRUE(usage);
        EXPECT_TRUE(usage->hasTotal);
        // The row with two INT64_MAX counts has no expected text, since it is there for the sum:
        // adding the two as int64 would overflow, and a negative result would show an empty bar
        // instead of a full one.
        if (c.used != nullptr) {
            EXPECT_EQ(usage->usedText, QString::fromLatin1(c.used));
        }
        // The percent is capped together with the bar: 150 GiB of 100 GiB reads "100.0%", although
        // the used text still gives the real 150.0 GB.
        EXPECT_EQ(usage->percentText, QString::fromLatin1(c.percent));
        EXPECT_DOUBLE_EQ(usage->ratio, c.ratio);
        EXPECT_EQ(usage->nearLimit, c.nearLimit);
    }
}

// The colour follows the whole days left: 31 is green, 30 down to 8 amber, 7 and below red. Hours
// do not count, so 30 days and 23 hours is still 30 and already amber.
TEST(SubscriptionExpiryTest, DaysColourAndText) {
    const QColor green(0x10, 0xB9, 0x81);
    const QColor amber(0xF5, 0x9E, 0x0B);
    const QColor red(0xEF, 0x44, 0x44);
    struct Case {
        std::chrono::microseconds ahead;
        // Cut toward zero, so one hour ahead and one hour past both give 0. That is why expiry is
        // a flag of its own and cannot be read from the day count.
        std::int64_t days;
        QColor color;
        bool expired;
    };
    const Case cases[] = {
        {24h * 31 + 1h, 31, green, false},
        {24h * 30 + 23h, 30, amber, false},
        {24h * 8, 8, amber, false},
        {24h * 7 + 23h, 7, red, false},
        {1h, 0, red, false},
        {-1h, 0, red, true},
        {-(24h * 3), -3, red, true},
    };
    for (const Case& c : cases) {
        // The trace names the failing case by its offset from kNow in microseconds.
        SCOPED_TRACE(c.ahead.count());
        const SubscriptionExpiry expiry = subscriptionExpiry(kNow + c.ahead, kNow, kEn);
        EXPECT_EQ(expiry.days, c.days);
        EXPECT_EQ(expiry.color, c.color);
        EXPECT_EQ(expiry.expired, c.expired);
        if (c.expired) {
            EXPECT_EQ(expiry.text, QStringLiteral("Expired"));
            EXPECT_EQ(subscriptionExpiry(kNow + c.ahead, kNow, kRu).text,
                      QStringLiteral("Истекла"));
        } else {
            // Only the start is compared, because the date after it depends on the local zone of
            // the machine running the test.
            EXPECT_TRUE(expiry.text.startsWith(QStringLiteral("Active until ")));
        }
    }
}

// Runs the body with the process's local time zone set to `zone`, then puts the old one back.
class LocalZone {
  public:
    // Saves the old value first, since the body overwrites it; the members are initialised before
    // the body runs. TZ belongs to the whole process, so nothing else may read local time in
    // parallel while an object of this class lives.
    explicit LocalZone(const char* zone)
        : old_(qgetenv("TZ")), hadOld_(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", zone);
        // The C library keeps its own copy of the zone and may not look at TZ again until tzset()
        // is called.
        tzset();
    }
    ~LocalZone() {
        // An unset TZ means the system's default zone and an empty one does not, so a variable
        // that was absent has to be removed and not set to an empty string.
        if (hadOld_) {
            qputenv("TZ", old_);
        } else {
            qunsetenv("TZ");
        }
        // Without this second call the C library could go on using the test's zone after the
        // variable is back.
        tzset();
    }

  private:
    QByteArray old_;
    bool hadOld_;
};

TEST(SubscriptionExpiryTest, TheShortDateIsTheLocalDay) {
    // 2026-03-06 12:30 UTC is already the 7th east of UTC+11:30 and still the 6th west of UTC-12.
    const TimePoint instant{std::chrono::seconds(1772800200)};
    {
        // 12:30 UTC plus 14 hours is 02:30 on the 7th. The enclosing block ends the override
        // before the next zone is set.
        const LocalZone zone("Pacific/Kiritimati");  // UTC+14
        EXPECT_EQ(formatShortLocalDate(instant, kEn), QStringLiteral("7 Mar 2026"));
        EXPECT_EQ(formatShortLocalDate(instant, kRu), QStringLiteral("7 мар 2026"));
        // The expiry text must use the same local day as the short date, not the UTC day.
        EXPECT_EQ(subscriptionExpiry(instant, kNow, kEn).text,
                  QStringLiteral("Active until 7 Mar 2026"));
        EXPECT_EQ(subscriptionExpiry(instant, kNow, kRu).text,
                  QStringLiteral("Активна до 7 мар 2026"));
    }
    {
        // The same instant minus 11 hours is 01:30 on the 6th, so the two zones are a calendar day
        // apart.
        const LocalZone zone("Pacific/Pago_Pago");  // UTC-11
        EXPECT_EQ(formatShortLocalDate(instant, kEn), QStringLiteral("6 Mar 2026"));
    }
    // No leading zero, the month's abbreviation, the whole year.
    const LocalZone zone("UTC");
    // Midnight UTC is the very start of the day: in a zone west of UTC it would still be the 30th,
    // so the test pins the zone before formatting.
    const TimePoint december{std::chrono::seconds(1798675200)};  // 2026-12-31 00:00 UTC
    EXPECT_EQ(formatShortLocalDate(december, kEn), QStringLiteral("31 Dec 2026"));
    EXPECT_EQ(formatShortLocalDate(december, kRu), QStringLiteral("31 дек 2026"));
}

// The arguments come in the order website, support, telegram, and the chips keep that order.
TEST(SubscriptionLinkChipsTest, OneChipPerUsableUrlInTheFixedOrder) {
    const auto chips =
        subscriptionLinkChips(QStringLiteral("tg://resolve?domain=x"), QStringLiteral("   "),
                              QStringLiteral(" https://t.me/x "));
    // The support text is only spaces and gets no chip, so telegram moves up to index 1; a chip's
    // position does not tell its kind.
    ASSERT_EQ(chips.size(), 2U);
    EXPECT_EQ(chips[0].kind, QStringLiteral("website"));
    EXPECT_EQ(chips[0].label, QStringLiteral("Website"));
    // A messenger's own scheme is kept as given.
    EXPECT_EQ(chips[0].url, QStringLiteral("tg://resolve?domain=x"));
    EXPECT_EQ(chips[1].kind, QStringLiteral("telegram"));
    EXPECT_EQ(chips[1].label, QStringLiteral("Telegram"));
    // Spaces are ignored when deciding whether a link is blank, but the chip carries the text as
    // given. launchSubscriptionLink() trims it when the link is opened.
    EXPECT_EQ(chips[1].url, QStringLiteral(" https://t.me/x "));

    // Any text that is not blank makes a chip, even a single letter; whether it can be opened is
    // decided only when it is pressed.
    const auto all =
        subscriptionLinkChips(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"));
    ASSERT_EQ(all.size(), 3U);
    EXPECT_EQ(all[1].label, QStringLiteral("Support"));
    // An absent value, an empty string and a lone tab all count as no link.
    EXPECT_TRUE(subscriptionLinkChips(std::nullopt, QString(), QStringLiteral("\t")).empty());
}

// Fills most branding fields, some padded with spaces and some made of spaces alone, to show
// trimming and absence. The flag is the only difference between the two variants, so whatever a
// managed header lacks was dropped because of it.
Subscription branded(bool managed) {
    return Subscription(
        Subscription::Fields{.id = "s",
                             .url = "https://provider.example/sub",
                             .name = "Provider",
                             .lastUpdated = kNow - 2h,
                             .expireAt = kNow + 24h * 40,
                             .uploadBytes = 1048576,
                             .serverDescription = "  Fast servers  ",
                             .supportUrl = " https://help.example ",
                             .websiteUrl = "https://provider.example",
                             .telegramUrl = "   ",
                             .announce = "Maintenance tonight",
                             .announceUrl = "  ",
                             .bannerImageUrl = "https://provider.example/banner.png",
                             .iconImageUrl = " ",
                             .orvaneManaged = managed});
}

TEST(SubscriptionHeaderTest, BrandingIsTrimmedAndEmptyCountsAsAbsent) {
    const Subscription subscription = branded(false);
    const SubscriptionHeader header = subscriptionHeader(&subscription, "Manual", 3, kNow, kEn);
    EXPECT_EQ(header.title, QStringLiteral("Provider"));
    // The line joins the server count with the age of the last update, which branded() sets two
    // hours before kNow.
    EXPECT_EQ(header.serverLine, QStringLiteral("3 servers  •  2h ago"));
    EXPECT_EQ(header.description, QStringLiteral("Fast servers"));
    EXPECT_EQ(header.bannerUrl, QStringLiteral("https://provider.example/banner.png"));
    // The icon's single space is trimmed away to nothing, and the announcement link below goes the
    // same way.
    EXPECT_EQ(header.iconUrl, QString());
    EXPECT_EQ(header.announce, QStringLiteral("Maintenance tonight"));
    EXPECT_EQ(header.announceUrl, QString());
    EXPECT_TRUE(header.showLinks);
    // Unlike the description, link texts keep their spaces, as the chips do.
    EXPECT_EQ(header.supportUrl, QStringLiteral(" https://help.example "));
    // These two must hold before the map below is read, because its nested usage and expiry maps
    // are built from them.
    ASSERT_TRUE(header.usage);
    ASSERT_TRUE(header.expiry);

    const QVariantMap map = header.toVariant();
    EXPECT_EQ(map.value("title").toString(), QStringLiteral("Provider"));
    // branded() sets 1048576 uploaded bytes and no total, hence the "Used:" form without a limit.
    EXPECT_EQ(map.value("usage").toMap().value("usedText").toString(),
              QStringLiteral("Used: 1 MB"));
    // The expiry lies 40 days ahead, above the 30 at which amber begins, so the colour is green.
    EXPECT_EQ(map.value("expiry").toMap().value("color").value<QColor>(), QColor(0x10, 0xB9, 0x81));
}

TEST(SubscriptionHeaderTest, AProductManagedSubscriptionKeepsOnlyNameServersAndStatus) {
    const Subscription subscription = branded(true);
    const SubscriptionHeader header = subscriptionHeader(&subscription, "Manual", 21, kNow, kRu);
    EXPECT_EQ(header.title, QStringLiteral("Provider"));
    EXPECT_EQ(header.serverLine, QStringLiteral("21 серверов  •  2 ч. назад"));
    // The subscription does carry a banner, a description, an announcement and links; a managed
    // one hides them all, and only the icon was blank to begin with.
    EXPECT_TRUE(header.bannerUrl.isEmpty());
    EXPECT_TRUE(header.iconUrl.isEmpty());
    EXPECT_TRUE(header.description.isEmpty());
    EXPECT_TRUE(header.announce.isEmpty());
    EXPECT_FALSE(header.showLinks);
    EXPECT_FALSE(header.websiteUrl);
    // Traffic and expiry describe the state of the subscription and not the provider's brand, so
    // they survive.
    EXPECT_TRUE(header.usage);
    EXPECT_TRUE(header.expiry);
}

TEST(SubscriptionHeaderTest, WithoutASubscriptionOrANameTheFallbackTitleShows) {
    // A null subscription is a valid input and stands for servers without one: the title is the
    // fallback and the server line has no update part.
    const SubscriptionHeader none = subscriptionHeader(nullptr, "Manual", 22, kNow, kRu);
    EXPECT_FALSE(none.hasSubscription);
    EXPECT_EQ(none.title, QStringLiteral("Manual"));
    EXPECT_EQ(none.serverLine, QStringLiteral("22 сервера"));
    EXPECT_FALSE(none.showLinks);
    EXPECT_FALSE(none.usage);
    EXPECT_FALSE(none.expiry);
    // An absent usage becomes a null value in the map, so a view can test for it without looking
    // inside.
    EXPECT_TRUE(none.toVariant().value("usage").isNull());

    // A subscription that exists but has no name borrows the same fallback title. It still has an
    // update status, which reads "never" as no time was set.
    const Subscription unnamed(Subscription::Fields{.id = "s"});
    const SubscriptionHeader header = subscriptionHeader(&unnamed, "Manual", 1, kNow, kEn);
    EXPECT_EQ(header.title, QStringLiteral("Manual"));
    EXPECT_EQ(header.serverLine, QStringLiteral("1 server  •  never"));
    EXPECT_FALSE(header.usage);
    EXPECT_FALSE(header.expiry);
}

}  // namespace
}  // namespace orvane
