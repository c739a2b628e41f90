#pragma once

#include <QString>

#include <array>
#include <memory>

#include <qcoro/qcorotask.h>

#include "app/l10n/app_locale.h"
#include "app/l10n/app_strings.h"
#include "app/presentation/state/app_container.h"
#include "app/presentation/state/state_holder.h"

namespace orvane {

// The interface language, Russian or English. Kept under "app_locale" of the "settings" store as
// the language code; exactly "en" is English, any other text, or nothing, is Russian. The holder
// also sets the process's current locale, so the QML text object and l10nOf() follow it at once.
class LocaleNotifier final : public StateHolder<AppLocale> {
    Q_OBJECT
    Q_PROPERTY(QString languageCode READ languageCode NOTIFY changed)
  public:
    // The languages the application offers, Russian first.
    static const std::array<AppLocale, 2>& supportedLocales();

    // Reads the store once. Throws StateError when "settings" is not open.
    LocaleNotifier();

    // Announces the locale at once, then writes its language code. A failed write fails the
    // task; the announced locale stays until the next start.
    QCoro::Task<void> setLocale(AppLocale locale);
    // English when the current language is Russian, else Russian.
    QCoro::Task<void> toggle();

    [[nodiscard]] QString languageCode() const { return value().languageCode(); }
    // The text table of the current language. Watchers of the language are told of every
    // change through listen() and changed(), after which this gives the new table.
    [[nodiscard]] AppStrings strings() const { return AppStrings(value()); }

    // For QML: setLocale with the language of that code.
    Q_INVOKABLE void choose(const QString& languageCode);
    // For QML: toggle.
    Q_INVOKABLE void switchLanguage();
};

template <>
struct HolderFactory<LocaleNotifier> {
    static std::unique_ptr<LocaleNotifier> create(AppContainer&) {
        return std::make_unique<LocaleNotifier>();
    }
};

}  // namespace orvane
