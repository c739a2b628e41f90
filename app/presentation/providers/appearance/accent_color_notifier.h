#pragma once

#include <QColor>

#include <memory>

#include <qcoro/qcorotask.h>

#include "app/presentation/state/app_container.h"
#include "app/presentation/state/state_holder.h"
#include "app/presentation/theme/color_scheme.h"

namespace orvane {

// The accent colour that the light and dark themes are made from. Kept under "accent_color" of
// the "settings" store as an integer, the 32-bit ARGB value; anything else, or nothing, is the
// default colour.
class AccentColorNotifier final : public StateHolder<Argb> {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color NOTIFY changed)
  public:
    // Reads the store once. Throws StateError when "settings" is not open.
    AccentColorNotifier();

    // Announces the colour at once, then writes it. A failed write fails the task; the announced
    // colour stays until the next start.
    QCoro::Task<void> setAccentColor(Argb color);

    [[nodiscard]] QColor color() const { return QColor::fromRgba(value()); }

    // For QML: setAccentColor with the colour.
    Q_INVOKABLE void choose(const QColor& color);
};

template <>
struct HolderFactory<AccentColorNotifier> {
    static std::unique_ptr<AccentColorNotifier> create(AppContainer&) {
        return std::make_unique<AccentColorNotifier>();
    }
};

}  // namespace orvane
