#pragma once

// The subscription repository in use, made anew with every new remote source. A fetch takes the
// current repository and holds it until it ends, so a repository replaced meanwhile (and the
// remote source under it) lives on until its last fetch is done.

#include <memory>

#include "app/core/async/scheduler.h"
#include "app/data/datasources/device_params_preset_local_datasource.h"
#include "app/data/datasources/local_server_datasource.h"
#include "app/data/datasources/subscription_local_datasource.h"
#include "app/domain/repositories/subscription_repository.h"
#include "app/presentation/providers/connection/repository_providers.h"
#include "app/presentation/providers/subscriptions/remote_subscription_datasource_provider.h"
#include "app/presentation/providers/subscriptions/subscription_datasource_providers.h"
#include "app/presentation/state/app_container.h"
#include "app/presentation/state/state_holder.h"

namespace orvane {

struct SubscriptionRepositoryParts {
    RemoteSubscriptionDataSourceProvider& remote;
    LocalServerDataSource& servers;
    SubscriptionLocalDataSource& subscriptions;
    DeviceParamsPresetLocalDataSource& presets;
    Scheduler& scheduler;
};

class SubscriptionRepositoryProvider final
    : public StateHolder<std::shared_ptr<SubscriptionRepository>> {
    Q_OBJECT
  public:
    explicit SubscriptionRepositoryProvider(SubscriptionRepositoryParts parts);

  private:
    [[nodiscard]] std::shared_ptr<SubscriptionRepository> make(
        std::shared_ptr<RemoteSubscriptionDataSource> remote) const;

    SubscriptionRepositoryParts parts_;
    ListenerHandle following_;
};

template <>
struct HolderFactory<SubscriptionRepositoryProvider> {
    static std::unique_ptr<SubscriptionRepositoryProvider> create(AppContainer& container) {
        return std::make_unique<SubscriptionRepositoryProvider>(SubscriptionRepositoryParts{
            container.get<RemoteSubscriptionDataSourceProvider>(),
            container.get<LocalServerDataSource>(), container.get<SubscriptionLocalDataSource>(),
            container.get<DeviceParamsPresetLocalDataSource>(), container.platform().scheduler});
    }
};

}  // namespace orvane
