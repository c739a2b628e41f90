#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTest>

#include "app/app_entry.h"
#include "app/presentation/theme/color_scheme.h"
#include "runner/host_window.h"

namespace orvane::runner {
namespace {

// A real window on a real X server (Xvfb, 96 dpi): what the user sees on start-up, kept as a
// screenshot among the test artifacts.
TEST(MainWindowPixelsTest, FirstFrameFillsTheWindowWithTheRootView) {
    HostWindow window(HostProject{});
    ASSERT_TRUE(window.create("orvane", QPoint(10, 10), QSize(400, 800)));
    ASSERT_TRUE(window.startApp());
    QTRY_VERIFY_WITH_TIMEOUT(window.firstFrameShown(), 15000);
    QTest::qWait(400);  // let the first animations settle before reading pixels

    const QImage shot = window.grabWindow();
    ASSERT_FALSE(shot.isNull());
    QDir().mkpath(ORVANE_TEST_ARTIFACTS);
    ASSERT_TRUE(shot.save(QStringLiteral(ORVANE_TEST_ARTIFACTS "/main_window.png")));

    EXPECT_EQ(shot.size(), QSize(400, 800));
    // Before the stores open the page takes the default accent's theme, light or dark as the
    // desktop says.
    const QColor background =
        QColor::fromRgba(ColorScheme::fromSeed(kDefaultAccentColor, window.appearance()->dark())
                             .surfaceContainerLowest);
    EXPECT_EQ(shot.pixelColor(5, 5), background);
    EXPECT_EQ(shot.pixelColor(394, 794), background);

    // The product name is drawn in the middle: some pixels there differ from the background.
    int inked = 0;
    for (int y = 360; y < 440; ++y) {
        for (int x = 100; x < 300; ++x) {
            inked += shot.pixelColor(x, y) != background ? 1 : 0;
        }
    }
    EXPECT_GT(inked, 100);
}

}  // namespace
}  // namespace orvane::runner
