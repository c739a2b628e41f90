/*
 * Restores the theme mode from its stored name and saves each newly chosen mode under that name.
 */
#include "app/presentation/providers/appearance/theme_mode_notifier.h"

#include "app/core/async/spawn.h"
#include "app/core/utils/utf8.h"
#include "app/presentation/providers/appearance/appearance_settings.h"
#include "app/presentation/state/invokable_guard.h"

namespace orvane {

namespace {

ThemeMode storedMode() {
    const std::optional<QString> text =
        appearance_settings::readText(appearance_settings::kThemeMode);
    if (!text) {
        return ThemeMode::system;
    }
    // The second fallback to system: the first covers a missing or non-text value, this one a text
    // that names no mode.
    const std::optional<ThemeMode> mode = themeModeFromName(*text);
    return mode.value_or(ThemeMode::system);
}

}  // namespace

ThemeModeNotifier::ThemeModeNotifier() : StateHolder(storedMode()) {}

QCoro::Task<void> ThemeModeNotifier::setThemeMode(ThemeMode mode) {
    setValue(mode);
    appearance_settings::write(appearance_settings::kThemeMode,
                               encodeUtf8String(themeModeName(mode)));
    co_return;
}

void ThemeModeNotifier::choose(const QString& mode) {
    guardInvokable("ThemeMode.choose", [&] {
        // The name is resolved before anything is spawned, so an unknown one causes neither an
        // announcement nor a write.
        if (const std::optional<ThemeMode> chosen = themeModeFromName(mode)) {
            spawn(setThemeMode(*chosen), "ThemeMode.choose");
        }
    });
}

}  // namespace orvane
