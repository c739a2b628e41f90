/*
 * Keeps the chosen language in step in three places: the process's current locale, the holder's
 * value and the settings store. Both start-up and a change pass through madeCurrent, so the
 * current locale is set before the holder has or announces the value; the store is written last.
 */
#include "app/presentation/providers/appearance/locale_notifier.h"

#include "app/core/async/spawn.h"
#include "app/core/utils/utf8.h"
#include "app/presentation/providers/appearance/appearance_settings.h"
#include "app/presentation/state/invokable_guard.h"

namespace orvane {

namespace {

// This and english() pick by position, so the order in supportedLocales() must not change without
// them.
const AppLocale& russian() {
    return LocaleNotifier::supportedLocales()[0];
}

const AppLocale& english() {
    return LocaleNotifier::supportedLocales()[1];
}

AppLocale storedLocale() {
    const std::optional<QString> code =
        appearance_settings::readText(appearance_settings::kAppLocale);
    // An empty optional equals no string, so a missing code falls to Russian without a check of
    // its own.
    return code == english().languageCode() ? english() : russian();
}

// Made current before anyone is told, so a listener that reads the texts reads the new ones.
AppLocale madeCurrent(AppLocale locale) {
    CurrentAppLocale::setLocale(locale);
    return locale;
}

}  // namespace

const std::array<AppLocale, 2>& LocaleNotifier::supportedLocales() {
    static const std::array<AppLocale, 2> locales{AppLocale(u"ru"), AppLocale(u"en")};
    return locales;
}

// The argument is evaluated before the base is built, so the locale is already current when the
// holder comes into being.
LocaleNotifier::LocaleNotifier() : StateHolder(madeCurrent(storedLocale())) {}

QCoro::Task<void> LocaleNotifier::setLocale(AppLocale locale) {
    setValue(madeCurrent(locale));
    appearance_settings::write(appearance_settings::kAppLocale,
                               encodeUtf8String(locale.languageCode()));
    co_return;
}

QCoro::Task<void> LocaleNotifier::toggle() {
    return setLocale(value().languageCode() == russian().languageCode() ? english() : russian());
}

void LocaleNotifier::choose(const QString& languageCode) {
    guardInvokable("AppLanguage.choose",
                   [&] { spawn(setLocale(AppLocale(languageCode)), "AppLanguage.choose"); });
}

void LocaleNotifier::switchLanguage() {
    guardInvokable("AppLanguage.switchLanguage",
                   [&] { spawn(toggle(), "AppLanguage.switchLanguage"); });
}

}  // namespace orvane
