#pragma once

// The warning that ripples along the window's edges while a risky question is open: on each of
// the four edges, eleven short red lines that start long and faint, brighten while they withdraw
// towards the edge, and fade out there, one eleventh of a 2.8 s cycle apart.

#include <QtQml/qqmlregistration.h>
#include <QPointF>
#include <QQuickPaintedItem>

#include <vector>

namespace orvane {

enum class WaveEdge { top, bottom, left, right };

struct EdgeWaveLine {
    WaveEdge edge = WaveEdge::top;
    // Which of the eleven lines, and where it is in its cycle (0 to 1).
    int index = 0;
    double phase = 0;
    // The line's opacity; the gradient along it takes shares of it.
    double opacity = 0;
    // On the edge, and inside the area.
    QPointF outer;
    QPointF inner;

    // The gradient from the inner end (0) to the edge (1).
    [[nodiscard]] double innerAlpha() const { return 0.55 * opacity; }
    [[nodiscard]] double middleAlpha() const { return 0.15 * opacity; }
    static constexpr double kMiddleStop = 0.55;
};

inline constexpr int kEdgeWaveLinesPerEdge = 11;
inline constexpr int kEdgeWaveCycleMs = 2800;
inline constexpr double kEdgeWaveStrokeWidth = 1.25;

// The intensity as it is drawn: 0.35 to 1.
double clampWaveIntensity(double intensity);

// The lines of one frame at the animation value `t` (0 to 1) with the intensity `k` (clamped
// here too), on an area `width` × `height`: per line index the top, bottom, left and right line,
// leaving out the lines too faint to draw this frame.
std::vector<EdgeWaveLine> edgeWaveLines(double t, double k, double width, double height);

class EdgeWavesPainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // The animation value, 0 to 1.
    Q_PROPERTY(double phase READ phase WRITE setPhase NOTIFY changed)
    Q_PROPERTY(double intensity READ intensity WRITE setIntensity NOTIFY changed)
  public:
    explicit EdgeWavesPainter(QQuickItem* parent = nullptr);

    [[nodiscard]] double phase() const { return phase_; }
    void setPhase(double phase);
    // As given; drawn clamped.
    [[nodiscard]] double intensity() const { return intensity_; }
    void setIntensity(double intensity);

    void paint(QPainter* painter) override;

  signals:
    void changed();

  private:
    double phase_ = 0;
    double intensity_ = 1;
};

}  // namespace orvane
