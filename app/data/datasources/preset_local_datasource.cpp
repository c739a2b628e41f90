/*
 * Keeps routing presets as maps in a store that must already be open. Every operation goes through
 * store(), which finds the box or throws, and both ways of reading presets use readStored.
 */
#include "app/data/datasources/preset_local_datasource.h"

#include "app/core/storage/kv_store.h"
#include "app/core/storage/storage_encryption.h"
#include "app/core/utils/errors.h"
#include "app/data/datasources/stored_records.h"

namespace orvane {

namespace {

QString keyText(const StoreKey& key) {
    if (const QString* text = std::get_if<QString>(&key)) {
        return *text;
    }
    // A key that is not text is a number, so 7 is shown as "7".
    return QString::number(std::get<std::uint32_t>(key));
}

// A stored preset that does not read names its key, so the one entry to repair can be found.
RoutingPreset readStored(const StoreKey& key, const Json& value) {
    try {
        return RoutingPreset::fromMap(value);
    } catch (const TypeError& error) {
        throw TypeError(QStringLiteral("The preset stored under \"%1\" cannot be read: %2")
                            .arg(keyText(key), error.text()));
    }
}

}  // namespace

std::shared_ptr<KvStore> PresetLocalDataSource::store() {
    std::shared_ptr<KvStore> box = KvStore::find(store_names::customPresets);
    if (!box) {
        throw StateError("The store \"custom_presets\" is not open.");
    }
    return box;
}

std::vector<RoutingPreset> PresetLocalDataSource::getAll() const {
    // The temporary pointer from store() lives to the end of this statement, which keeps the box
    // alive while it is read.
    return readStoredRecords<RoutingPreset>(*store(), readStored);
}

std::optional<RoutingPreset> PresetLocalDataSource::getOverride(const QString& id) const {
    const std::optional<Json> value = store()->get(id);
    if (!value || !value->is_object()) {
        return std::nullopt;
    }
    return readStored(id, *value);
}

bool PresetLocalDataSource::hasOverride(const QString& id) const {
    // An entry that is not a map counts here, although getOverride gives none for it.
    return store()->containsKey(id);
}

QCoro::Task<void> PresetLocalDataSource::save(RoutingPreset preset) {
    store()->put(preset.id(), preset.toMap());
    // Nothing is awaited, but co_return makes this a coroutine, so a StateError from store()
    // surfaces when the task is awaited.
    co_return;
}

QCoro::Task<void> PresetLocalDataSource::remove(QString id) {
    store()->deleteKey(id);
    co_return;
}

}  // namespace orvane
