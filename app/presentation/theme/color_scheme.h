#pragma once

// The colour roles of a Material 3 tonal-spot scheme, made from one seed colour: the seed's hue
// at moderate chroma for the primary colours, the same hue muted for the secondary ones, the hue
// turned by 60° for the tertiary ones, near-greys of the hue for surfaces and outlines, and a
// fixed red for errors. Light and dark schemes take the same palettes at different tones.

#include <array>
#include <utility>

#include "app/presentation/theme/hct.h"

namespace orvane {

// The accent colour, and so the seed of the schemes, while the user has chosen none.
inline constexpr Argb kDefaultAccentColor = 0xFF5C6BC0;

struct ColorScheme {
    Argb primary;
    Argb onPrimary;
    Argb primaryContainer;
    Argb onPrimaryContainer;
    Argb inversePrimary;
    Argb secondary;
    Argb onSecondary;
    Argb secondaryContainer;
    Argb onSecondaryContainer;
    Argb tertiary;
    Argb onTertiary;
    Argb tertiaryContainer;
    Argb onTertiaryContainer;
    Argb error;
    Argb onError;
    Argb errorContainer;
    Argb onErrorContainer;
    Argb surface;
    Argb onSurface;
    Argb onSurfaceVariant;
    Argb surfaceDim;
    Argb surfaceBright;
    Argb surfaceContainerLowest;
    Argb surfaceContainerLow;
    Argb surfaceContainer;
    Argb surfaceContainerHigh;
    Argb surfaceContainerHighest;
    Argb inverseSurface;
    Argb onInverseSurface;
    Argb outline;
    Argb outlineVariant;
    Argb shadow;
    Argb scrim;
    Argb surfaceTint;

    static ColorScheme fromSeed(Argb seed, bool dark);

    // Every role with its name, in the order above.
    static const std::array<std::pair<const char*, Argb ColorScheme::*>, 34> kRoles;

    friend bool operator==(const ColorScheme&, const ColorScheme&) = default;
};

}  // namespace orvane
