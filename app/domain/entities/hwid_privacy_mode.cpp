#include "app/domain/entities/hwid_privacy_mode.h"

namespace orvane {

QString hwidPrivacyModeName(HwidPrivacyMode mode) {
    switch (mode) {
        case HwidPrivacyMode::real:
            return QStringLiteral("real");
        case HwidPrivacyMode::random:
            return QStringLiteral("random");
        case HwidPrivacyMode::none:
            return QStringLiteral("none");
    }
    return QStringLiteral("real");
}

std::optional<HwidPrivacyMode> hwidPrivacyModeFromName(QStringView name) {
    for (const HwidPrivacyMode mode : kHwidPrivacyModes) {
        if (name == hwidPrivacyModeName(mode)) {
            return mode;
        }
    }
    return std::nullopt;
}

HwidPrivacyMode hwidPrivacyModeFromStored(const std::optional<QString>& name) {
    return name ? hwidPrivacyModeFromName(*name).value_or(HwidPrivacyMode::real)
                : HwidPrivacyMode::real;
}

}  // namespace orvane
