/*
 * Loads the stored device-parameter presets through a callback handed to the AsyncValue base, and
 * teaches the container how to build that holder. The class keeps no list of its own, so code that
 * changes a preset must invalidate the holder before the change shows here.
 */
#pragma once

#include <memory>
#include <vector>

#include "app/data/datasources/device_params_preset_local_datasource.h"
#include "app/domain/entities/device_params_preset.h"
#include "app/presentation/providers/subscriptions/subscription_datasource_providers.h"
#include "app/presentation/state/app_container.h"
#include "app/presentation/state/async_value.h"

namespace orvane {

using DeviceParamsPresetList = std::vector<DeviceParamsPreset>;

// Every stored device-parameter preset in the store's order; read again when invalidated.
class DeviceParamsPresetListProvider final : public AsyncValue<DeviceParamsPresetList> {
    Q_OBJECT
  public:
    // The callback captures the data source by reference, so the source must outlive this holder.
    explicit DeviceParamsPresetListProvider(DeviceParamsPresetLocalDataSource& dataSource)
        : AsyncValue([&dataSource] { return dataSource.getAll(); }) {}
};

template <>
struct HolderFactory<DeviceParamsPresetListProvider> {
    static std::unique_ptr<DeviceParamsPresetListProvider> create(AppContainer& container) {
        return std::make_unique<DeviceParamsPresetListProvider>(
            container.get<DeviceParamsPresetLocalDataSource>());
    }
};

}  // namespace orvane
