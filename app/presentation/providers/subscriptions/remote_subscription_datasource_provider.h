#pragma once

// The remote subscription source in use. The user's insecure-subscriptions setting decides
// whether a source accepts any certificate, so a change of that setting makes a new source;
// whoever fetches takes the current one and keeps it until the fetch ends.

#include <memory>

#include "app/core/async/scheduler.h"
#include "app/data/datasources/remote_subscription_datasource.h"
#include "app/presentation/providers/settings/app_settings_notifier.h"
#include "app/presentation/providers/subscriptions/subscription_datasource_providers.h"
#include "app/presentation/state/app_container.h"
#include "app/presentation/state/state_holder.h"

namespace orvane {

class RemoteSubscriptionDataSourceProvider final
    : public StateHolder<std::shared_ptr<RemoteSubscriptionDataSource>> {
    Q_OBJECT
  public:
    RemoteSubscriptionDataSourceProvider(AppSettingsNotifier& settings,
                                         std::shared_ptr<DeviceInfoService> deviceInfo,
                                         Scheduler& scheduler);

  private:
    [[nodiscard]] std::shared_ptr<RemoteSubscriptionDataSource> make(bool acceptAny) const;

    std::shared_ptr<DeviceInfoService> deviceInfo_;
    Scheduler& scheduler_;
    ListenerHandle following_;
};

template <>
struct HolderFactory<RemoteSubscriptionDataSourceProvider> {
    static std::unique_ptr<RemoteSubscriptionDataSourceProvider> create(AppContainer& container) {
        return std::make_unique<RemoteSubscriptionDataSourceProvider>(
            container.get<AppSettingsNotifier>(), container.get<DeviceInfoHolder>().service,
            container.platform().scheduler);
    }
};

}  // namespace orvane
