#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QQmlEngine>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <memory>

#include "app/app_entry.h"
#include "app/core/platform/native_channel.h"
#include "app/core/storage/app_local_storage.h"
#include "app/presentation/app/app_router.h"
#include "app/presentation/app/app_shell.h"
#include "app/presentation/app/qml_singletons.h"
#include "app/presentation/app/route_table.h"
#include "app/presentation/providers/appearance/theme_mode_notifier.h"
#include "app/presentation/state/app_container.h"
#include "app/presentation/theme/color_scheme.h"
#include "channel/method_channel.h"
#include "tests/fakes/fake_local_auth.h"
#include "tests/fakes/fake_protected_store.h"
#include "tests/fakes/fake_scheduler.h"
#include "tests/support/app_stores.h"
#include "tests/support/await_task.h"

namespace orvane {
namespace {

// The root view on a real X server, over real stores, in the light and then the dark theme of
// the default accent; each kept as a screenshot among the test artifacts.
TEST(ThemePixelsTest, RootViewInLightAndDark) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    test::FakeProtectedStore protectedStore;
    test::FakeScheduler clock;
    MethodChannel channel(kVpnChannelName);
    test::FakeLocalAuth localAuth;
    AppLocalStorage storage(protectedStore, dir.filePath("Documents"), dir.filePath("program"));
    test::awaitTask(storage.initialize());
    {
        AppContainer container(PlatformBundle{storage, protectedStore, clock, channel, localAuth});
        AppShell shell(nullptr);
        shell.setVersionLabel(QStringLiteral("1.1.0 (68)"));
        // Made before the view, so that it outlives the pages that read it.
        AppRouter router(appRouteTable(), {[] { return true; }, [](const QString&) {}});
        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        container.exposeTo(*view.engine());
        setQmlAppShell(*view.engine(), &shell);
        setQmlRouter(*view.engine(), &router);
        view.resize(400, 800);
        ASSERT_TRUE(loadRootView(view, rootViewUrl()));
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

        QDir().mkpath(ORVANE_TEST_ARTIFACTS);
        QColor lightInk;
        for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
            const bool dark = mode == ThemeMode::dark;
            SCOPED_TRACE(dark ? "dark" : "light");
            test::awaitTask(container.get<ThemeModeNotifier>().setThemeMode(mode));
            const ColorScheme scheme = ColorScheme::fromSeed(kDefaultAccentColor, dark);
            const QColor background = QColor::fromRgba(scheme.surfaceContainerLowest);
            // The change of theme is a 200 ms blend: wait until it has settled.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return view.grabWindow().pixelColor(5, 5) == background; }, 5000));
            QTest::qWait(100);

            const QImage shot = view.grabWindow();
            ASSERT_TRUE(shot.save(QStringLiteral(ORVANE_TEST_ARTIFACTS "/root_view-%1.png")
                                      .arg(dark ? "dark" : "light")));
            // Without the shell's view model there is no bar: the page reaches the bottom.
            EXPECT_EQ(shot.pixelColor(394, 794), background);

            // The first page's title is drawn in the text colour of the scheme: its darkest
            // (light) or brightest (dark) pixel is that colour.
            QColor ink = background;
            for (int y = 360; y < 420; ++y) {
                for (int x = 100; x < 300; ++x) {
                    const QColor pixel = shot.pixelColor(x, y);
                    if (dark ? pixel.lightness() > ink.lightness()
                             : pixel.lightness() < ink.lightness()) {
                        ink = pixel;
                    }
                }
            }
            // (Blending may round one channel the other way.)
            const QColor onSurface = QColor::fromRgba(scheme.onSurface);
            EXPECT_LE(std::abs(ink.red() - onSurface.red()), 1);
            EXPECT_LE(std::abs(ink.green() - onSurface.green()), 1);
            EXPECT_LE(std::abs(ink.blue() - onSurface.blue()), 1);
            if (!dark) {
                lightInk = ink;
            } else {
                EXPECT_GT(ink.lightness(), lightInk.lightness());
            }
        }
    }
    test::closeAppStores();
}

}  // namespace
}  // namespace orvane
