/*
 * Derives a whole light or dark colour scheme from the hue of one seed colour. fromSeed() measures
 * the seed once, builds six palettes of fixed chroma, and picks each role as a tone of one
 * palette, so light and dark differ only in the tones. kRoles pairs the resulting fields with
 * their names, so code can walk the roles without naming each field.
 */
#include "app/presentation/theme/color_scheme.h"

#include <cmath>

namespace orvane {

// Kept by hand beside the struct: a new role needs a field, an entry here and the array size
// raised in both declarations. Too few entries would still compile and leave null names and null
// member pointers at the end.
const std::array<std::pair<const char*, Argb ColorScheme::*>, 34> ColorScheme::kRoles{{
    {"primary", &ColorScheme::primary},
    {"onPrimary", &ColorScheme::onPrimary},
    {"primaryContainer", &ColorScheme::primaryContainer},
    {"onPrimaryContainer", &ColorScheme::onPrimaryContainer},
    {"inversePrimary", &ColorScheme::inversePrimary},
    {"secondary", &ColorScheme::secondary},
    {"onSecondary", &ColorScheme::onSecondary},
    {"secondaryContainer", &ColorScheme::secondaryContainer},
    {"onSecondaryContainer", &ColorScheme::onSecondaryContainer},
    {"tertiary", &ColorScheme::tertiary},
    {"onTertiary", &ColorScheme::onTertiary},
    {"tertiaryContainer", &ColorScheme::tertiaryContainer},
    {"onTertiaryContainer", &ColorScheme::onTertiaryContainer},
    {"error", &ColorScheme::error},
    {"onError", &ColorScheme::onError},
    {"errorContainer", &ColorScheme::errorContainer},
    {"onErrorContainer", &ColorScheme::onErrorContainer},
    {"surface", &ColorScheme::surface},
    {"onSurface", &ColorScheme::onSurface},
    {"onSurfaceVariant", &ColorScheme::onSurfaceVariant},
    {"surfaceDim", &ColorScheme::surfaceDim},
    {"surfaceBright", &ColorScheme::surfaceBright},
    {"surfaceContainerLowest", &ColorScheme::surfaceContainerLowest},
    {"surfaceContainerLow", &ColorScheme::surfaceContainerLow},
    {"surfaceContainer", &ColorScheme::surfaceContainer},
    {"surfaceContainerHigh", &ColorScheme::surfaceContainerHigh},
    {"surfaceContainerHighest", &ColorScheme::surfaceContainerHighest},
    {"inverseSurface", &ColorScheme::inverseSurface},
    {"onInverseSurface", &ColorScheme::onInverseSurface},
    {"outline", &ColorScheme::outline},
    {"outlineVariant", &ColorScheme::outlineVariant},
    {"shadow", &ColorScheme::shadow},
    {"scrim", &ColorScheme::scrim},
    {"surfaceTint", &ColorScheme::surfaceTint},
}};

// Only the seed's hue is used. Its chroma and tone are dropped, so a pale and a vivid seed of
// equal hue give the same scheme.
ColorScheme ColorScheme::fromSeed(Argb seed, bool dark) {
    const Hct source = Hct::fromArgb(seed);
    const double hue = source.hue();
    const TonalPalette primary(hue, 36.0);
    const TonalPalette secondary(hue, 16.0);
    // The remainder keeps the turned hue on the circle: 330 + 60 = 390 becomes 30.
    const TonalPalette tertiary(std::fmod(hue + 60.0, 360.0), 24.0);
    const TonalPalette neutral(hue, 6.0);
    const TonalPalette neutralVariant(hue, 8.0);
    const TonalPalette error(25.0, 84.0);

    // Tones of the accent roles: the colour, its text, its container, the container's text.
    const double accent = dark ? 80 : 40;
    // Text stays 60 tones from its accent in both schemes: 80 against 20 in dark, 40 against 100
    // in light.
    const double onAccent = dark ? 20 : 100;
    const double container = dark ? 30 : 90;
    const double onContainer = dark ? 90 : 10;

    ColorScheme s{};
    s.primary = primary.tone(accent);
    s.onPrimary = primary.tone(onAccent);
    s.primaryContainer = primary.tone(container);
    s.onPrimaryContainer = primary.tone(onContainer);
    // Takes the accent tone of the opposite scheme, since it is meant to sit on inverseSurface,
    // which is light in the dark scheme and dark in the light one.
    s.inversePrimary = primary.tone(dark ? 40 : 80);
    s.secondary = secondary.tone(accent);
    s.onSecondary = secondary.tone(onAccent);
    s.secondaryContainer = secondary.tone(container);
    s.onSecondaryContainer = secondary.tone(onContainer);
    s.tertiary = tertiary.tone(accent);
    s.onTertiary = tertiary.tone(onAccent);
    s.tertiaryContainer = tertiary.tone(container);
    s.onTertiaryContainer = tertiary.tone(onContainer);
    s.error = error.tone(accent);
    s.onError = error.tone(onAccent);
    s.errorContainer = error.tone(container);
    s.onErrorContainer = error.tone(onContainer);
    s.surface = neutral.tone(dark ? 6 : 98);
    s.onSurface = neutral.tone(dark ? 90 : 10);
    s.onSurfaceVariant = neutralVariant.tone(dark ? 80 : 30);
    // In the dark scheme this equals surface (6), while in the light one surfaceBright equals it
    // (98).
    s.surfaceDim = neutral.tone(dark ? 6 : 87);
    s.surfaceBright = neutral.tone(dark ? 24 : 98);
    s.surfaceContainerLowest = neutral.tone(dark ? 4 : 100);
    s.surfaceContainerLow = neutral.tone(dark ? 10 : 96);
    s.surfaceContainer = neutral.tone(dark ? 12 : 94);
    s.surfaceContainerHigh = neutral.tone(dark ? 17 : 92);
    s.surfaceContainerHighest = neutral.tone(dark ? 22 : 90);
    s.inverseSurface = neutral.tone(dark ? 90 : 20);
    s.onInverseSurface = neutral.tone(dark ? 20 : 95);
    s.outline = neutralVariant.tone(dark ? 60 : 50);
    s.outlineVariant = neutralVariant.tone(dark ? 30 : 80);
    s.shadow = neutral.tone(0);
    s.scrim = neutral.tone(0);
    // Copies a finished role, so it must stay after the assignment of primary.
    s.surfaceTint = s.primary;
    return s;
}

}  // namespace orvane
