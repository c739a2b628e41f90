#include "app/presentation/providers/subscriptions/remote_subscription_datasource_provider.h"

#include <utility>

namespace orvane {

RemoteSubscriptionDataSourceProvider::RemoteSubscriptionDataSourceProvider(
    AppSettingsNotifier& settings, std::shared_ptr<DeviceInfoService> deviceInfo,
    Scheduler& scheduler)
    : StateHolder(nullptr), deviceInfo_(std::move(deviceInfo)), scheduler_(scheduler) {
    setValue(make(settings.value().allowInsecureSubscriptions()));
    // The stored settings arriving after the defaults count as a change too: the first fetch
    // must use the stored choice.
    following_ = settings.listen([this](const AppSettings* previous, const AppSettings& next) {
        if (previous == nullptr ||
            previous->allowInsecureSubscriptions() != next.allowInsecureSubscriptions()) {
            setValue(make(next.allowInsecureSubscriptions()));
        }
    });
}

std::shared_ptr<RemoteSubscriptionDataSource> RemoteSubscriptionDataSourceProvider::make(
    bool acceptAny) const {
    return std::make_shared<RemoteSubscriptionDataSource>(deviceInfo_, scheduler_, acceptAny);
}

}  // namespace orvane
