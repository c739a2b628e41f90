#pragma once

#include <QString>

#include <optional>

namespace orvane {

// Whether the screens are light, dark, or follow the desktop's choice.
enum class ThemeMode { system, light, dark };

// "system", "light" or "dark".
QString themeModeName(ThemeMode mode);
// The mode of exactly one of those names (letter case counts).
std::optional<ThemeMode> themeModeFromName(const QString& name);

}  // namespace orvane
