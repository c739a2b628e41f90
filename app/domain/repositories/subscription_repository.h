#pragma once

// How a subscription URL is fetched and stored with its servers, on first import and on every
// refresh. Listing, renaming, editing and deleting subscriptions go through
// SubscriptionLocalDataSource.

#include "app/domain/entities/hwid_privacy_mode.h"
#include "app/domain/entities/server_profile.h"

#include <QString>

#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace orvane {

struct SubscriptionFetchOptions {
    HwidPrivacyMode hwidMode = HwidPrivacyMode::real;
    std::optional<QString> deviceParamsPresetId;
    // Added from the product's own subscription code; stays set once it was.
    bool orvaneManaged = false;
    // The name of a managed subscription.
    std::optional<QString> forcedName;
};

class SubscriptionRepository {
  public:
    virtual ~SubscriptionRepository() = default;

    // Fetches the URL, replaces the subscription's servers, stores the subscription and gives the
    // servers it read.
    virtual QCoro::Task<std::vector<ServerProfile>> fetchFromUrl(
        QString url, SubscriptionFetchOptions options = {}) = 0;
};

}  // namespace orvane
