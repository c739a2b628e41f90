/*
 * Maps stored identifiers to the text shown for them, in Russian or English as the given
 * AppStrings says. Each public function is a chain of exact comparisons that keeps no state and
 * ends in a fallback: the identifier itself for the enumerations, the stored text for routing
 * presets. Short texts are written here as a Russian and English pair and go through pick(); the
 * others come from the AppStrings table or are one literal for both languages.
 */
#include "app/l10n/entity_strings.h"

namespace orvane {

namespace {

// Both texts are null-terminated UTF-16 literals, so fromUtf16() needs no length. A table that is
// not Russian gets the English text.
QString pick(const AppStrings& strings, const char16_t* ru, const char16_t* en) {
    return QString::fromUtf16(strings.isRu() ? ru : en);
}

}  // namespace

QString HwidPrivacyModeStrings::localizedLabel(QStringView mode, const AppStrings& strings) {
    if (mode == u"real") {
        return pick(strings, u"Реальный HWID", u"Real HWID");
    }
    if (mode == u"random") {
        return pick(strings, u"Случайный HWID", u"Random HWID");
    }
    if (mode == u"none") {
        return pick(strings, u"Не передавать HWID", u"Do not send HWID");
    }
    return mode.toString();
}

// Handles the same three values as localizedLabel(). A mode added to one function alone would show
// its raw name through the other.
QString HwidPrivacyModeStrings::localizedDescription(QStringView mode, const AppStrings& strings) {
    if (mode == u"real") {
        return pick(strings, u"Передаётся постоянный идентификатор устройства в приложении",
                    u"Sends the stable device identifier used by the app");
    }
    if (mode == u"random") {
        return pick(strings, u"Передаются случайные, но валидные данные устройства",
                    u"Sends random but valid device data");
    }
    if (mode == u"none") {
        return pick(strings, u"Заголовок x-hwid не отправляется", u"The x-hwid header is not sent");
    }
    return mode.toString();
}

QString DnsPresetStrings::localizedLabel(QStringView preset, const AppStrings& strings) {
    if (preset == u"system") {
        return pick(strings, u"Системный", u"System");
    }
    // Provider names read the same in both languages.
    if (preset == u"cloudflare") {
        return QStringLiteral("Cloudflare");
    }
    if (preset == u"google") {
        return QStringLiteral("Google");
    }
    if (preset == u"quad9") {
        return QStringLiteral("Quad9");
    }
    if (preset == u"adguard") {
        return QStringLiteral("AdGuard");
    }
    // The text comes from the table and not from a pair written here, so its wording is changed in
    // AppStrings.
    if (preset == u"custom") {
        return strings.customDns();
    }
    return preset.toString();
}

// The value "none" also exists among the HWID modes with another label, so the caller has to pick
// the struct that fits the value.
QString XrayLogLevelStrings::localizedLabel(QStringView level, const AppStrings& strings) {
    if (level == u"none") {
        return pick(strings, u"Выключен", u"Off");
    }
    if (level == u"warning") {
        return pick(strings, u"Только предупреждения", u"Warnings only");
    }
    if (level == u"info") {
        return pick(strings, u"Стандартный", u"Standard");
    }
    if (level == u"debug") {
        return pick(strings, u"Подробный", u"Verbose");
    }
    return level.toString();
}

// The ids here and in displayDescription() have to stay the same set, or a preset would mix a
// translated name with a stored description.
QString RoutingPresetL10n::displayName(QStringView id, const QString& storedName,
                                       const AppStrings& strings) {
    if (id == u"user_split") {
        return strings.presetUserSplitName();
    }
    if (id == u"orvane_ru") {
        return strings.presetOrvaneRuName();
    }
    if (id == u"ru_no_vpn") {
        return strings.presetRuNoVpnName();
    }
    if (id == u"telegram") {
        return QStringLiteral("Telegram");
    }
    if (id == u"youtube") {
        return QStringLiteral("YouTube");
    }
    if (id == u"discord") {
        return QStringLiteral("Discord");
    }
    if (id == u"meta") {
        return QStringLiteral("Meta");
    }
    if (id == u"ai") {
        return strings.presetAiName();
    }
    // The name is the table's general global proxy title, so changing that string renames this
    // preset too.
    if (id == u"global_proxy") {
        return strings.globalProxyTitle();
    }
    return storedName;
}

QString RoutingPresetL10n::displayDescription(QStringView id, const QString& storedDescription,
                                              const AppStrings& strings) {
    if (id == u"user_split") {
        return strings.presetUserSplitDesc();
    }
    if (id == u"orvane_ru") {
        return strings.presetOrvaneRuDesc();
    }
    if (id == u"ru_no_vpn") {
        return strings.presetRuNoVpnDesc();
    }
    if (id == u"telegram") {
        return strings.presetTelegramDesc();
    }
    if (id == u"youtube") {
        return strings.presetYoutubeDesc();
    }
    if (id == u"discord") {
        return strings.presetDiscordDesc();
    }
    if (id == u"meta") {
        return strings.presetMetaDesc();
    }
    if (id == u"ai") {
        return strings.presetAiDesc();
    }
    if (id == u"global_proxy") {
        return strings.presetGlobalProxyDesc();
    }
    // The stored text is returned even when it is empty.
    return storedDescription;
}

}  // namespace orvane
