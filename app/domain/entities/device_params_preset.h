#pragma once

// A named set of device-identity values that replace the defaults of a subscription fetch's
// request headers ("User-Agent", "x-hwid", "x-device-os", "x-ver-os", "x-device-model").

#include "app/core/utils/json.h"
#include "app/domain/entities/hwid_privacy_mode.h"

#include <QString>

#include <optional>

namespace orvane {

class DeviceParamsPreset {
  public:
    // Every member has an initializer, so a designated initializer may leave any out.
    struct Fields {
        QString id{};
        QString name{};
        std::optional<QString> userAgent{};
        std::optional<QString> hwid{};
        std::optional<QString> deviceOs{};
        std::optional<QString> osVersion{};
        std::optional<QString> deviceModel{};
        // Decides the identifier and the device model when the preset leaves them empty.
        HwidPrivacyMode hwidMode = HwidPrivacyMode::real;

        friend bool operator==(const Fields&, const Fields&) = default;
    };

    // The header values copyWith replaces. One left none is kept, so this cannot clear one.
    struct HeaderChanges {
        std::optional<QString> userAgent{};
        std::optional<QString> deviceOs{};
        std::optional<QString> osVersion{};
        std::optional<QString> deviceModel{};
        std::optional<QString> hwid{};
    };

    explicit DeviceParamsPreset(Fields fields) : f_(std::move(fields)) {}

    // A new preset with a fresh random id, no header values and the mode `real`.
    static DeviceParamsPreset create(const QString& name);

    // Absent and null give the defaults: a fresh random id at every read, the name "Preset", no
    // header values, and the mode through hwidPrivacyModeFromStored. Throws TypeError for a value
    // of another kind.
    static DeviceParamsPreset fromMap(const Json& map);
    // "id", "name", "userAgent", "deviceOs", "osVersion", "deviceModel", "hwid", "hwidMode".
    Json toMap() const;

    // Same id and name; the mode is always the one given.
    DeviceParamsPreset copyWith(const HeaderChanges& headers, HwidPrivacyMode hwidMode) const;

    const QString& id() const { return f_.id; }
    const QString& name() const { return f_.name; }
    const std::optional<QString>& userAgent() const { return f_.userAgent; }
    const std::optional<QString>& hwid() const { return f_.hwid; }
    const std::optional<QString>& deviceOs() const { return f_.deviceOs; }
    const std::optional<QString>& osVersion() const { return f_.osVersion; }
    const std::optional<QString>& deviceModel() const { return f_.deviceModel; }
    HwidPrivacyMode hwidMode() const { return f_.hwidMode; }
    const Fields& fields() const { return f_; }

    friend bool operator==(const DeviceParamsPreset&, const DeviceParamsPreset&) = default;

  private:
    Fields f_;
};

}  // namespace orvane
