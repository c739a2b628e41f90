/*
 * Compares the texts shown for stored identifiers (HWID privacy modes, DNS presets, core log
 * levels and routing presets) with literal strings in Russian and English. The table tests run
 * each row against two shared AppStrings objects, so one row covers both languages. A lookup takes
 * the identifier as it is stored and picks the text by exact match. Where nothing matches, the
 * result is the identifier itself or, for routing presets, the stored text, and separate tests
 * hold that fallback. The shared objects are constant, so the tests can run in any order.
 */
#include "app/l10n/entity_strings.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace Qt::StringLiterals;

// The locale is passed in explicitly, so the expected language is visible here and both can be
// checked within one test.
const AppStrings ru{AppLocale(u"ru")};
const AppStrings en{AppLocale(u"en")};

// One expected translation, used for labels and descriptions alike. The pointers refer to string
// literals, which live as long as the program, so rows own nothing.
struct Label {
    const char16_t* member;
    const char16_t* ruText;
    const char16_t* enText;
};

TEST(EntityStringsTest, HwidPrivacyModes) {
    const Label labels[] = {
        {u"real", u"Реальный HWID", u"Real HWID"},
        {u"random", u"Случайный HWID", u"Random HWID"},
        {u"none", u"Не передавать HWID", u"Do not send HWID"},
    };
    const Label descriptions[] = {
        {u"real", u"Передаётся постоянный идентификатор устройства в приложении",
         u"Sends the stable device identifier used by the app"},
        {u"random", u"Передаются случайные, но валидные данные устройства",
         u"Sends random but valid device data"},
        {u"none", u"Заголовок x-hwid не отправляется", u"The x-hwid header is not sent"},
    };
    for (const Label& l : labels) {
        EXPECT_EQ(HwidPrivacyModeStrings::localizedLabel(l.member, ru), l.ruText);
        EXPECT_EQ(HwidPrivacyModeStrings::localizedLabel(l.member, en), l.enText);
    }
    for (const Label& d : descriptions) {
        EXPECT_EQ(HwidPrivacyModeStrings::localizedDescription(d.member, ru), d.ruText);
        EXPECT_EQ(HwidPrivacyModeStrings::localizedDescription(d.member, en), d.enText);
    }
}

TEST(EntityStringsTest, DnsPresetsAndCoreLogLevels) {
    const Label dns[] = {
        {u"system", u"Системный", u"System"}, {u"cloudflare", u"Cloudflare", u"Cloudflare"},
        {u"google", u"Google", u"Google"},    {u"quad9", u"Quad9", u"Quad9"},
        {u"adguard", u"AdGuard", u"AdGuard"}, {u"custom", u"Свой DNS", u"Custom DNS"},
    };
    for (const Label& l : dns) {
        EXPECT_EQ(DnsPresetStrings::localizedLabel(l.member, ru), l.ruText);
        EXPECT_EQ(DnsPresetStrings::localizedLabel(l.member, en), l.enText);
    }
    // The "custom" preset shares its text with the general customDns() string, so this fails if
    // the two drift apart even when the table above is updated for one of them.
    EXPECT_EQ(DnsPresetStrings::localizedLabel(u"custom", en), en.customDns());

    const Label levels[] = {
        {u"none", u"Выключен", u"Off"},
        {u"warning", u"Только предупреждения", u"Warnings only"},
        {u"info", u"Стандартный", u"Standard"},
        {u"debug", u"Подробный", u"Verbose"},
    };
    for (const Label& l : levels) {
        EXPECT_EQ(XrayLogLevelStrings::localizedLabel(l.member, ru), l.ruText);
        EXPECT_EQ(XrayLogLevelStrings::localizedLabel(l.member, en), l.enText);
    }
}

TEST(EntityStringsTest, UnknownMemberNamesShowAsGiven) {
    // Matching is case-sensitive: "Real" is not the member "real", so it comes back unchanged
    // instead of as "Real HWID".
    EXPECT_EQ(HwidPrivacyModeStrings::localizedLabel(u"Real", en), u"Real");
    // An empty name counts as unknown too and gives an empty text, not the description of some
    // default mode.
    EXPECT_EQ(HwidPrivacyModeStrings::localizedDescription(u"", ru), u"");
    EXPECT_EQ(DnsPresetStrings::localizedLabel(u"Quad9", ru), u"Quad9");
    // "error" is not among the levels in the table above, so even the Russian lookup returns the
    // raw name.
    EXPECT_EQ(XrayLogLevelStrings::localizedLabel(u"error", ru), u"error");
}

TEST(EntityStringsTest, BuiltInRoutingPresetsShowTheCurrentLanguage) {
    // The descriptions are QString values and not literal pointers because one row takes them from
    // AppStrings calls at run time.
    const struct {
        const char16_t* id;
        const char16_t* ruName;
        const char16_t* enName;
        QString ruDescription;
        QString enDescription;
    } presets[] = {
        {u"user_split", u"Мои домены и IP", u"My domains & IPs",
         u"Раздельная маршрутизация: свои домены и IP."_s,
         u"Split routing: your own domains and IPs."_s},
        {u"orvane_ru", u"Набор orvane (РФ)", u"orvane set (RU)", ru.presetOrvaneRuDesc(),
         en.presetOrvaneRuDesc()},
        {u"ru_no_vpn", u".RU без VPN", u".RU without VPN",
         u"RU-домены идут напрямую, остальной трафик остается через прокси."_s,
         u"RU domains go direct; other traffic stays via proxy."_s},
        {u"telegram", u"Telegram", u"Telegram",
         u"Telegram идет через прокси, остальное - напрямую."_s,
         u"Telegram goes via proxy; everything else direct."_s},
        {u"youtube", u"YouTube", u"YouTube", u"YouTube и связанные сервисы идут через прокси."_s,
         u"YouTube and related services go via proxy."_s},
        {u"discord", u"Discord", u"Discord", u"Discord идет через прокси."_s,
         u"Discord goes via proxy."_s},
        {u"meta", u"Meta", u"Meta", u"Instagram, Facebook и WhatsApp идут через прокси."_s,
         u"Instagram, Facebook, and WhatsApp go via proxy."_s},
        {u"ai", u"AI сервисы", u"AI services",
         u"OpenAI, Claude, Gemini и похожие сервисы идут через прокси."_s,
         u"OpenAI, Claude, Gemini, and similar services go via proxy."_s},
        {u"global_proxy", u"Глобальный прокси", u"Global proxy",
         u"Весь трафик идет через прокси, кроме локальной сети."_s,
         u"All traffic goes via proxy except the local network."_s},
    };
    // Stored with other texts, as after a rename or an import in the other language.
    const QString storedName = u"Renamed"_s;
    const QString storedDescription = u"Stored description"_s;
    for (const auto& p : presets) {
        SCOPED_TRACE(QString::fromUtf16(p.id).toStdString());
        // The stored name must lose to the built-in one: "telegram" stored as "Renamed" still
        // shows "Telegram". The same holds for the description below.
        EXPECT_EQ(RoutingPresetL10n::displayName(p.id, storedName, ru), p.ruName);
        EXPECT_EQ(RoutingPresetL10n::displayName(p.id, storedName, en), p.enName);
        EXPECT_EQ(RoutingPresetL10n::displayDescription(p.id, storedDescription, ru),
                  p.ruDescription);
        EXPECT_EQ(RoutingPresetL10n::displayDescription(p.id, storedDescription, en),
                  p.enDescription);
    }
    // The "orvane_ru" row takes its expected description from AppStrings itself, so the Russian
    // wording is fixed only by this literal.
    EXPECT_EQ(ru.presetOrvaneRuDesc(),
              u"Telegram, Discord, Google и YouTube, Brawl Stars и 18+ идут через VPN; .ru и "
              u"российские сайты — напрямую.");
}

TEST(EntityStringsTest, OtherPresetsShowTheirStoredTexts) {
    // A copy under a new id, an id differing only in letter case, and a user's preset.
    for (const char16_t* id : {u"telegram-copy", u"Telegram", u"GLOBAL_PROXY", u"", u"3f2a"}) {
        SCOPED_TRACE(QString::fromUtf16(id).toStdString());
        // The language has no effect on stored texts: a Russian name is returned although English
        // is asked for.
        EXPECT_EQ(RoutingPresetL10n::displayName(id, u"Мой пресет"_s, en), u"Мой пресет");
        EXPECT_EQ(RoutingPresetL10n::displayDescription(id, u"desc"_s, ru), u"desc");
    }
    // With no stored name there is nothing else to show, so the id "x" does not leak into the
    // result. QString comparison treats null and empty as equal, so either would pass.
    EXPECT_EQ(RoutingPresetL10n::displayName(u"x", QString(), en), QString());
}

}  // namespace
}  // namespace orvane
