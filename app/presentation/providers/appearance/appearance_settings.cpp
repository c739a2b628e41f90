/*
 * Reads and writes single values of the settings store, with a check of the kind on every read. A
 * missing key and a value of the wrong kind both come back as nullopt, the second after a warning,
 * so callers need one fallback for both.
 */
#include "app/presentation/providers/appearance/appearance_settings.h"

#include <memory>

#include "app/core/log/log_service.h"
#include "app/core/storage/kv_store.h"
#include "app/core/storage/storage_encryption.h"
#include "app/core/utils/errors.h"

namespace orvane::appearance_settings {

namespace {

// Throws instead of returning null, so the callers here use the result unchecked.
std::shared_ptr<KvStore> settingsStore() {
    std::shared_ptr<KvStore> store = KvStore::find(store_names::settings);
    if (!store) {
        throw StateError("The store \"settings\" is not open.");
    }
    return store;
}

void warnWrongKind(const QString& key, const Json& value, const char* expected) {
    appLog().w(QStringLiteral("Settings"),
               QStringLiteral("\"%1\" holds a %2 instead of %3; it reads as absent")
                   .arg(key, QString::fromUtf8(value.type_name()), QString::fromUtf8(expected)));
}

}  // namespace

std::optional<QString> readText(const QString& key) {
    const std::optional<Json> value = settingsStore()->get(key);
    if (!value) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        warnWrongKind(key, *value, "a text");
        return std::nullopt;
    }
    return QString::fromStdString(value->get<std::string>());
}

std::optional<qint64> readInteger(const QString& key) {
    const std::optional<Json> value = settingsStore()->get(key);
    if (!value) {
        return std::nullopt;
    }
    // Checked before get, which would convert a floating-point number without complaint: 3.0 is
    // refused here, not read as 3.
    if (!value->is_number_integer()) {
        warnWrongKind(key, *value, "an integer");
        return std::nullopt;
    }
    return value->get<qint64>();
}

void write(const QString& key, Json value) {
    settingsStore()->put(key, std::move(value));
}

}  // namespace orvane::appearance_settings
