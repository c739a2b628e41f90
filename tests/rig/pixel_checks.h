#pragma once

// What the pixel tests read off a screenshot: where a named item is, and colours as the window
// composes them.

#include <QColor>
#include <QJsonObject>
#include <QRect>
#include <QString>

#include <cstdlib>

#include "tests/rig/screen_rig.h"

namespace orvane::test {

// The named item's rectangle in window coordinates; empty when no item has the name.
inline QRect rectOf(const ScreenRig& rig, const QString& name) {
    for (const auto& value : rig.items()) {
        const QJsonObject item = value.toObject();
        if (item.value(QStringLiteral("name")).toString() == name) {
            return {item.value(QStringLiteral("x")).toInt(),
                    item.value(QStringLiteral("y")).toInt(),
                    item.value(QStringLiteral("width")).toInt(),
                    item.value(QStringLiteral("height")).toInt()};
        }
    }
    return {};
}

// `top` drawn over `bottom`, as the window composes a translucent colour.
inline QColor over(const QColor& top, const QColor& bottom) {
    const qreal a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + bottom.redF() * (1 - a),
                            top.greenF() * a + bottom.greenF() * (1 - a),
                            top.blueF() * a + bottom.blueF() * (1 - a));
}

// Each channel within `tolerance` (antialiasing and rounding of blended colours).
inline bool near(const QColor& a, const QColor& b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace orvane::test
