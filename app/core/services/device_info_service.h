#pragma once

// The device identity a subscription server sees: the request headers of a fetch, and the three
// identifiers of this installation they draw on, each made on first use and kept in "settings".

#include "app/core/subscription/subscription_meta.h"
#include "app/domain/entities/device_params_preset.h"
#include "app/domain/entities/hwid_privacy_mode.h"

#include <QString>

#include <array>
#include <memory>
#include <optional>

namespace orvane {

class KvStore;

namespace device_info_keys {
inline const QString hwid = QStringLiteral("hwid");
inline const QString randomHwid = QStringLiteral("random_hwid");
inline const QString randomDeviceModel = QStringLiteral("random_device_model");
}  // namespace device_info_keys

// What the operating system says about the machine.
struct DeviceIdentityPlatform {
    QString osVersion;
    QString hostName;

    static DeviceIdentityPlatform current();
};

class DeviceInfoService {
  public:
    // The machine names the mode `random` picks from.
    static constexpr std::array<const char*, 6> kRandomDeviceModels = {
        "DESKTOP-7K2M9PL", "LAPTOP-Q4R8X1", "WORKSTATION-3FN2",
        "PC-HOME-2024",    "NOTEBOOK-8VX2", "STUDIO-PC-11"};

    // What a fetch sends when nothing replaces it. The device model is the one of the modes
    // `real` and `none`; the mode `random` sends randomDeviceModel() instead.
    struct FetchDefaults {
        QString userAgent;
        QString deviceOs;
        QString osVersion;
        QString deviceModel;
    };

    explicit DeviceInfoService(std::shared_ptr<KvStore> settings,
                               DeviceIdentityPlatform platform = DeviceIdentityPlatform::current());

    // Reads nothing stored and makes nothing, so a view may show it at any time.
    [[nodiscard]] FetchDefaults fetchDefaults() const;

    // "User-Agent", "x-device-os", "x-ver-os", "x-device-model" and, when there is one, "x-hwid",
    // in that order. A preset's own mode replaces `mode`. Throws StoreIoError when a new
    // identifier cannot be stored.
    HeaderList buildSubscriptionHeaders(HwidPrivacyMode mode,
                                        const std::optional<DeviceParamsPreset>& preset);

    // `real`: getHwid(); `random`: the stored random identifier; `none`: nothing.
    std::optional<QString> resolveHwid(HwidPrivacyMode mode);
    QString getHwid();
    QString randomDeviceModel();

  private:
    QString storedOrMade(const QString& key, QString (*make)());

    std::shared_ptr<KvStore> settings_;
    DeviceIdentityPlatform platform_;
};

}  // namespace orvane
