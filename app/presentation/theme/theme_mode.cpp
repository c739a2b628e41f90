/*
 * Maps theme modes to names and back, the reverse lookup comparing against the forward mapping so
 * spellings stay in one place.
 */
#include "app/presentation/theme/theme_mode.h"

namespace orvane {

QString themeModeName(ThemeMode mode) {
    switch (mode) {
        case ThemeMode::light:
            return QStringLiteral("light");
        case ThemeMode::dark:
            return QStringLiteral("dark");
        // Leaves the switch for the final return, which also covers values outside the enum.
        case ThemeMode::system:
            break;
    }
    return QStringLiteral("system");
}

std::optional<ThemeMode> themeModeFromName(const QString& name) {
    // A mode missing from this list would never be recognised by name.
    for (const ThemeMode mode : {ThemeMode::system, ThemeMode::light, ThemeMode::dark}) {
        if (name == themeModeName(mode)) {
            return mode;
        }
    }
    // Matching is case-sensitive: "Dark" ends here.
    return std::nullopt;
}

}  // namespace orvane
