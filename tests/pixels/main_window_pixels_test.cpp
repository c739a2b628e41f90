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
    const QColor selectedTab = QColor::fromRgba(scheme.secondaryContainer);
    const QColor otherTab = QColor::fromRgba(scheme.surfaceContainer);

    const QImage shell = screenshot(window, QStringLiteral("main_window.png"));
    ASSERT_EQ(shell.size(), QSize(400, 800));
    EXPECT_EQ(shell.pixelColor(5, 5), page);
    // The bottom navigation: 72 pixels, four equal tabs, the first one selected.
    EXPECT_EQ(shell.pixelColor(5, 740), selectedTab);
    EXPECT_EQ(shell.pixelColor(105, 740), otherTab);
    EXPECT_EQ(shell.pixelColor(394, 794), otherTab);
    EXPECT_EQ(shell.pixelColor(5, 720), page);
    // The first tab is Home: its title in the app bar and the power button below it; and the
    // tabs' labels.
    EXPECT_GT(inkedPixels(shell, QRect(10, 15, 90, 36), page), 100);
    EXPECT_GT(inkedPixels(shell, QRect(170, 100, 60, 60), page), 2000);
    EXPECT_GT(inkedPixels(shell, QRect(110, 750, 80, 36), otherTab), 20);

    auto* router = window.findChild<AppRouter*>();
    ASSERT_NE(router, nullptr);
    router->push(QStringLiteral("/more/presets/p1"));
    QTest::qWait(800);

    const QImage pushed = screenshot(window, QStringLiteral("pushed_page.png"));
    EXPECT_EQ(pushed.pixelColor(5, 740), page);
    EXPECT_EQ(pushed.pixelColor(394, 794), page);
    EXPECT_GT(inkedPixels(pushed, QRect(40, 340, 320, 80), page), 100);
}

}  // namespace
}  // namespace orvane::runner
