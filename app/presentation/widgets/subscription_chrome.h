#pragma once

// What the header of a server group shows of its subscription, worked out once from the
// subscription and the clock: the title and server line, the provider's branding, the link chips
// and the two status rows. The QML header (SubscriptionGroupChrome.qml) only lays it out.

#include <QColor>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <optional>
#include <vector>

#include "app/core/utils/time_point.h"
#include "app/domain/entities/subscription.h"
#include "app/l10n/app_strings.h"

namespace orvane {

// How long ago `time` was: "never" without one, "just now" under a minute (and for any time in
// the future), then whole minutes, hours and days, each rounded toward zero.
QString subscriptionRelativeTime(const std::optional<TimePoint>& time, TimePoint now,
                                 const AppStrings& strings);

// A number of bytes as the status rows show it: "<x.x> GB" from 2^30 bytes on, else "<x> MB" of
// 2^20 bytes (the units read GB and MB although both divisors are powers of two).
QString formatTrafficAmount(double bytes);

// A point in time as the short date of the user's local time zone ("7 Mar 2026").
QString formatShortLocalDate(TimePoint time, const AppStrings& strings);

struct SubscriptionDataUsage {
    // With a total above zero: "<used> / <total>", the percentage and the bar.
    bool hasTotal = false;
    // "<used> / <total>" with a total, else "Used: <used>".
    QString usedText;
    // "<ratio × 100 with one decimal>%"; empty without a total.
    QString percentText;
    // 0..1.
    double ratio = 0;
    // Above 0.85 the bar takes the error colour.
    bool nearLimit = false;

    [[nodiscard]] QVariantMap toVariant() const;
};

// The usage row of a subscription; none when it reports neither upload nor download (a total
// alone shows no row).
std::optional<SubscriptionDataUsage> subscriptionDataUsage(const Subscription& subscription,
                                                           const AppStrings& strings);

struct SubscriptionExpiry {
    // Whole days from now until the expiry, rounded toward zero.
    std::int64_t days = 0;
    bool expired = false;
    QString text;
    // Green above 30 days, amber above 7, red otherwise (and once expired).
    QColor color;

    [[nodiscard]] QVariantMap toVariant() const;
};

SubscriptionExpiry subscriptionExpiry(TimePoint expireAt, TimePoint now, const AppStrings& strings);

struct SubscriptionLinkChip {
    // "website", "support" or "telegram".
    QString kind;
    // "Website", "Support", "Telegram" in both languages.
    QString label;
    // A symbol name of the symbol face.
    QString icon;
    QString url;
};

// One chip per URL that is not empty after trimming, in the order website, support, messenger.
// The URLs are kept as given: opening them is launchSubscriptionLink's business.
std::vector<SubscriptionLinkChip> subscriptionLinkChips(const std::optional<QString>& website,
                                                        const std::optional<QString>& support,
                                                        const std::optional<QString>& telegram);
QVariantList chipsToVariant(const std::vector<SubscriptionLinkChip>& chips);

// Everything the group header draws. Branding and links are empty for a group without a
// subscription and for a product-managed one.
struct SubscriptionHeader {
    bool hasSubscription = false;
    QString title;
    QString serverLine;
    QString bannerUrl;
    QString iconUrl;
    QString description;
    QString announce;
    QString announceUrl;
    // Untrimmed, as the link row takes them.
    std::optional<QString> websiteUrl;
    std::optional<QString> supportUrl;
    std::optional<QString> telegramUrl;
    // The link row is there at all (a subscription that is not product-managed).
    bool showLinks = false;
    std::optional<SubscriptionDataUsage> usage;
    std::optional<SubscriptionExpiry> expiry;

    // The header as QML reads it: every member above by its name, "usage" and "expiry" as maps
    // (null when absent), the three URLs as text (empty when absent).
    [[nodiscard]] QVariantMap toVariant() const;
};

SubscriptionHeader subscriptionHeader(const Subscription* subscription,
                                      const QString& fallbackTitle, std::int64_t serverCount,
                                      TimePoint now, const AppStrings& strings);

}  // namespace orvane
