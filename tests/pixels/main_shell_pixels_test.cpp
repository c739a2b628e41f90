// The main shell on a real X server: idle, connected with a badge, and announcing a notice, in
// both themes and both languages, kept as screenshots with their item maps; and the bar's place
// and colours.

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QTest>

#include "app/presentation/app/app_router.h"
#include "app/presentation/app/qml_singletons.h"
#include "app/presentation/screens/main_shell/main_shell_view_model.h"
#include "app/presentation/theme/theme.h"
#include "app/presentation/widgets/snack_bar_host.h"
#include "tests/rig/pixel_checks.h"
#include "tests/rig/screen_rig.h"

namespace orvane::test {
namespace {

template <typename T>
class TestHolder final : public StateHolder<T> {
  public:
    explicit TestHolder(T initial) : StateHolder<T>(std::move(initial)) {}
    void set(T next) { this->setValue(std::move(next)); }
};

bool near(const QColor& a, const QColor& b, int tolerance = 24) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Whether some pixel of `area` is close to `colour`: glyphs are thin and anti-aliased.
bool shows(const QImage& image, const QRect& area, const QColor& colour) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (near(image.pixelColor(x, y), colour)) {
                return true;
            }
        }
    }
    return false;
}

// The pixel of `area` that differs most from `background`: the full colour of a thin glyph.
QColor inkOf(const QImage& image, const QRect& area, const QColor& background) {
    QColor ink = background;
    int farthest = -1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int distance = std::abs(c.red() - background.red()) +
                                 std::abs(c.green() - background.green()) +
                                 std::abs(c.blue() - background.blue());
            if (distance > farthest) {
                farthest = distance;
                ink = c;
            }
        }
    }
    return ink;
}

TEST(MainShellPixelsTest, IdleConnectedAndAnnouncingInEveryLook) {
    ScreenRig rig;
    AppRouter router(appRouteTable(), {[] { return true; }, [](const QString&) {}});
    TestHolder<AsyncState<VpnStats>> stats{AsyncState<VpnStats>()};
    TestHolder<int> count{0};
    TestHolder<QList<ProjectNotice>> unread{{}};
    TestHolder<AsyncState<QList<ProjectNotice>>> news{AsyncState<QList<ProjectNotice>>()};
    router.setShellViewModel([&](QObject* owner) {
        return new MainShellViewModel(
            MainShellDependencies{router, [] {}, rig.clock(), rig.container().get<LocaleNotifier>(),
                                  rig.container().get<SnackBarHost>(), stats, count, unread, news,
                                  [](const QList<std::int64_t>&) {}, [] {}, [] {}},
            owner);
    });
    setQmlRouter(*rig.window().engine(), &router);
    QQuickItem* navigation =
        rig.load(QUrl(QStringLiteral("qrc:/Orvane/presentation/app/AppNavigation.qml")));
    ASSERT_NE(navigation, nullptr);
    // The window's snack bar keeps clear of the bar, as the root view has it.
    ScreenRig::settle();
    QQuickItem* snackBar = rig.item(QStringLiteral("snackBar"));
    ASSERT_NE(snackBar, nullptr);
    snackBar->setProperty("bottomInset", navigation->property("bottomBarSpace"));
    const Theme& theme = rig.container().get<Theme>();

    rig.forEachLook([&](Look look) {
        SCOPED_TRACE(static_cast<int>(look));
        stats.set(AsyncState<VpnStats>());
        count.set(0);
        unread.set({});
        rig.container().get<SnackBarHost>().clearAll();
        router.goBranch(0, true);
        ScreenRig::settle();
        const QImage idle = rig.shoot(QStringLiteral("main_shell"), QStringLiteral("idle"));

        // 12 px from the sides, 10 px above the bottom, a 64 px row of four equal tabs.
        const QRect bar = rectOf(rig, QStringLiteral("bottomNav"));
        ASSERT_TRUE(bar.isValid());
        EXPECT_EQ(bar.left(), 12);
        EXPECT_EQ(bar.right(), 400 - 12 - 1);
        EXPECT_EQ(bar.bottom(), 800 - 10 - 1);
        const QRect home = rectOf(rig, QStringLiteral("bottomNav.tab0"));
        const QRect more = rectOf(rig, QStringLiteral("bottomNav.tab3"));
        EXPECT_EQ(home.height(), 64);
        EXPECT_EQ(home.width(), more.width());
        EXPECT_EQ(more.right(), bar.right());
        // Home active: its symbol in primary on the pill; More's in the muted text colour.
        const QRect pill = rectOf(rig, QStringLiteral("bottomNav.tab0.pill"));
        const QColor pillColour = idle.pixelColor(pill.left() + 6, pill.center().y());
        const QColor homeInk =
            inkOf(idle, rectOf(rig, QStringLiteral("bottomNav.tab0.icon")), pillColour);
        EXPECT_TRUE(near(homeInk, theme.primary(), 12)) << qPrintable(homeInk.name());
        const QRect moreIcon = rectOf(rig, QStringLiteral("bottomNav.tab3.icon"));
        const QColor moreInk =
            inkOf(idle, moreIcon, idle.pixelColor(moreIcon.left() - 8, moreIcon.top()));
        EXPECT_TRUE(near(moreInk, theme.onSurfaceVariant(), 12)) << qPrintable(moreInk.name());

        stats.set(AsyncState<VpnStats>::withData(VpnStats({true, 1536, 5 << 20, {}, {}})));
        count.set(120);
        router.goBranch(3);
        ScreenRig::settle();
        const QImage connected =
            rig.shoot(QStringLiteral("main_shell"), QStringLiteral("connected"));
        const QRect badge = rectOf(rig, QStringLiteral("bottomNav.tab3.badge"));
        ASSERT_TRUE(badge.isValid());
        EXPECT_TRUE(
            near(connected.pixelColor(badge.left() + 3, badge.center().y()), theme.error(), 8));
        // Download's arrow in green while connected.
        EXPECT_TRUE(shows(connected, rectOf(rig, QStringLiteral("bottomNav.download")),
                          QColor(0x10, 0xB9, 0x81)));

        ProjectNotice::Fields fields;
        fields.id = 1;
        fields.projectId = QStringLiteral("p1");
        fields.projectName = QStringLiteral("Aurora VPN");
        fields.title = QStringLiteral(
            "Planned maintenance tonight from 02:00 to 04:00; connections may drop for a few "
            "minutes while the servers restart");
        unread.set({ProjectNotice(fields)});
        ScreenRig::settle();
        rig.shoot(QStringLiteral("main_shell"), QStringLiteral("announcement"));
    });
}

}  // namespace
}  // namespace orvane::test
