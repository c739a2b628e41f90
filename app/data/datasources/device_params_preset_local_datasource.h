#pragma once

// The device presets of the store "device_params_presets", each under its id.

#include "app/domain/entities/device_params_preset.h"

#include <QString>

#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace orvane {

class AppLocalStorage;

class DeviceParamsPresetLocalDataSource {
  public:
    explicit DeviceParamsPresetLocalDataSource(AppLocalStorage& storage) : storage_(storage) {}

    // In the store's key order; values that are not maps are skipped.
    QCoro::Task<std::vector<DeviceParamsPreset>> getAll();
    // None when nothing, or something other than a map, is stored under the id.
    QCoro::Task<std::optional<DeviceParamsPreset>> findById(QString id);
    // Replaces a preset stored under the same id.
    QCoro::Task<void> save(DeviceParamsPreset preset);

  private:
    AppLocalStorage& storage_;
};

}  // namespace orvane
