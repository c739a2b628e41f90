/*
 * Reads and writes device presets as maps in a key-value store. Each method asks the storage for
 * the box and works on the handle it gets; no handle is kept between calls.
 */
#include "app/data/datasources/device_params_preset_local_datasource.h"

#include "app/core/storage/app_local_storage.h"
#include "app/data/datasources/stored_records.h"

namespace orvane {

QCoro::Task<std::vector<DeviceParamsPreset>> DeviceParamsPresetLocalDataSource::getAll() {
    const std::shared_ptr<KvStore> store = co_await storage_.openDeviceParamsPresetsBox();
    co_return readStoredRecords<DeviceParamsPreset>(*store, [](const StoreKey&, const Json& value) {
        return DeviceParamsPreset::fromMap(value);
    });
}

QCoro::Task<std::optional<DeviceParamsPreset>> DeviceParamsPresetLocalDataSource::findById(
    QString id) {
    const std::shared_ptr<KvStore> store = co_await storage_.openDeviceParamsPresetsBox();
    const std::optional<Json> value = store->get(id);
    // The same entries that getAll skips give none here, so fromMap only receives maps.
    if (!value || !value->is_object()) {
        co_return std::nullopt;
    }
    co_return DeviceParamsPreset::fromMap(*value);
}

QCoro::Task<void> DeviceParamsPresetLocalDataSource::save(DeviceParamsPreset preset) {
    const std::shared_ptr<KvStore> store = co_await storage_.openDeviceParamsPresetsBox();
    // The key comes from the preset itself: saving it under a changed id leaves the old entry in
    // place.
    store->put(preset.id(), preset.toMap());
}

}  // namespace orvane
