#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include "app/app_entry.h"
#include "app/presentation/app/app_router.h"
#include "app/presentation/theme/color_scheme.h"
#include "runner/host_window.h"
#include "tests/support/app_start_support.h"

namespace orvane::runner {
namespace {

// Pixels in `area` that differ from `background`.
int inkedPixels(const QImage& shot, const QRect& area, const QColor& background) {
    int inked = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            inked += shot.pixelColor(x, y) != background ? 1 : 0;
        }
    }
    return inked;
}

// `top` drawn over `bottom`, as the window composes a translucent colour.
QColor over(const QColor& top, const QColor& bottom) {
    const qreal a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + bottom.redF() * (1 - a),
                            top.greenF() * a + bottom.greenF() * (1 - a),
                            top.blueF() * a + bottom.blueF() * (1 - a));
}

bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
           std::abs(a.blue() - b.blue()) <= 2;
}

QImage screenshot(HostWindow& window, const QString& name) {
    QImage shot = window.grabWindow();
    QDir().mkpath(ORVANE_TEST_ARTIFACTS);
    EXPECT_TRUE(shot.save(QStringLiteral(ORVANE_TEST_ARTIFACTS "/") + name));
    return shot;
}

// A real window on a real X server (Xvfb, 96 dpi): what the user sees on start-up, then with a
// page pushed over the tabs, kept as screenshots among the test artifacts.
TEST(MainWindowPixelsTest, TheShellShowsTheFirstTabAboveTheNavigationAndPagesCoverIt) {
    QTemporaryDir home;
    orvane::test::useTestPlatform(home.path());
    HostWindow window(HostProject{});
    ASSERT_TRUE(window.create("orvane", QPoint(10, 10), QSize(400, 800)));
    ASSERT_TRUE(window.startApp());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.firstFrameShown(); }, 15000));
    ASSERT_NE(orvane::test::enterApp(window), nullptr);
    QTest::qWait(400);  // let the first animations settle before reading pixels

    // Before the stores open the theme is the default accent's, light or dark as the desktop says.
    const ColorScheme scheme =
        ColorScheme::fromSeed(kDefaultAccentColor, window.appearance()->dark());
    const QColor page = QColor::fromRgba(scheme.surfaceContainerLowest);
    QColor barColour = QColor::fromRgba(scheme.surfaceContainer);
    barColour.setAlphaF(0.95);
    const QColor bar = over(barColour, page);
    QColor pillColour = QColor::fromRgba(scheme.primary);
    pillColour.setAlphaF(0.14);
    const QColor pill = over(pillColour, bar);

    const QImage shell = screenshot(window, QStringLiteral("main_window.png"));
    ASSERT_EQ(shell.size(), QSize(400, 800));
    EXPECT_EQ(shell.pixelColor(5, 5), page);
    // The bar floats 12 px from the sides and 10 px above the bottom; the rates above a 64 px
    // row of four equal tabs, the first one on its tinted pill.
    EXPECT_EQ(shell.pixelColor(5, 740), page);
    EXPECT_EQ(shell.pixelColor(200, 795), page);
    EXPECT_TRUE(near(shell.pixelColor(20, 770), bar))
        << qPrintable(shell.pixelColor(20, 770).name());
    EXPECT_TRUE(near(shell.pixelColor(36, 749), pill))
        << qPrintable(shell.pixelColor(36, 749).name());
    EXPECT_TRUE(near(shell.pixelColor(130, 749), bar));
    // The first tab is Home: its title in the app bar and the power button below it; the rates
    // and the tabs' labels.
    EXPECT_GT(inkedPixels(shell, QRect(10, 15, 90, 36), page), 100);
    EXPECT_GT(inkedPixels(shell, QRect(170, 100, 60, 60), page), 2000);
    EXPECT_GT(inkedPixels(shell, QRect(40, 686, 140, 36), bar), 20);
    EXPECT_GT(inkedPixels(shell, QRect(110, 768, 80, 20), bar), 20);

    auto* router = window.findChild<AppRouter*>();
    ASSERT_NE(router, nullptr);
    router->push(QStringLiteral("/more/presets/p1"));
    QTest::qWait(800);

    const QImage pushed = screenshot(window, QStringLiteral("pushed_page.png"));
    EXPECT_EQ(pushed.pixelColor(20, 770), page);
    EXPECT_EQ(pushed.pixelColor(36, 749), page);
    EXPECT_GT(inkedPixels(pushed, QRect(40, 340, 320, 80), page), 100);
}

}  // namespace
}  // namespace orvane::runner
