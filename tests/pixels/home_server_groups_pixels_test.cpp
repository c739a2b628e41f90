// The Home tab's server groups on a real X server: collapsed, expanded with a selected server,
// with a fastest server, above 96 servers, and while and after a group is tested, in both themes
// and both languages.

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QTest>

#include <memory>

#include "app/presentation/providers/connection/ping_results_provider.h"
#include "app/presentation/providers/connection/selected_server_controller.h"
#include "app/presentation/theme/theme.h"
#include "tests/fakes/scripted_group_latency.h"
#include "tests/rig/home_server_groups_scene.h"
#include "tests/rig/pixel_checks.h"

namespace orvane::test {
namespace {

// Drives one groups page through its states in every look, with two subscriptions of 5 and 120
// servers and two servers that belong to none. Ping results and the selection are set on the
// container's providers, while group tests run against a scripted latency source that holds its
// answers until released. Page and view model live across all looks, so each look starts by
// clearing what the one before left. Chosen pixels are compared with theme tints blended over the
// card colour.
const QString kA = QStringLiteral("https://alpha.example/sub");
const QString kB = QStringLiteral("https://bravo.example/sub");

TEST(HomeServerGroupsPixelsTest, EveryStateInEveryLook) {
    ScreenRig rig;
    std::vector<ServerProfile> servers = homeSubscriptionServers(kA, 5, QStringLiteral("a"));
    // The elements of the temporary list are moved out, which is fine because nothing reads that
    // list afterwards.
    for (ServerProfile& s : homeSubscriptionServers(kB, 120, QStringLiteral("b"))) {
        servers.push_back(std::move(s));
    }
    servers.push_back(homeServer("m1", "🇫🇮 My own box", std::nullopt, 1000));
    servers.push_back(homeServer("m2", "Spare", std::nullopt, 1001));
    storeHomeServers(rig, servers);
    ScriptedGroupLatency latency;
    latency.answers[QStringLiteral("192.0.2.10")] = 64;
    // With answers held back, a group test stands still until release() is called, so the picture
    // of a running test does not depend on timing.
    latency.hold = true;
    // The view model is given the scripted source, so it is declared after it and destroyed before
    // it.
    auto vm = std::make_unique<HomeServerGroupsViewModel>(
        HomeServerGroupsViewModel::dependencies(rig.container(), latency));
    QQuickItem* page =
        rig.load(kHomeServerGroupsQml, {{"viewModel", QVariant::fromValue(vm.get())}});
    ASSERT_NE(page, nullptr);
    auto& ping = rig.container().get<PingResultsProvider>();
    auto& selection = rig.container().get<SelectedServerController>();
    const Theme& theme = rig.container().get<Theme>();

    rig.forEachLook([&](Look look) {
        SCOPED_TRACE(static_cast<int>(look));
        ping.set({});
        selection.select(std::nullopt);
        // toggle() flips a group, so only those that are open may be toggled; calling it on all
        // would open the closed ones.
        for (QObject* group : vm->groups()) {
            if (group->property("expanded").toBool()) {
                vm->toggle(group->property("key").toString());
            }
        }
        ScreenRig::settle(300);
        rig.shoot(QStringLiteral("home-groups"), QStringLiteral("collapsed"));

        vm->toggle(kA);
        vm->toggle(QString());
        vm->select(QStringLiteral("a2"));
        ScreenRig::settle(350);
        rig.shoot(QStringLiteral("home-groups"), QStringLiteral("expanded-selected"));
        // The selected row's tint: the primary container at 45 % over the open group's card.
        const QRect selected = rectOf(rig, QStringLiteral("home.row.a2"));
        ASSERT_TRUE(selected.isValid());
        const QImage shot = rig.window().grabWindow();
        // The tint is translucent, so the expected colour is worked out by laying it over the
        // card. The point 12 pixels in from the row's left edge is meant to hit background, not
        // text.
        EXPECT_TRUE(near(shot.pixelColor(selected.x() + 12, selected.center().y()),
                         over(theme.faded(theme.primaryContainer(), 0.45), theme.cardColor())))
            << qPrintable(shot.pixelColor(selected.x() + 12, selected.center().y()).name());

        // Of these the 48 of a3 is the smallest real time: the -1 of a1 is lower as a number but
        // is no latency.
        ping.set({{"a0", 230}, {"a1", -1}, {"a3", 48}, {"a4", 420}});
        ScreenRig::settle(300);
        const QImage fastest = rig.shoot(QStringLiteral("home-groups"), QStringLiteral("fastest"));
        const QRect fast = rectOf(rig, QStringLiteral("home.group.0.fastest"));
        ASSERT_TRUE(fast.isValid());
        EXPECT_TRUE(near(fastest.pixelColor(fast.x() + 10, fast.center().y()),
                         over(theme.faded(Theme::goodState(), 0.12), theme.cardColor())))
            << qPrintable(fastest.pixelColor(fast.x() + 10, fast.center().y()).name());

        vm->toggle(kA);
        vm->toggle(QString());
        vm->toggle(kB);
        // Bravo's 120 servers are more than the 96 this picture is about. Alpha and the servers
        // without a subscription are closed first, so the long group has the page to itself.
        ping.set({{"b7", 35}, {"b8", 90}});
        ScreenRig::settle(350);
        rig.shoot(QStringLiteral("home-groups"), QStringLiteral("over-96"));
        vm->toggle(kB);

        // The second of five batches under way, then stopped after it.
        vm->pingGroup(kB);
        // The first release lets the first held batch through, and the second is then waiting.
        // With 120 servers in five batches that is 24 a batch.
        latency.release();
        ScreenRig::settle(350);
        rig.shoot(QStringLiteral("home-groups"), QStringLiteral("testing"));
        const QRect bar = rectOf(rig, QStringLiteral("home.group.1.progress"));
        ASSERT_TRUE(bar.isValid());
        EXPECT_EQ(bar.height(), 3);
        // Stopping comes before the release: the held second batch can then finish, and no third
        // one follows it.
        vm->stopPingGroup(kB);
        latency.release();
        ScreenRig::settle(350);
        rig.shoot(QStringLiteral("home-groups"), QStringLiteral("tested"));
        vm->toggle(kB);
    });
    // Locals go in reverse order, so the view model would otherwise be destroyed before the rig,
    // with the page still bound to it.
    delete page;  // before its view model
}

}  // namespace
}  // namespace orvane::test
