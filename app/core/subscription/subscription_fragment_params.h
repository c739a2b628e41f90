#pragma once

// The title and branding a subscription URL may carry after "#". The fragment is meant for the
// client only (the fetch drops it), and what it names wins over the response headers.

#include "app/domain/entities/subscription.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace orvane {

struct SubscriptionFragmentParams {
    // The most UTF-16 code units a title keeps.
    static constexpr qsizetype kMaxTitleLength = 30;

    // Each present field is not blank and has no surrounding white space.
    std::optional<QString> title{};
    ORVANE_SUBSCRIPTION_BRANDING_FIELDS(ORVANE_SUBSCRIPTION_BRANDING_MEMBER)
    std::optional<QString> projectId{};

    // Never fails: whatever cannot be read gives absent fields, an unreadable URL the empty value.
    static SubscriptionFragmentParams parse(QStringView url);

    [[nodiscard]] bool isEmpty() const;

    friend bool operator==(const SubscriptionFragmentParams&,
                           const SubscriptionFragmentParams&) = default;
};

}  // namespace orvane
