#pragma once

// What a subscription server says about the subscription besides its servers: traffic, expiry,
// title and branding, read from the response headers and the header lines written around the
// body.

#include "app/core/async/scheduler.h"
#include "app/domain/entities/subscription.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace orvane {

// Header name and value pairs in the order they arrived; names keep their case.
using HeaderList = std::vector<std::pair<QString, QString>>;

struct SubscriptionMeta {
    std::optional<QString> title{};
    std::optional<TimePoint> expire{};
    std::optional<std::int64_t> upload{};
    std::optional<std::int64_t> download{};
    std::optional<std::int64_t> total{};
    ORVANE_SUBSCRIPTION_BRANDING_FIELDS(ORVANE_SUBSCRIPTION_BRANDING_MEMBER)
    std::optional<QString> projectId{};
    // At least 1.
    std::optional<std::int64_t> updateIntervalHours{};
    std::optional<QString> routingLink{};

    // Names are compared ignoring case; of two that differ only in case the later one wins.
    // Never fails: a value that does not read leaves its field absent.
    static SubscriptionMeta fromHeaders(const HeaderList& headers);

    friend bool operator==(const SubscriptionMeta&, const SubscriptionMeta&) = default;
};

// Decimal with an optional sign, or hexadecimal after "0x"; none when the text is anything else
// or does not fit 64 bits.
std::optional<std::int64_t> parseHeaderInteger(QStringView text);

// The furthest from the epoch an expiry may lie, either way: the range of dates the subscription
// records are read back into. Further out counts as no expiry.
inline constexpr std::int64_t kMaxExpireSeconds = 8'640'000'000'000;

}  // namespace orvane
