#pragma once

// The plain values that subscriptions are stored and fetched with, each made on first use and
// kept for the process: the data sources of the "subscriptions" and "device_params_presets"
// stores, and the device identity that every subscription request carries.

#include <memory>

#include "app/core/services/device_info_service.h"
#include "app/core/storage/app_local_storage.h"
#include "app/data/datasources/device_params_preset_local_datasource.h"
#include "app/data/datasources/subscription_local_datasource.h"
#include "app/presentation/state/app_container.h"

namespace orvane {

template <>
struct HolderFactory<SubscriptionLocalDataSource> {
    static std::unique_ptr<SubscriptionLocalDataSource> create(AppContainer& container) {
        return std::make_unique<SubscriptionLocalDataSource>(container.platform().storage);
    }
};

template <>
struct HolderFactory<DeviceParamsPresetLocalDataSource> {
    static std::unique_ptr<DeviceParamsPresetLocalDataSource> create(AppContainer& container) {
        return std::make_unique<DeviceParamsPresetLocalDataSource>(container.platform().storage);
    }
};

// Shared: each remote source made for a new certificate setting holds it too.
struct DeviceInfoHolder {
    std::shared_ptr<DeviceInfoService> service;
};

template <>
struct HolderFactory<DeviceInfoHolder> {
    static std::unique_ptr<DeviceInfoHolder> create(AppContainer& container) {
        return std::make_unique<DeviceInfoHolder>(DeviceInfoHolder{
            std::make_shared<DeviceInfoService>(container.platform().storage.settingsBox())});
    }
};

}  // namespace orvane
