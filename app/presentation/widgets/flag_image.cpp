#include "app/presentation/widgets/flag_image.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

namespace orvane {

FlagImage::FlagImage(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

QString FlagImage::resourceFor(const QString& code) {
    if (code.size() != 2) {
        return {};
    }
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
    if (round_) {
        QPainterPath circle;
        circle.addEllipse(area);
        painter->setClipPath(circle);
    }
    renderer.render(painter, area);
}

}  // namespace orvane
