#pragma once

#include <memory>
#include <vector>

#include "app/data/datasources/subscription_local_datasource.h"
#include "app/domain/entities/subscription.h"
#include "app/presentation/providers/subscriptions/subscription_datasource_providers.h"
#include "app/presentation/state/app_container.h"
#include "app/presentation/state/async_value.h"

namespace orvane {

using SubscriptionList = std::vector<Subscription>;

// Every stored subscription in the store's order. Nothing else keeps a copy of them: whoever
// changes a subscription invalidates this list, and every view reads it again.
class SubscriptionListProvider final : public AsyncValue<SubscriptionList> {
    Q_OBJECT
  public:
    explicit SubscriptionListProvider(SubscriptionLocalDataSource& dataSource)
        : AsyncValue([&dataSource] { return dataSource.getAll(); }) {}
};

template <>
struct HolderFactory<SubscriptionListProvider> {
    static std::unique_ptr<SubscriptionListProvider> create(AppContainer& container) {
        return std::make_unique<SubscriptionListProvider>(
            container.get<SubscriptionLocalDataSource>());
    }
};

}  // namespace orvane
