/*
 * Loads the saved accent colour as the holder's first value and, on each change, announces the new
 * colour before storing it.
 */
#include "app/presentation/providers/appearance/accent_color_notifier.h"

#include "app/core/async/spawn.h"
#include "app/presentation/providers/appearance/appearance_settings.h"
#include "app/presentation/state/invokable_guard.h"

namespace orvane {

namespace {

Argb storedColor() {
    // The unsigned cast lets the mask work on a negative integer too: a stored -1 reads as
    // 0xFFFFFFFF, opaque white.
    const std::optional<qint64> stored =
        appearance_settings::readInteger(appearance_settings::kAccentColor);
    // Only the low 32 bits are a colour, whatever a writer put above them.
    return stored ? static_cast<Argb>(static_cast<quint64>(*stored) & 0xFFFFFFFFu)
                  : kDefaultAccentColor;
}

}  // namespace

AccentColorNotifier::AccentColorNotifier() : StateHolder(storedColor()) {}

QCoro::Task<void> AccentColorNotifier::setAccentColor(Argb color) {
    setValue(color);
    appearance_settings::write(appearance_settings::kAccentColor, static_cast<qint64>(color));
    co_return;
}

// Goes through rgba(), which keeps the alpha channel; rgb() would make every colour opaque.
void AccentColorNotifier::choose(const QColor& color) {
    guardInvokable("AccentColor.choose",
                   [&] { spawn(setAccentColor(color.rgba()), "AccentColor.choose"); });
}

}  // namespace orvane
