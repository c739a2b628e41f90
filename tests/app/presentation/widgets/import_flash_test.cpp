// The import flash and the edge waves as numbers: the frames at fixed moments, the one call at
// the end, and the lines of the waves; then both painted into an image.

#include "app/presentation/widgets/import_flash.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QSignalSpy>

#include <cmath>
#include <numbers>

#include "app/l10n/app_locale.h"
#include "app/presentation/widgets/edge_waves.h"

namespace orvane {
namespace {

constexpr double kNear = 1e-9;

TEST(FlashTimelineTest, CurvesStartAtZeroEndAtOneAndTheSpringOvershoots) {
    for (const auto curve : {&easeOut, &easeOutCubic, &elasticOut}) {
        EXPECT_EQ(curve(0), 0);
        EXPECT_EQ(curve(1), 1);
    }
    // Ease out is ahead of linear time; the cubic one more so at its start.
    EXPECT_GT(easeOut(0.25), 0.25);
    EXPECT_GT(easeOutCubic(0.1), easeOut(0.1));
    // Amplitude 1, period 0.4: 2^-10t · sin((t − 0.1) · 2π / 0.4) + 1.
    for (const double t : {0.1, 0.2, 0.35, 0.6}) {
        SCOPED_TRACE(t);
        EXPECT_NEAR(elasticOut(t),
                    std::pow(2, -10 * t) * std::sin((t - 0.1) * 2 * std::numbers::pi / 0.4) + 1,
                    kNear);
    }
    EXPECT_GT(elasticOut(0.2), 1.0);
    // The Bézier (0, 0, 0.58, 1) at its parameter 0.5 passes (0.3425, 0.5).
    EXPECT_NEAR(easeOut(0.3425), 0.5, 1e-6);
}

TEST(FlashTimelineTest, FramesAtFixedMoments) {
    const FlashFrame start = FlashTimeline::at(0);
    EXPECT_EQ(start.backdropOpacity, 0);
    EXPECT_EQ(start.iconScale, 0);
    EXPECT_EQ(start.iconOpacity, 0);
    EXPECT_EQ(start.textOpacity, 0);
    EXPECT_EQ(start.textGap, 32);
    EXPECT_EQ(start.textOffset, 16);
    EXPECT_EQ(start.ringRadiusShare, 0);
    EXPECT_NEAR(start.ringOpacity, 0.18, kNear);

    // The backdrop is fully dark at 308 ms, the disc fully visible at 264 ms, the disc does not
    // grow before 44 ms and has settled at 634 ms, the text moves between 176 and 484 ms.
    EXPECT_NEAR(FlashTimeline::at(308).backdropOpacity, 0.5, kNear);
    EXPECT_LT(FlashTimeline::at(300).backdropOpacity, 0.5);
    EXPECT_NEAR(FlashTimeline::at(264).iconOpacity, 1, kNear);
    EXPECT_LT(FlashTimeline::at(250).iconOpacity, 1);
    EXPECT_EQ(FlashTimeline::at(44).iconScale, 0);
    EXPECT_GT(FlashTimeline::at(60).iconScale, 0);
    EXPECT_NEAR(FlashTimeline::at(634).iconScale, 1, kNear);
    EXPECT_EQ(FlashTimeline::at(176).textOpacity, 0);
    EXPECT_GT(FlashTimeline::at(200).textOpacity, 0);
    EXPECT_NEAR(FlashTimeline::at(484).textOpacity, 1, kNear);
    EXPECT_NEAR(FlashTimeline::at(484).textGap, 20, kNear);
    EXPECT_NEAR(FlashTimeline::at(484).textOffset, 0, kNear);

    // Halfway: p = 0.5. Ring 0.275 of the shorter side at (1 − 0.35) × 0.18; the spring is in
    // its overshoot, which the frame caps at 1.2.
    const FlashFrame half = FlashTimeline::at(440);
    EXPECT_NEAR(half.ringRadiusShare, 0.275, kNear);
    EXPECT_NEAR(half.ringOpacity, 0.65 * 0.18, kNear);
    EXPECT_NEAR(half.iconScale, std::min(1.2, elasticOut((0.5 - 0.05) / (0.72 - 0.05))), kNear);
    EXPECT_NEAR(half.textGap, 20 + 12 * (1 - easeOutCubic((0.5 - 0.2) / 0.35)), kNear);
    // The biggest overshoot of the spring is drawn as 1.2 at most.
    for (int ms = 0; ms <= FlashTimeline::kDurationMs; ms += 4) {
        EXPECT_LE(FlashTimeline::at(ms).iconScale, 1.2);
    }

    const FlashFrame end = FlashTimeline::at(880);
    EXPECT_EQ(end.progress, 1);
    EXPECT_NEAR(end.backdropOpacity, 0.5, kNear);
    EXPECT_NEAR(end.ringRadiusShare, 0.55, kNear);
    EXPECT_NEAR(end.ringOpacity, 0.3 * 0.18, kNear);
    EXPECT_EQ(end.iconScale, 1);
    // Outside the run it holds the first and the last frame.
    EXPECT_EQ(FlashTimeline::at(-50).progress, 0);
    EXPECT_EQ(FlashTimeline::at(5000).progress, 1);
}

TEST(FlashPlaybackTest, FinishesOnceAndOnlyWhileShown) {
    FlashPlayback playback;
    QSignalSpy finished(&playback, &FlashPlayback::finished);
    playback.setProgress(0.5);
    EXPECT_EQ(finished.count(), 0);
    playback.setProgress(1);
    EXPECT_EQ(finished.count(), 1);
    // A second run of the clock, or the end reported again, calls nothing more.
    playback.setProgress(0);
    playback.setProgress(1);
    playback.setShown(false);
    playback.setShown(true);
    EXPECT_EQ(finished.count(), 1);

    FlashPlayback hidden;
    QSignalSpy hiddenFinished(&hidden, &FlashPlayback::finished);
    hidden.setShown(false);
    hidden.setProgress(1);
    EXPECT_EQ(hiddenFinished.count(), 0);
}

TEST(FlashPlaybackTest, TitleAndCountFollowTheLanguage) {
    struct Case {
        const char* language;
        int count;
        const char* text;
    };
    const Case cases[] = {{"en", 1, "1 server"},     {"en", 22, "22 servers"},
                          {"ru", 1, "1 сервер"},     {"ru", 22, "22 сервера"},
                          {"ru", 11, "11 серверов"}, {"ru", 21, "21 серверов"},
                          {"ru", 14, "14 серверов"}, {"ru", 0, "0 серверов"}};
    FlashPlayback playback;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CurrentAppLocale::setLocale(AppLocale(QString::fromLatin1(c.language)));
        playback.setServerCount(c.count);
        EXPECT_EQ(playback.countText(), QString::fromUtf8(c.text));
    }
    CurrentAppLocale::setLocale(AppLocale(u"en"));
    EXPECT_EQ(playback.titleText(), u"Subscription added");
    playback.setTitle(QStringLiteral("Added"));
    EXPECT_EQ(playback.titleText(), u"Added");
    CurrentAppLocale::setLocale(AppLocale());
}

TEST(EdgeWavesTest, IntensityIsClamped) {
    EXPECT_EQ(clampWaveIntensity(0.1), 0.35);
    EXPECT_EQ(clampWaveIntensity(2), 1.0);
    EXPECT_EQ(clampWaveIntensity(0.7), 0.7);
    // Drawn with 0.1 is drawn as with 0.35.
    EXPECT_EQ(edgeWaveLines(0.3, 0.1, 400, 800).front().opacity,
              edgeWaveLines(0.3, 0.35, 400, 800).front().opacity);
}

TEST(EdgeWavesTest, LinesOfOneFrame) {
    // t = 0: line 0 has the phase 0 and is drawn on no edge; the ten others on all four.
    const auto lines = edgeWaveLines(0, 0.7, 400, 800);
    ASSERT_EQ(lines.size(), 40U);
    for (const EdgeWaveLine& line : lines) {
        EXPECT_NE(line.index, 0);
    }

    // Line 3 at t = 0: phase 3/11, strength sin(3π/11), a = (0.22 s + 0.12) × 0.7.
    const double phase = 3.0 / 11;
    const double a = (0.22 * std::sin(std::numbers::pi * phase) + 0.12) * 0.7;
    const double along = 3.5 / 11;
    const double r = 1 - phase;
    struct Expected {
        WaveEdge edge;
        double share;
        QPointF outer;
        QPointF inner;
    };
    const Expected expected[] = {
        {WaveEdge::top, 1.0, {along * 400, 0}, {along * 400, 0.38 * r * 800}},
        {WaveEdge::bottom, 0.92, {along * 400, 800}, {along * 400, 800 - 0.38 * r * 800}},
        {WaveEdge::left, 0.88, {0, along * 800}, {0.38 * r * 400, along * 800}},
        {WaveEdge::right, 0.88, {400, along * 800}, {400 - 0.38 * r * 400, along * 800}},
    };
    int found = 0;
    for (const EdgeWaveLine& line : lines) {
        if (line.index != 3) {
            continue;
        }
        const Expected& e = expected[found++];
        SCOPED_TRACE(static_cast<int>(e.edge));
        EXPECT_EQ(line.edge, e.edge);
        EXPECT_NEAR(line.phase, phase, kNear);
        EXPECT_NEAR(line.opacity, e.share * a, kNear);
        EXPECT_NEAR(line.innerAlpha(), 0.55 * e.share * a, kNear);
        EXPECT_NEAR(line.middleAlpha(), 0.15 * e.share * a, kNear);
        EXPECT_NEAR(line.outer.x(), e.outer.x(), kNear);
        EXPECT_NEAR(line.outer.y(), e.outer.y(), kNear);
        EXPECT_NEAR(line.inner.x(), e.inner.x(), kNear);
        EXPECT_NEAR(line.inner.y(), e.inner.y(), kNear);
    }
    EXPECT_EQ(found, 4);

    // The phase wraps: at t = 0.95, line 1 is at 1/11 + 0.95 − 1.
    for (const EdgeWaveLine& line : edgeWaveLines(0.95, 1, 400, 800)) {
        if (line.index == 1) {
            EXPECT_NEAR(line.phase, 1.0 / 11 + 0.95 - 1, kNear);
        }
    }
    // A line too close to its cycle's ends (sin π p < 0.04) is left out.
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const EdgeWaveLine& line) {
        return std::sin(std::numbers::pi * line.phase) < 0.04;
    }));
}

// Reddish on black: clearly more red than green and blue.
bool reddish(QRgb pixel) {
    return qRed(pixel) > qGreen(pixel) + 10 && qRed(pixel) > qBlue(pixel) + 10;
}

TEST(EdgeWavesTest, ThePainterDrawsRedLinesAlongTheEdgesOnly) {
    EdgeWavesPainter painter;
    painter.setSize(QSizeF(200, 400));
    painter.setPhase(0.4);
    painter.setIntensity(1);
    QImage image(200, 400, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    {
        QPainter p(&image);
        painter.paint(&p);
    }
    // Lines reach at most 0.38 of the way in: count the red pixels in the bands along the edges.
    int inBands = 0;
    for (int y = 0; y < 400; ++y) {
        for (int x = 0; x < 200; ++x) {
            const bool band = x < 76 || x >= 124 || y < 152 || y >= 248;
            inBands += band && reddish(image.pixel(x, y)) ? 1 : 0;
        }
    }
    EXPECT_GT(inBands, 100);
    // The middle is never reached: lines go at most 0.38 of the way in.
    for (int y = 170; y < 230; ++y) {
        for (int x = 80; x < 120; ++x) {
            ASSERT_EQ(image.pixel(x, y), qRgb(0, 0, 0)) << x << "," << y;
        }
    }
}

TEST(PulseRingTest, TheRingIsDrawnAroundItsCentre) {
    PulseRingPainter ring;
    ring.setSize(QSizeF(200, 400));
    ring.setRadiusShare(0.4);
    ring.setRingOpacity(1);
    ring.setColor(Qt::white);
    QImage image(200, 400, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    {
        QPainter p(&image);
        ring.paint(&p);
    }
    // Centre (100, 168), radius 0.4 × 200 = 80: on the ring left and right, not in the middle.
    EXPECT_GT(qGray(image.pixel(20, 168)), 100);
    EXPECT_GT(qGray(image.pixel(180, 168)), 100);
    EXPECT_EQ(qGray(image.pixel(100, 168)), 0);
}

}  // namespace
}  // namespace orvane
