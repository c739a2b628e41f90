#include "app/domain/entities/device_params_preset.h"

#include "app/core/utils/utf8.h"
#include "app/core/utils/uuid.h"
#include "app/domain/entities/stored_map_fields.h"

namespace orvane {

DeviceParamsPreset DeviceParamsPreset::create(const QString& name) {
    Fields f;
    f.id = newUuidV4();
    f.name = name;
    return DeviceParamsPreset(std::move(f));
}

DeviceParamsPreset DeviceParamsPreset::fromMap(const Json& map) {
    using namespace stored;
    requireMap(map, "device preset");
    std::optional<QString> id = text(map, "id");
    return DeviceParamsPreset({
        .id = id ? std::move(*id) : newUuidV4(),
        .name = text(map, "name").value_or(QStringLiteral("Preset")),
        .userAgent = text(map, "userAgent"),
        .hwid = text(map, "hwid"),
        .deviceOs = text(map, "deviceOs"),
        .osVersion = text(map, "osVersion"),
        .deviceModel = text(map, "deviceModel"),
        .hwidMode = hwidPrivacyModeFromStored(text(map, "hwidMode")),
    });
}

Json DeviceParamsPreset::toMap() const {
    using stored::textOrNull;
    Json map = Json::object();
    map["id"] = encodeUtf8String(f_.id);
    map["name"] = encodeUtf8String(f_.name);
    map["userAgent"] = textOrNull(f_.userAgent);
    map["deviceOs"] = textOrNull(f_.deviceOs);
    map["osVersion"] = textOrNull(f_.osVersion);
    map["deviceModel"] = textOrNull(f_.deviceModel);
    map["hwid"] = textOrNull(f_.hwid);
    map["hwidMode"] = encodeUtf8String(hwidPrivacyModeName(f_.hwidMode));
    return map;
}

DeviceParamsPreset DeviceParamsPreset::copyWith(const HeaderChanges& headers,
                                                HwidPrivacyMode hwidMode) const {
    Fields f = f_;
    for (auto [field, change] :
         {std::pair{&f.userAgent, &headers.userAgent}, std::pair{&f.deviceOs, &headers.deviceOs},
          std::pair{&f.osVersion, &headers.osVersion},
          std::pair{&f.deviceModel, &headers.deviceModel}, std::pair{&f.hwid, &headers.hwid}}) {
        if (*change) {
            *field = *change;
        }
    }
    f.hwidMode = hwidMode;
    return DeviceParamsPreset(std::move(f));
}

}  // namespace orvane
