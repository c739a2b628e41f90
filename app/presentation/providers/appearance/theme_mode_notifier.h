#pragma once

#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

#include "app/presentation/state/app_container.h"
#include "app/presentation/state/state_holder.h"
#include "app/presentation/theme/theme_mode.h"

namespace orvane {

// The theme mode: system (follow the desktop), light or dark. Kept as the text "system", "light"
// or "dark" under "theme_mode" of the "settings" store; any other text, or nothing, is system.
class ThemeModeNotifier final : public StateHolder<ThemeMode> {
    Q_OBJECT
    // "system", "light" or "dark".
    Q_PROPERTY(QString mode READ modeName NOTIFY changed)
  public:
    // Reads the store once. Throws StateError when "settings" is not open.
    ThemeModeNotifier();

    // Announces the mode at once, then writes it (also when it is the mode already). A failed
    // write fails the task; the announced mode stays until the next start.
    QCoro::Task<void> setThemeMode(ThemeMode mode);

    [[nodiscard]] QString modeName() const { return themeModeName(value()); }

    // For QML: setThemeMode with the mode of that name; an unknown name changes nothing.
    Q_INVOKABLE void choose(const QString& mode);
};

template <>
struct HolderFactory<ThemeModeNotifier> {
    static std::unique_ptr<ThemeModeNotifier> create(AppContainer&) {
        return std::make_unique<ThemeModeNotifier>();
    }
};

}  // namespace orvane
