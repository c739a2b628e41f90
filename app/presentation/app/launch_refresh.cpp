/*
 * Starts the auto-updater's launch pass and completes when that pass has ended; the updater is
 * held by reference and must outlive this object.
 */
#include "app/presentation/app/launch_refresh.h"

#include "app/presentation/providers/subscriptions/subscription_auto_updater.h"

namespace orvane {

QCoro::Task<void> SubscriptionLaunchRefresh::runOnLaunch() {
    auto pass = updater_.runOnLaunch();
    co_await std::move(pass);
}

std::unique_ptr<LaunchRefresh> HolderFactory<LaunchRefresh>::create(AppContainer& container) {
    return std::make_unique<SubscriptionLaunchRefresh>(container.get<SubscriptionAutoUpdater>());
}

}  // namespace orvane
