#pragma once

#include <QStringList>

#include <memory>

#include "app/presentation/providers/news/settled_follower.h"
#include "app/presentation/providers/subscriptions/subscription_list_provider.h"
#include "app/presentation/state/app_container.h"
#include "app/presentation/state/async_value.h"

namespace orvane {

// The project ids of the stored subscriptions in the store's order: trimmed, without absent or
// empty ones and without repeats. Read again when the subscriptions change, so that news of a
// project whose subscription was just added are asked for without a restart.
class SubscriptionProjectIdsProvider final : public AsyncValue<QStringList> {
    Q_OBJECT
  public:
    explicit SubscriptionProjectIdsProvider(SubscriptionListProvider& subscriptions);

  private:
    SettledFollower<SubscriptionList> following_;
};

QStringList subscriptionProjectIds(const SubscriptionList& subscriptions);

template <>
struct HolderFactory<SubscriptionProjectIdsProvider> {
    static std::unique_ptr<SubscriptionProjectIdsProvider> create(AppContainer& container) {
        return std::make_unique<SubscriptionProjectIdsProvider>(
            container.get<SubscriptionListProvider>());
    }
};

}  // namespace orvane
