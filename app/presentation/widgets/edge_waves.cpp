#include "app/presentation/widgets/edge_waves.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvane {

namespace {

constexpr QRgb kWaveRed = 0xFFEF4444;

EdgeWaveLine travelLine(WaveEdge edge, int index, double opacity, double phase, double along,
                        double width, double height) {
    EdgeWaveLine line;
    line.edge = edge;
    line.index = index;
    line.phase = phase;
    line.opacity = opacity;
    const double remaining = 1 - phase;
    switch (edge) {
        case WaveEdge::top:
            line.outer = QPointF(along * width, 0);
            line.inner = line.outer + QPointF(0, 0.38 * remaining * height);
            break;
        case WaveEdge::bottom:
            line.outer = QPointF(along * width, height);
            line.inner = line.outer - QPointF(0, 0.38 * remaining * height);
            break;
        case WaveEdge::left:
            line.outer = QPointF(0, along * height);
            line.inner = line.outer + QPointF(0.38 * remaining * width, 0);
            break;
        case WaveEdge::right:
            line.outer = QPointF(width, along * height);
            line.inner = line.outer - QPointF(0.38 * remaining * width, 0);
            break;
    }
    return line;
}

}  // namespace

double clampWaveIntensity(double intensity) {
    return std::isnan(intensity) ? 0.35 : std::clamp(intensity, 0.35, 1.0);
}

std::vector<EdgeWaveLine> edgeWaveLines(double t, double k, double width, double height) {
    const double intensity = clampWaveIntensity(k);
    std::vector<EdgeWaveLine> lines;
    for (int i = 0; i < kEdgeWaveLinesPerEdge; ++i) {
        const double shifted = static_cast<double>(i) / kEdgeWaveLinesPerEdge + t;
        const double phase = shifted - std::floor(shifted);
        const double strength = std::sin(std::numbers::pi * phase);
        if (strength < 0.04) {
            continue;
        }
        const double a = (0.22 * strength + 0.12) * intensity;
        const double along = (i + 0.5) / kEdgeWaveLinesPerEdge;
        lines.push_back(travelLine(WaveEdge::top, i, a, phase, along, width, height));
        lines.push_back(travelLine(WaveEdge::bottom, i, 0.92 * a, phase, along, width, height));
        lines.push_back(travelLine(WaveEdge::left, i, 0.88 * a, phase, along, width, height));
        lines.push_back(travelLine(WaveEdge::right, i, 0.88 * a, phase, along, width, height));
    }
    return lines;
}

EdgeWavesPainter::EdgeWavesPainter(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &EdgeWavesPainter::changed, this, [this] { update(); });
}

void EdgeWavesPainter::setPhase(double phase) {
    if (phase != phase_) {
        phase_ = phase;
        emit changed();
    }
}

void EdgeWavesPainter::setIntensity(double intensity) {
    if (intensity != intensity_) {
        intensity_ = intensity;
        emit changed();
    }
}

void EdgeWavesPainter::paint(QPainter* painter) {
    painter->setRenderHint(QPainter::Antialiasing);
    const auto shade = [](double alpha) {
        QColor color = QColor::fromRgba(kWaveRed);
        color.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
        return color;
    };
    for (const EdgeWaveLine& line : edgeWaveLines(phase_, intensity_, width(), height())) {
        QLinearGradient gradient(line.inner, line.outer);
        gradient.setColorAt(0, shade(line.innerAlpha()));
        gradient.setColorAt(EdgeWaveLine::kMiddleStop, shade(line.middleAlpha()));
        gradient.setColorAt(1, shade(0));
        QPen pen(QBrush(gradient), kEdgeWaveStrokeWidth);
        pen.setCapStyle(Qt::RoundCap);
        painter->setPen(pen);
        painter->drawLine(line.inner, line.outer);
    }
}

}  // namespace orvane
