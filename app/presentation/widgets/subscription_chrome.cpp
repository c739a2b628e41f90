/*
 * Turns a subscription and the present time into the texts, flags and colours a group header
 * shows. subscriptionHeader() brings it together: it picks the title and server line, asks
 * subscriptionDataUsage() and subscriptionExpiry() for the two optional rows, and copies branding
 * and links last. The clock comes in as `now`, so one value serves both the update time and the
 * expiry. The toVariant() methods and chipsToVariant() turn the results into maps keyed by member
 * name for QML. No state is kept between calls.
 */
#include "app/presentation/widgets/subscription_chrome.h"

#include <QDateTime>

#include <algorithm>
#include <chrono>

#include "app/core/utils/text.h"

namespace orvane {

namespace {

using std::chrono::duration_cast;

// Floating point, so that dividing by them keeps the fraction that formatTrafficAmount() rounds.
constexpr double kGibibyte = 1073741824.0;
constexpr double kMebibyte = 1048576.0;
constexpr double kNearLimitRatio = 0.85;

const QColor kGood(0x10, 0xB9, 0x81);
const QColor kWarning(0xF5, 0x9E, 0x0B);
const QColor kBad(0xEF, 0x44, 0x44);

// Trimmed; empty counts as absent.
QString present(const std::optional<QString>& value) {
    // Gives the header one form of "nothing to show", an empty string, whether the field was
    // absent or blank.
    return value ? trimText(*value) : QString();
}

}  // namespace

QString subscriptionRelativeTime(const std::optional<TimePoint>& time, TimePoint now,
                                 const AppStrings& strings) {
    if (!time) {
        return strings.relativeTimeNever();
    }
    // Each unit is cut from the whole span, not from what a smaller unit left over: 90 minutes
    // give 1 hour and 47 hours give 1 day. The checks must run from the smallest unit up, as each
    // relies on the one before having returned.
    const auto ago = now - *time;
    const auto seconds = duration_cast<std::chrono::seconds>(ago).count();
    if (seconds < 60) {
        return strings.relativeTimeJustNow();
    }
    const auto minutes = duration_cast<std::chrono::minutes>(ago).count();
    if (minutes < 60) {
        return strings.relativeTimeMinutesAgo(minutes);
    }
    const auto hours = duration_cast<std::chrono::hours>(ago).count();
    if (hours < 24) {
        return strings.relativeTimeHoursAgo(hours);
    }
    return strings.relativeTimeDaysAgo(hours / 24);
}

QString formatTrafficAmount(double bytes) {
    // The unit is chosen before rounding: 1.5 × 2^30 bytes read "1.5 GB", while one byte less than
    // 2^30 still counts as MB and reads "1024 MB".
    if (bytes / kGibibyte >= 1) {
        return QString::number(bytes / kGibibyte, 'f', 1) + QStringLiteral(" GB");
    }
    return QString::number(bytes / kMebibyte, 'f', 0) + QStringLiteral(" MB");
}

QString formatShortLocalDate(TimePoint time, const AppStrings& strings) {
    // QDateTime counts milliseconds from the Unix epoch. Qt::LocalTime then decides the day, so
    // one instant can give different dates in two time zones.
    const auto millis = duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return strings.formatShortDate(QDateTime::fromMSecsSinceEpoch(millis, Qt::LocalTime));
}

QVariantMap SubscriptionDataUsage::toVariant() const {
    return {{QStringLiteral("hasTotal"), hasTotal},
            {QStringLiteral("usedText"), usedText},
            {QStringLiteral("percentText"), percentText},
            {QStringLiteral("ratio"), ratio},
            {QStringLiteral("nearLimit"), nearLimit}};
}

std::optional<SubscriptionDataUsage> subscriptionDataUsage(const Subscription& subscription,
                                                           const AppStrings& strings) {
    // One of the two is enough for a row; the missing one counts as zero in the sum.
    if (!subscription.uploadBytes() && !subscription.downloadBytes()) {
        return std::nullopt;
    }
    // In floating point: two provider numbers near the int64 limit must not overflow the sum.
    const double used = static_cast<double>(subscription.uploadBytes().value_or(0)) +
                        static_cast<double>(subscription.downloadBytes().value_or(0));
    SubscriptionDataUsage usage;
    const auto total = subscription.totalBytes();
    // A total of zero or less is treated as no total, which also keeps zero out of the division
    // below.
    if (total && *total > 0) {
        usage.hasTotal = true;
        // Only the ratio is clamped, the text keeps the real amounts: 12 GB used of 10 gives a
        // ratio of 1 and "100.0%" beside "12.0 GB / 10.0 GB".
        usage.ratio = std::clamp(used / static_cast<double>(*total), 0.0, 1.0);
        usage.usedText = formatTrafficAmount(used) + QStringLiteral(" / ") +
                         formatTrafficAmount(static_cast<double>(*total));
        usage.percentText = QString::number(usage.ratio * 100, 'f', 1) + QStringLiteral("%");
        // Strictly above, on the unrounded ratio: 8.5 GB of 10 is not yet near the limit, 8.6 GB
        // is.
        usage.nearLimit = usage.ratio > kNearLimitRatio;
    } else {
        usage.usedText = strings.subscriptionUsedTraffic(formatTrafficAmount(used));
    }
    return usage;
}

QVariantMap SubscriptionExpiry::toVariant() const {
    // The cast gives QVariant the same integer type on platforms where int64_t is long and where
    // it is long long.
    return {{QStringLiteral("days"), static_cast<qlonglong>(days)},
            {QStringLiteral("expired"), expired},
            {QStringLiteral("text"), text},
            {QStringLiteral("color"), color}};
}

SubscriptionExpiry subscriptionExpiry(TimePoint expireAt, TimePoint now,
                                      const AppStrings& strings) {
    SubscriptionExpiry expiry;
    // duration_cast rounds toward zero: 7 days 23 hours are 7, an hour ago is 0.
    expiry.days = duration_cast<std::chrono::hours>(expireAt - now).count() / 24;
    // Compared on the times themselves, because days is 0 both an hour before the expiry and an
    // hour after it. At the very instant of expiry it is not yet expired.
    expiry.expired = expireAt < now;
    // Works on the truncated days: 30 days 23 hours count as 30 and give amber, 31 days give
    // green. An expired subscription has zero or negative days and so falls through to red.
    expiry.color = expiry.days > 30 ? kGood : expiry.days > 7 ? kWarning : kBad;
    expiry.text = expiry.expired ? strings.subscriptionExpired()
                                 : strings.activeUntilDate(formatShortLocalDate(expireAt, strings));
    return expiry;
}

std::vector<SubscriptionLinkChip> subscriptionLinkChips(const std::optional<QString>& website,
                                                        const std::optional<QString>& support,
                                                        const std::optional<QString>& telegram) {
    std::vector<SubscriptionLinkChip> chips;
    const auto add = [&chips](const std::optional<QString>& url, const char* kind,
                              const char* label, const char* icon) {
        // The blank test only decides whether there is a chip; the URL stored in it is not
        // trimmed.
        if (url && !isBlank(*url)) {
            chips.push_back({QString::fromLatin1(kind), QString::fromLatin1(label),
                             QString::fromLatin1(icon), *url});
        }
    };
    // The order of these calls is the order of the chips.
    add(website, "website", "Website", "language");
    add(support, "support", "Support", "support_agent");
    add(telegram, "telegram", "Telegram", "send");
    return chips;
}

QVariantList chipsToVariant(const std::vector<SubscriptionLinkChip>& chips) {
    QVariantList list;
    for (const auto& chip : chips) {
        list.append(QVariantMap{{QStringLiteral("kind"), chip.kind},
                                {QStringLiteral("label"), chip.label},
                                {QStringLiteral("icon"), chip.icon},
                                {QStringLiteral("url"), chip.url}});
    }
    return list;
}

QVariantMap SubscriptionHeader::toVariant() const {
    // QML finds these values by key, so a key changed here has to change in the QML that reads it.
    return {{QStringLiteral("hasSubscription"), hasSubscription},
            {QStringLiteral("title"), title},
            {QStringLiteral("serverLine"), serverLine},
            {QStringLiteral("bannerUrl"), bannerUrl},
            {QStringLiteral("iconUrl"), iconUrl},
            {QStringLiteral("description"), description},
            {QStringLiteral("announce"), announce},
            {QStringLiteral("announceUrl"), announceUrl},
            {QStringLiteral("websiteUrl"), websiteUrl.value_or(QString())},
            {QStringLiteral("supportUrl"), supportUrl.value_or(QString())},
            {QStringLiteral("telegramUrl"), telegramUrl.value_or(QString())},
            {QStringLiteral("showLinks"), showLinks},
            {QStringLiteral("usage"), usage ? QVariant(usage->toVariant()) : QVariant()},
            {QStringLiteral("expiry"), expiry ? QVariant(expiry->toVariant()) : QVariant()}};
}

SubscriptionHeader subscriptionHeader(const Subscription* subscription,
                                      const QString& fallbackTitle, std::int64_t serverCount,
                                      TimePoint now, const AppStrings& strings) {
    SubscriptionHeader header;
    // Without a subscription the remaining members keep their defaults: no branding, no link row,
    // no usage and no expiry.
    if (subscription == nullptr) {
        header.title = fallbackTitle;
        header.serverLine = strings.serverCountLabel(serverCount);
        return header;
    }
    header.hasSubscription = true;
    header.title = subscription->name().isEmpty() ? fallbackTitle : subscription->name();
    header.serverLine = strings.subscriptionServersUpdated(
        serverCount, subscriptionRelativeTime(subscription->lastUpdated(), now, strings));
    header.usage = subscriptionDataUsage(*subscription, strings);
    if (subscription->expireAt()) {
        header.expiry = subscriptionExpiry(*subscription->expireAt(), now, strings);
    }
    // Must stay after usage and expiry and before the branding: a managed subscription shows its
    // status rows but none of the provider's texts, pictures or links.
    if (subscription->orvaneManaged()) {
        return header;
    }
    header.bannerUrl = present(subscription->bannerImageUrl());
    header.iconUrl = present(subscription->iconImageUrl());
    header.description = present(subscription->serverDescription());
    header.announce = present(subscription->announce());
    header.announceUrl = present(subscription->announceUrl());
    // Copied as they are, without present(): subscriptionLinkChips() drops blank ones and
    // openableSubscriptionLink() trims when a link is opened.
    header.websiteUrl = subscription->websiteUrl();
    header.supportUrl = subscription->supportUrl();
    header.telegramUrl = subscription->telegramUrl();
    header.showLinks = true;
    return header;
}

}  // namespace orvane
