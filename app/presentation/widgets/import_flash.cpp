/*
 * Computes and paints the import confirmation. FlashTimeline turns progress into a FlashFrame by
 * running each part's easing curve over its own stretch of the time. FlashPlayback holds the
 * current frame, the texts and the shown state, and emits finished() once when both the end and
 * visibility are reached. PulseRingPainter and GlowDisc draw from their own properties and know
 * nothing of the timeline.
 */
#include "app/presentation/widgets/import_flash.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/l10n/app_locale.h"

namespace orvane {

namespace {

// The y of a cubic Bézier from (0, 0) to (1, 1) with the control points (x1, y1) and (x2, y2),
// at the x = t: the curve's parameter is found by bisection, which cannot diverge.
double cubicBezier(double x1, double y1, double x2, double y2, double t) {
    // One coordinate of the curve at parameter s; the end points 0 and 1 are built in, so only the
    // two control values are passed. It serves for x in the search and for y in the result.
    const auto along = [](double a, double b, double s) {
        return 3 * a * (1 - s) * (1 - s) * s + 3 * b * (1 - s) * s * s + s * s * s;
    };
    if (t <= 0) {
        return 0;
    }
    if (t >= 1) {
        return 1;
    }
    double low = 0;
    double high = 1;
    double s = t;
    // Needs x to grow with s, which holds for control x values within 0 to 1. For easeOut at t =
    // 0.5 the first middle, s = 0.5, gives x = 0.3425, so the search moves to the upper half.
    // Sixty halvings bring the range down to the limits of a double.
    for (int step = 0; step < 60; ++step) {
        s = (low + high) / 2;
        if (along(x1, x2, s) < t) {
            low = s;
        } else {
            high = s;
        }
    }
    return along(y1, y2, s);
}

// The curve's value over [begin, end] of the progress: 0 before, 1 after.
template <typename Curve>
double interval(double begin, double end, Curve curve, double progress) {
    // Needs begin < end. For the icon's scale, over 0.05 to 0.72, a progress of 0.385 gives 0.335
    // / 0.67 = 0.5.
    const double t = std::clamp((progress - begin) / (end - begin), 0.0, 1.0);
    if (t == 0.0 || t == 1.0) {
        return t;
    }
    return curve(t);
}

}  // namespace

double easeOut(double t) {
    return cubicBezier(0.0, 0.0, 0.58, 1.0, t);
}

double easeOutCubic(double t) {
    return cubicBezier(0.215, 0.61, 0.355, 1.0, t);
}

double elasticOut(double t) {
    constexpr double period = 0.4;
    if (t <= 0) {
        return 0;
    }
    // The formula itself gives 1 + 2^-10 at t = 1, so the exact end value is returned here.
    if (t >= 1) {
        return 1;
    }
    // A quarter period makes the sine -1 at t = 0, so the curve starts from 0. At t = 0.2 the sine
    // is 1 and the value is 0.25 + 1 = 1.25, above the target.
    const double shift = period / 4;
    return std::pow(2.0, -10 * t) * std::sin((t - shift) * 2 * std::numbers::pi / period) + 1;
}

double FlashTimeline::backdrop(double progress) {
    return interval(0.0, 0.35, easeOut, progress);
}

double FlashTimeline::iconFade(double progress) {
    return interval(0.0, 0.3, easeOut, progress);
}

double FlashTimeline::iconScale(double progress) {
    return interval(0.05, 0.72, elasticOut, progress);
}

double FlashTimeline::textSlide(double progress) {
    return interval(0.2, 0.55, easeOutCubic, progress);
}

// Clamps the progress first, so every value below comes from 0 to 1. The ring grows linearly from
// nothing to a share of 0.55 while its opacity falls from 0.18 to 0.054; it is still faintly there
// at the end. The gap shrinks from 32 to 20 and the offset from 16 to 0 as the text slides in.
FlashFrame FlashTimeline::atProgress(double progress) {
    const double p = std::clamp(progress, 0.0, 1.0);
    const double slide = textSlide(p);
    FlashFrame frame;
    frame.progress = p;
    frame.backdropOpacity = 0.5 * backdrop(p);
    frame.ringRadiusShare = 0.55 * p;
    frame.ringOpacity = (1 - 0.7 * p) * 0.18;
    // The spring's peak is cut at 1.2: at progress 0.184 the curve gives 1.25. The lower bound
    // keeps the scale from going negative.
    frame.iconScale = std::clamp(iconScale(p), 0.0, 1.2);
    frame.iconOpacity = std::clamp(iconFade(p), 0.0, 1.0);
    frame.textGap = 20 + 12 * (1 - slide);
    frame.textOffset = 16 * (1 - slide);
    frame.textOpacity = std::clamp(slide, 0.0, 1.0);
    return frame;
}

FlashFrame FlashTimeline::at(double ms) {
    // With a duration of 880, 440 ms is progress 0.5. The division is in floating point because ms
    // is a double.
    return atProgress(ms / kDurationMs);
}

// Starts from the computed first frame, not a default FlashFrame, whose ring opacity would be 0
// and not 0.18. The texts are looked up on each read, so a locale change only has to announce
// them.
FlashPlayback::FlashPlayback(QObject* parent) : QObject(parent), frame_(FlashTimeline::at(0)) {
    connect(&CurrentAppLocale::instance(), &CurrentAppLocale::localeChanged, this,
            &FlashPlayback::textsChanged);
}

void FlashPlayback::setProgress(double progress) {
    const FlashFrame next = FlashTimeline::atProgress(progress);
    // Compares the clamped values, so going from 1.0 to 1.2 changes nothing and emits nothing.
    if (next.progress == frame_.progress) {
        return;
    }
    frame_ = next;
    // The last frame is announced before finished(), so a handler of the latter already sees the
    // final values.
    emit frameChanged();
    finishIfDue();
}

void FlashPlayback::setShown(bool shown) {
    if (shown == shown_) {
        return;
    }
    shown_ = shown;
    emit shownChanged();
    // If the end was reached while hidden, showing the flash is what completes it.
    finishIfDue();
}

void FlashPlayback::finishIfDue() {
    if (done_ || !shown_ || frame_.progress < 1.0) {
        return;
    }
    // Set before the signal, so a handler that changes progress or shown cannot cause a second
    // one, and `done` already reads true when its notification arrives.
    done_ = true;
    emit finished();
}

void FlashPlayback::setServerCount(int count) {
    if (count == serverCount_) {
        return;
    }
    serverCount_ = count;
    emit textsChanged();
}

void FlashPlayback::setTitle(const QString& title) {
    if (title == title_) {
        return;
    }
    title_ = title;
    emit textsChanged();
}

QString FlashPlayback::titleText() const {
    return title_.isEmpty() ? l10nOf().orvaneSubscriptionAdded() : title_;
}

QString FlashPlayback::countText() const {
    return l10nOf().serverCountLabel(serverCount_);
}

PulseRingPainter::PulseRingPainter(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    // The setters only emit changed(); this connection turns that into a repaint.
    connect(this, &PulseRingPainter::changed, this, [this] { update(); });
}

void PulseRingPainter::setRadiusShare(double share) {
    if (share != radiusShare_) {
        radiusShare_ = share;
        emit changed();
    }
}

void PulseRingPainter::setRingOpacity(double opacity) {
    if (opacity != opacity_) {
        opacity_ = opacity;
        emit changed();
    }
}

void PulseRingPainter::setColor(const QColor& color) {
    if (color != color_) {
        color_ = color;
        emit changed();
    }
}

void PulseRingPainter::paint(QPainter* painter) {
    // In an 800 by 600 area a share of 0.55 gives a radius of 330 around (400, 252).
    const double radius = radiusShare_ * std::min(width(), height());
    if (radius <= 0 || opacity_ <= 0) {
        return;
    }
    QColor stroke = color_;
    // Replaces whatever alpha the colour carried; the ring's strength comes from opacity_ alone.
    stroke.setAlphaF(static_cast<float>(std::clamp(opacity_, 0.0, 1.0)));
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(stroke, 2.5));
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(QPointF(width() / 2, height() * 0.42), radius, radius);
}

GlowDisc::GlowDisc(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &GlowDisc::changed, this, [this] { update(); });
}

void GlowDisc::setColor(const QColor& color) {
    if (color != color_) {
        color_ = color;
        emit changed();
    }
}

void GlowDisc::setDiscSize(double size) {
    if (size != discSize_) {
        discSize_ = size;
        emit changed();
    }
}

void GlowDisc::setBlur(double blur) {
    if (blur != blur_) {
        blur_ = blur;
        emit changed();
    }
}

void GlowDisc::paint(QPainter* painter) {
    const QPointF centre(width() / 2, height() / 2);
    const double radius = discSize_ / 2;
    // The glow reaches past the disc, so the item must be at least discSize + 2 * blur on each
    // side to show it whole: 164 with the defaults.
    const double outer = radius + blur_;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);

    // A blur fades roughly as a Gaussian: half the strength at the disc's edge, nothing left at
    // the blur's end.
    QColor shadow = color_;
    shadow.setAlphaF(0.45F);
    QColor half = shadow;
    half.setAlphaF(shadow.alphaF() / 2);
    QColor clear = shadow;
    clear.setAlpha(0);
    QRadialGradient glow(centre, outer);
    glow.setColorAt(0, shadow);
    // With radius 50 and blur 32 the outer radius is 82 and the stops fall at 34/82, 50/82 and 1.
    // The maximum keeps this stop from going negative when the blur is more than twice the radius.
    glow.setColorAt(std::max(0.0, (radius - blur_ / 2) / outer), shadow);
    glow.setColorAt(radius / outer, half);
    glow.setColorAt(1, clear);
    painter->setBrush(glow);
    painter->drawEllipse(centre, outer, outer);

    const QColor white(Qt::white);
    const QColor light = QColor::fromRgbF(
        static_cast<float>(color_.redF() + (white.redF() - color_.redF()) * 0.12),
        static_cast<float>(color_.greenF() + (white.greenF() - color_.greenF()) * 0.12),
        static_cast<float>(color_.blueF() + (white.blueF() - color_.blueF()) * 0.12));
    // The gradient runs between the corners of the square around the disc, so the disc's own edge
    // shows colours slightly inside the two ends. Drawn after the glow, it covers the glow's
    // middle.
    QLinearGradient fill(centre - QPointF(radius, radius), centre + QPointF(radius, radius));
    fill.setColorAt(0, light);
    fill.setColorAt(1, color_);
    painter->setBrush(fill);
    painter->drawEllipse(centre, radius, radius);
}

}  // namespace orvane
