#pragma once

// The refresh that runs once at launch, before the auto-connect: subscriptions that are due are
// fetched again. The root view only needs to wait for it, so it sees it through this interface.

#include <memory>

#include <qcoro/qcorotask.h>

#include "app/presentation/state/app_container.h"

namespace orvane {

class LaunchRefresh {
  public:
    virtual ~LaunchRefresh() = default;
    // Completes when the refresh has ended; it handles the failure of each subscription itself.
    virtual QCoro::Task<void> runOnLaunch() = 0;
};

class SubscriptionAutoUpdater;

// The subscriptions' own launch pass (every subscription once, while auto-update is on).
class SubscriptionLaunchRefresh final : public LaunchRefresh {
  public:
    explicit SubscriptionLaunchRefresh(SubscriptionAutoUpdater& updater) : updater_(updater) {}
    QCoro::Task<void> runOnLaunch() override;

  private:
    SubscriptionAutoUpdater& updater_;
};

template <>
struct HolderFactory<LaunchRefresh> {
    static std::unique_ptr<LaunchRefresh> create(AppContainer& container);
};

}  // namespace orvane
