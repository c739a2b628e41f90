// The Home page on a real X server: the power button's colour in each state once its animation
// has settled, and screenshots of no server, idle, connecting and connected in every look.

#include <gtest/gtest.h>

#include <QJsonObject>

#include "app/presentation/providers/appearance/locale_notifier.h"
#include "app/presentation/screens/home/home_view_model.h"
#include "app/presentation/theme/theme.h"
#include "app/presentation/widgets/snack_bar_host.h"
#include "tests/fakes/scripted_home_connection.h"
#include "tests/rig/pixel_checks.h"
#include "tests/rig/screen_rig.h"

namespace orvane::test {
namespace {

const QUrl kHome(QStringLiteral("qrc:/Orvane/presentation/screens/home/HomeScreen.qml"));

struct HomeWorld {
    // Made before the window and gone after it: the page binds to them until it goes.
    ScriptedHomeConnection connection;
    std::unique_ptr<HomeViewModel> model;
    ScreenRig rig;
};

TEST(HomeScreenPixelsTest, TheCircleInEveryStateAndLook) {
    HomeWorld world;
    ScreenRig& rig = world.rig;
    world.model =
        std::make_unique<HomeViewModel>(world.connection, rig.container().get<SnackBarHost>(),
                                        rig.container().get<LocaleNotifier>());
    ASSERT_NE(
        rig.load(kHome, {{QStringLiteral("viewModel"), QVariant::fromValue(world.model.get())}}),
        nullptr);
    const Theme& theme = rig.container().get<Theme>();

    struct State {
        const char* name;
        PowerInputs inputs;
        QColor (*circle)(const Theme&);
    };
    const State states[] = {
        {"no-server", {}, [](const Theme& t) { return t.surfaceContainerHigh(); }},
        {"idle", {.hasServer = true}, [](const Theme& t) { return t.primary(); }},
        {"connecting",
         {.busy = true, .hasServer = true},
         [](const Theme& t) { return t.surfaceContainerHighest(); }},
        {"connected",
         {.connected = true, .hasServer = true},
         [](const Theme&) { return QColor(0x10, 0xB9, 0x81); }},
    };
    rig.forEachLook([&](Look look) {
        for (const State& state : states) {
            SCOPED_TRACE(std::to_string(static_cast<int>(look)) + " " + state.name);
            world.connection.set(state.inputs);
            ScreenRig::settle(600);  // the 400 ms colour and glow animation
            const QImage shot = rig.shoot(QStringLiteral("home"), QString::fromLatin1(state.name));
            const QRect circle = rectOf(rig, QStringLiteral("home.power"));
            ASSERT_EQ(circle.size(), QSize(100, 100));
            // Between the symbol and the rim, on both sides.
            const qreal scale = shot.devicePixelRatio();
            for (const QPoint offset : {QPoint(0, 38), QPoint(-38, 0)}) {
                const QPoint at = (circle.center() + offset) * scale;
                EXPECT_TRUE(near(shot.pixelColor(at), state.circle(theme)))
                    << shot.pixelColor(at).name().toStdString() << " vs "
                    << state.circle(theme).name().toStdString();
            }
            // The page around the glow stays the page's colour.
            const QPoint outside = QPoint(circle.left() - 60, circle.center().y()) * scale;
            EXPECT_TRUE(near(shot.pixelColor(outside), theme.pageBackground()));
            // Lit states throw a glow just outside the rim; the others throw none.
            const QPoint rim = QPoint(circle.right() + 6, circle.center().y()) * scale;
            const bool lit =
                state.inputs.connected || (state.inputs.hasServer && !state.inputs.busy);
            EXPECT_EQ(!near(shot.pixelColor(rim), theme.pageBackground(), 4), lit)
                << shot.pixelColor(rim).name().toStdString();
        }
        // The beta dialog and the add menu over the page.
        ASSERT_TRUE(rig.click(QStringLiteral("home.betaBadge")));
        ScreenRig::settle(500);
        rig.shoot(QStringLiteral("home"), QStringLiteral("beta-dialog"));
        ASSERT_TRUE(rig.click(QStringLiteral("home.beta.gotIt")));
        ScreenRig::settle(500);
        ASSERT_TRUE(rig.click(QStringLiteral("home.add")));
        ScreenRig::settle(500);
        rig.shoot(QStringLiteral("home"), QStringLiteral("add-menu"));
        rig.clickAt(QPointF(200, 100));
        ScreenRig::settle(500);
    });
}

}  // namespace
}  // namespace orvane::test
