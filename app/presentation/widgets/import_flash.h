#pragma once

// The confirmation played once over a page after a subscription import: the page darkens, a ring
// spreads, a check disc springs in and a card with the title and the server count slides up. The
// frames are worked out here from the time since the start; ImportSuccessFlash.qml only drives
// the time and draws what a frame says.

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>
#include <QQuickPaintedItem>
#include <QString>

#include "app/l10n/app_strings.h"

namespace orvane {

// Every drawn value of one moment of the flash.
struct FlashFrame {
    // 0 at the start, 1 at the end.
    double progress = 0;
    // Opacity of the black backdrop.
    double backdropOpacity = 0;
    // The ring's radius as a share of the shorter side of the covered area, and its opacity.
    double ringRadiusShare = 0;
    double ringOpacity = 0;
    // Scale (it springs above 1) and opacity of the check disc.
    double iconScale = 0;
    double iconOpacity = 0;
    // The space between the disc and the card, the card's downward offset and its opacity.
    double textGap = 0;
    double textOffset = 0;
    double textOpacity = 0;
};

class FlashTimeline {
  public:
    static constexpr int kDurationMs = 880;

    // The frame `ms` after the start; before 0 and after the end it holds the first and the
    // last frame.
    [[nodiscard]] static FlashFrame at(double ms);
    [[nodiscard]] static FlashFrame atProgress(double progress);

    // The easing curves of the four parts, each over its own interval of the progress.
    [[nodiscard]] static double backdrop(double progress);
    [[nodiscard]] static double iconFade(double progress);
    [[nodiscard]] static double iconScale(double progress);
    [[nodiscard]] static double textSlide(double progress);
};

// Curves by their usual names: "ease out" and "ease out cubic" are the cubic Béziers
// (0, 0, 0.58, 1) and (0.215, 0.61, 0.355, 1); "elastic out" springs with amplitude 1 and period
// 0.4. Each maps 0 to 0 and 1 to 1.
double easeOut(double t);
double easeOutCubic(double t);
double elasticOut(double t);

// One run of the flash as its view plays it. The view animates `progress` from 0 to 1 over
// FlashTimeline::kDurationMs, once; the frame's values follow. `finished` comes once, when the
// end is reached while the flash is shown, and never again, whatever the view does after.
class FlashPlayback : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY frameChanged)
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(int serverCount READ serverCount WRITE setServerCount NOTIFY textsChanged)
    // Empty for the default title.
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY textsChanged)
    Q_PROPERTY(QString titleText READ titleText NOTIFY textsChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY textsChanged)
    Q_PROPERTY(int duration READ duration CONSTANT)
    Q_PROPERTY(double backdropOpacity READ backdropOpacity NOTIFY frameChanged)
    Q_PROPERTY(double ringRadiusShare READ ringRadiusShare NOTIFY frameChanged)
    Q_PROPERTY(double ringOpacity READ ringOpacity NOTIFY frameChanged)
    Q_PROPERTY(double iconScale READ iconScale NOTIFY frameChanged)
    Q_PROPERTY(double iconOpacity READ iconOpacity NOTIFY frameChanged)
    Q_PROPERTY(double textGap READ textGap NOTIFY frameChanged)
    Q_PROPERTY(double textOffset READ textOffset NOTIFY frameChanged)
    Q_PROPERTY(double textOpacity READ textOpacity NOTIFY frameChanged)
    Q_PROPERTY(bool done READ done NOTIFY finished)
  public:
    explicit FlashPlayback(QObject* parent = nullptr);

    [[nodiscard]] double progress() const { return frame_.progress; }
    void setProgress(double progress);
    [[nodiscard]] bool shown() const { return shown_; }
    void setShown(bool shown);
    [[nodiscard]] int serverCount() const { return serverCount_; }
    void setServerCount(int count);
    [[nodiscard]] QString title() const { return title_; }
    void setTitle(const QString& title);
    [[nodiscard]] QString titleText() const;
    [[nodiscard]] QString countText() const;
    [[nodiscard]] static int duration() { return FlashTimeline::kDurationMs; }

    [[nodiscard]] double backdropOpacity() const { return frame_.backdropOpacity; }
    [[nodiscard]] double ringRadiusShare() const { return frame_.ringRadiusShare; }
    [[nodiscard]] double ringOpacity() const { return frame_.ringOpacity; }
    [[nodiscard]] double iconScale() const { return frame_.iconScale; }
    [[nodiscard]] double iconOpacity() const { return frame_.iconOpacity; }
    [[nodiscard]] double textGap() const { return frame_.textGap; }
    [[nodiscard]] double textOffset() const { return frame_.textOffset; }
    [[nodiscard]] double textOpacity() const { return frame_.textOpacity; }
    [[nodiscard]] bool done() const { return done_; }

  signals:
    void frameChanged();
    void shownChanged();
    void textsChanged();
    void finished();

  private:
    void finishIfDue();

    FlashFrame frame_;
    bool shown_ = true;
    bool done_ = false;
    int serverCount_ = 0;
    QString title_;
};

// The flash's spreading ring: an outline 2.5 wide around (half the width, 0.42 of the height).
class PulseRingPainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double radiusShare READ radiusShare WRITE setRadiusShare NOTIFY changed)
    Q_PROPERTY(double ringOpacity READ ringOpacity WRITE setRingOpacity NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
  public:
    explicit PulseRingPainter(QQuickItem* parent = nullptr);

    [[nodiscard]] double radiusShare() const { return radiusShare_; }
    void setRadiusShare(double share);
    [[nodiscard]] double ringOpacity() const { return opacity_; }
    void setRingOpacity(double opacity);
    [[nodiscard]] QColor color() const { return color_; }
    void setColor(const QColor& color);

    void paint(QPainter* painter) override;

  signals:
    void changed();

  private:
    double radiusShare_ = 0;
    double opacity_ = 0;
    QColor color_;
};

// The flash's check disc without its mark: a circle of `discSize` in the middle of the item with a
// diagonal gradient from `color` mixed 12 % towards white (top left) to `color` (bottom right),
// over a soft shadow of `color` at 45 % that fades out over `blur` beyond the circle.
class GlowDisc : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(double discSize READ discSize WRITE setDiscSize NOTIFY changed)
    Q_PROPERTY(double blur READ blur WRITE setBlur NOTIFY changed)
  public:
    explicit GlowDisc(QQuickItem* parent = nullptr);

    [[nodiscard]] QColor color() const { return color_; }
    void setColor(const QColor& color);
    [[nodiscard]] double discSize() const { return discSize_; }
    void setDiscSize(double size);
    [[nodiscard]] double blur() const { return blur_; }
    void setBlur(double blur);

    void paint(QPainter* painter) override;

  signals:
    void changed();

  private:
    QColor color_;
    double discSize_ = 100;
    double blur_ = 32;
};

}  // namespace orvane
