#pragma once

#include <QString>
#include <QStringView>

#include "app/l10n/app_strings.h"

namespace orvane {

// Labels of stored enumeration values and built-in routing presets in the table's language.
// Values are given by their member name as stored ("real", "quad9", "warning" ...); a name that
// is no member of the enumeration is returned unchanged, so a view never shows an empty label.

// HwidPrivacyMode: "real", "random", "none".
struct HwidPrivacyModeStrings {
    static QString localizedLabel(QStringView mode, const AppStrings& strings);
    static QString localizedDescription(QStringView mode, const AppStrings& strings);
};

// DnsPreset: "system", "cloudflare", "google", "quad9", "adguard", "custom".
struct DnsPresetStrings {
    static QString localizedLabel(QStringView preset, const AppStrings& strings);
};

// XrayLogLevel: "none", "warning", "info", "debug".
struct XrayLogLevelStrings {
    static QString localizedLabel(QStringView level, const AppStrings& strings);
};

// A built-in routing preset is recognised by its id alone (compared exactly, letter case
// included) and always shows the name and description of the current language, whatever it
// was stored with; every other preset shows its own stored texts.
struct RoutingPresetL10n {
    static QString displayName(QStringView id, const QString& storedName,
                               const AppStrings& strings);
    static QString displayDescription(QStringView id, const QString& storedDescription,
                                      const AppStrings& strings);
};

}  // namespace orvane
