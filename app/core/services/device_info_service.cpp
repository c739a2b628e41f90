/*
 * Builds the headers of a subscription fetch from layered sources: a preset's field if it has
 * text, else what the privacy mode calls for, else the defaults. Identifiers are made lazily
 * through storedOrMade(), which returns the text the settings hold under a key and only on a miss
 * calls the maker and writes its value, so later fetches repeat it. The operating-system and host
 * names are held from construction on.
 */
#include "app/core/services/device_info_service.h"

#include "app/core/services/app_version_service.h"
#include "app/core/storage/kv_store.h"
#include "app/core/utils/text.h"
#include "app/core/utils/uuid.h"

#include <QRandomGenerator>
#include <QSysInfo>

namespace orvane {

namespace {

QString makeIdentifier() {
    // The dashes go before the cut, so that all sixteen kept characters are hex digits:
    // "123e4567-e89b-42d3-a456-426614174000" becomes "123e4567e89b42d3".
    return newUuidV4().remove(u'-').left(16);
}

QString pickDeviceModel() {
    // bounded() excludes its upper bound: six names give an index from 0 to 5, so the array access
    // below stays in range.
    const auto index = QRandomGenerator::system()->bounded(
        static_cast<quint32>(DeviceInfoService::kRandomDeviceModels.size()));
    return QString::fromLatin1(DeviceInfoService::kRandomDeviceModels[index]);
}

// A preset field counts only when something is left after trimming.
std::optional<QString> presetValue(const std::optional<QString>& field) {
    if (!field) {
        return std::nullopt;
    }
    // The trimmed text is also what gets sent: " Tablet " gives "Tablet", while "   " gives none
    // and lets the default apply.
    QString trimmed = trimText(*field);
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

}  // namespace

DeviceIdentityPlatform DeviceIdentityPlatform::current() {
    return {QSysInfo::prettyProductName(), QSysInfo::machineHostName()};
}

DeviceInfoService::DeviceInfoService(std::shared_ptr<KvStore> settings,
                                     DeviceIdentityPlatform platform)
    : settings_(std::move(settings)), platform_(std::move(platform)) {}

DeviceInfoService::FetchDefaults DeviceInfoService::fetchDefaults() const {
    return {QStringLiteral("orvane/") + AppVersionService::version(), QStringLiteral("Windows"),
            platform_.osVersion, platform_.hostName};
}

QString DeviceInfoService::storedOrMade(const QString& key, QString (*make)()) {
    // Read, made and written without a suspension point, so two fetches cannot make two values.
    // A value of another kind than text is as good as missing.
    if (const auto stored = settings_->get(key);
        stored && stored->is_string() && !stored->get_ref<const std::string&>().empty()) {
        return QString::fromStdString(stored->get<std::string>());
    }
    QString made = make();
    // Stored before it is returned: if the write throws, the caller gets no identifier that a
    // later fetch would not find again.
    settings_->put(key, Json(made.toStdString()));
    return made;
}

QString DeviceInfoService::getHwid() {
    return storedOrMade(device_info_keys::hwid, makeIdentifier);
}

QString DeviceInfoService::randomDeviceModel() {
    return storedOrMade(device_info_keys::randomDeviceModel, pickDeviceModel);
}

std::optional<QString> DeviceInfoService::resolveHwid(HwidPrivacyMode mode) {
    switch (mode) {
        case HwidPrivacyMode::real:
            return getHwid();
        case HwidPrivacyMode::random:
            // The random identifier has its own key, so switching modes back and forth finds both
            // values unchanged. It is made once, not anew for each fetch.
            return storedOrMade(device_info_keys::randomHwid, makeIdentifier);
        case HwidPrivacyMode::none:
            break;
    }
    return std::nullopt;
}

HeaderList DeviceInfoService::buildSubscriptionHeaders(
    HwidPrivacyMode mode, const std::optional<DeviceParamsPreset>& preset) {
    // The preset's mode counts even when its text fields are blank.
    const HwidPrivacyMode effectiveMode = preset ? preset->hwidMode() : mode;
    auto fromPreset = [&](const std::optional<QString>& (DeviceParamsPreset::*field)() const) {
        return preset ? presetValue(((*preset).*field)()) : std::nullopt;
    };

    const FetchDefaults defaults = fetchDefaults();
    HeaderList headers;
    headers.emplace_back(QStringLiteral("User-Agent"),
                         fromPreset(&DeviceParamsPreset::userAgent).value_or(defaults.userAgent));
    headers.emplace_back(QStringLiteral("x-device-os"),
                         fromPreset(&DeviceParamsPreset::deviceOs).value_or(defaults.deviceOs));
    headers.emplace_back(QStringLiteral("x-ver-os"),
                         fromPreset(&DeviceParamsPreset::osVersion).value_or(defaults.osVersion));
    std::optional<QString> model = fromPreset(&DeviceParamsPreset::deviceModel);
    // The random model is asked for only when the preset names none, so a preset with a model
    // causes no write here.
    if (!model) {
        model =
            effectiveMode == HwidPrivacyMode::random ? randomDeviceModel() : defaults.deviceModel;
    }
    headers.emplace_back(QStringLiteral("x-device-model"), *model);
    // The preset's identifier is looked at before the mode, so "x-hwid" is sent even under `none`
    // when the preset carries one.
    std::optional<QString> hwid = fromPreset(&DeviceParamsPreset::hwid);
    if (!hwid) {
        hwid = resolveHwid(effectiveMode);
    }
    if (hwid) {
        headers.emplace_back(QStringLiteral("x-hwid"), *hwid);
    }
    return headers;
}

}  // namespace orvane
