/*
 * Paints a country flag from an SVG resource as a Qt Quick item, and gives QML the code for a
 * name. A code passes through resourceFor(), which both known() and paint() use, so a malformed
 * code is unknown and draws nothing. The setters emit and repaint only on a real change.
 */
#include "app/presentation/widgets/flag_image.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include <algorithm>

#include "app/core/utils/country_utils.h"

namespace orvane {

FlagImage::FlagImage(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

QString FlagImage::resourceFor(const QString& code) {
    if (code.size() != 2) {
        return {};
    }
    // Letters outside ASCII are refused too, so "RU" gives :/Orvane/flags/ru.svg while "r1" gives
    // an empty path.
    for (const QChar c : code) {
        if (c.unicode() > 0x7F || !c.isLetter()) {
            return {};
        }
    }
    return QStringLiteral(":/Orvane/flags/%1.svg").arg(code.toLower());
}

void FlagImage::setCode(const QString& code) {
    if (code == code_) {
        return;
    }
    code_ = code;
    emit codeChanged();
    update();
}

void FlagImage::setRound(bool round) {
    if (round == round_) {
        return;
    }
    round_ = round;
    emit roundChanged();
    update();
}

void FlagImage::setRadius(qreal radius) {
    // The comparison is relative, so against a radius of 0 only another 0 counts as equal.
    if (qFuzzyCompare(radius, radius_)) {
        return;
    }
    radius_ = radius;
    emit radiusChanged();
    update();
}

// Tests only that the resource exists; paint() also needs it to parse as SVG.
bool FlagImage::known() const {
    const QString resource = resourceFor(code_);
    return !resource.isEmpty() && QFile::exists(resource);
}

void FlagImage::paint(QPainter* painter) {
    const QString resource = resourceFor(code_);
    if (resource.isEmpty()) {
        return;
    }
    QSvgRenderer renderer(resource);
    if (!renderer.isValid()) {
        return;
    }
    const QRectF area(0, 0, width(), height());
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    if (round_) {
        shape.addEllipse(area);
    } else {
        shape.addRoundedRect(area, radius_, radius_);
    }
    painter->setClipPath(shape);
    // The flags are square: a wider box shows the middle band of the flag, not a stretched one.
    const qreal side = std::max(area.width(), area.height());
    // A 60 by 40 box gives a side of 60 and a top of -10, so 10 is clipped away above and below.
    renderer.render(painter,
                    QRectF((area.width() - side) / 2, (area.height() - side) / 2, side, side));
}

QString FlagCodes::codeForName(const QString& name) {
    const std::optional<QString> code = countryCodeFromName(name);
    return code ? code->toLower() : QString();
}

}  // namespace orvane
