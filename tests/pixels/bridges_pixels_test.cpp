// The bridges page on a real X server: off, on without a server, active with a result, a search
// and the empty page, in both themes and both languages, with the colours the page promises.

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QTcpServer>
#include <QTest>

#include "app/data/datasources/subscription_local_datasource.h"
#include "app/domain/repositories/server_repository.h"
#include "app/presentation/screens/bridges/bridges_view_model.h"
#include "app/presentation/theme/theme.h"
#include "tests/rig/pixel_checks.h"
#include "tests/rig/screen_rig.h"
#include "tests/support/await_task.h"

namespace orvane::test {
namespace {

// Shows the bridges page over an empty store and over a small stored set of servers, and compares
// the banner's colour with the theme in each bridge state. Servers and settings are written
// through the container, and the page picks them up through its view model. One page serves all
// looks of a test, so the longer test first puts back the settings and the search text that the
// previous look left behind.
const QUrl kPage(QStringLiteral("qrc:/Orvane/presentation/screens/bridges/BridgesScreen.qml"));

// Loads the page and then waits up to 3 s for the view model to finish loading. Null stands for
// either failure, a page that did not load or a model still loading, so callers assert on the
// result before using it.
BridgesViewModel* openPage(ScreenRig& rig) {
    auto* vm = BridgesViewModel::create(rig.container(), {}, &rig.window());
    if (rig.load(kPage, {{"viewModel", QVariant::fromValue<QObject*>(vm)}}) == nullptr) {
        return nullptr;
    }
    return QTest::qWaitFor([&] { return !vm->loading(); }, 3000) ? vm : nullptr;
}

// Nothing is stored beforehand, so the page has no servers to list: the search field must be
// hidden and the empty notice shown.
TEST(BridgesPixelsTest, TheEmptyPage) {
    ScreenRig rig;
    BridgesViewModel* vm = openPage(rig);
    ASSERT_NE(vm, nullptr);
    rig.forEachLook([&](Look) {
        ScreenRig::settle(300);
        rig.shoot(QStringLiteral("bridges"), QStringLiteral("empty"));
        EXPECT_EQ(rig.item(QStringLiteral("bridges.search"))->isVisible(), false);
        EXPECT_TRUE(rig.item(QStringLiteral("bridges.empty"))->isVisible());
    });
}

TEST(BridgesPixelsTest, OffOnWithoutServerActiveWithResultAndSearch) {
    ScreenRig rig;
    // Listens on a loopback port picked by the system, which becomes the port of server "de"
    // below. It has to stay open for the whole test, since the bridge is tested again in every
    // look.
    QTcpServer port;
    ASSERT_TRUE(port.listen(QHostAddress::LocalHost));
    AppContainer& c = rig.container();
    const QString sub = QStringLiteral("https://alpha.example/sub");
    // The subscription and the first two servers share the same URL, which is also the key given
    // to toggleGroup later. "home" has no subscription.
    awaitTask(c.get<SubscriptionLocalDataSource>().save(
        Subscription(Subscription::Fields{.id = "s1", .url = sub, .name = "Alpha VPN"})));
    awaitTask(c.get<ServerRepository>().addServers({
        ServerProfile({.id = "de",
                       .name = "🇩🇪 Frankfurt",
                       .protocol = "vless",
                       .address = "127.0.0.1",
                       .port = port.serverPort(),
                       .transport = QStringLiteral("WS · TLS"),
                       .subscribeUrl = sub}),
        ServerProfile({.id = "jp",
                       .name = "🇯🇵 Tokyo with a rather long name that is cut",
                       .protocol = "trojan",
                       .address = "jp.example",
                       .port = 443,
                       .subscribeUrl = sub,
                       .sortIndex = 1}),
        ServerProfile({.id = "home",
                       .name = "Home box",
                       .protocol = "vmess",
                       .address = "203.0.113.7",
                       .port = 8443,
                       .sortIndex = 5}),
    }));
    // The data was written straight to the data source and the repository. Both providers are
    // invalidated after the last write and before the page opens, so the view model does not start
    // from lists read earlier.
    c.get<AllServersProvider>().invalidate();
    c.get<SubscriptionListProvider>().invalidate();
    BridgesViewModel* vm = openPage(rig);
    ASSERT_NE(vm, nullptr);
    // openPage waits only for loading to end; that the stored servers have arrived is a separate
    // condition.
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->hasServers(); }, 3000));
    AppSettingsNotifier& settings = c.get<AppSettingsNotifier>();
    const Theme& theme = c.get<Theme>();

    // Reads a point 6 pixels inside the banner's left edge at half its height, where the
    // background is expected and not the content. The rectangle is looked up on each call, because
    // the banner can change size between states.
    const auto bannerColour = [&](const QImage& shot) {
        const QRect banner = rectOf(rig, QStringLiteral("bridges.banner"));
        return shot.pixelColor(banner.left() + 6, banner.center().y());
    };

    rig.forEachLook([&](Look) {
        // The previous look ended with the bridge on, "de" chosen and "tokyo" in the search field.
        // All three are undone here, or the "off" picture would differ from the second look on.
        awaitTask(settings.updateBridgeEnabled(false));
        awaitTask(settings.updateBridgeServerId(std::nullopt));
        rig.item(QStringLiteral("bridges.search"))->setProperty("text", QString());
        ScreenRig::settle(400);
        QImage shot = rig.shoot(QStringLiteral("bridges"), QStringLiteral("off"));
        EXPECT_TRUE(near(bannerColour(shot), theme.surfaceContainerHigh()));

        // The server id is still empty at this point, so switching on alone must give the error
        // colour.
        awaitTask(settings.updateBridgeEnabled(true));
        ScreenRig::settle(400);
        shot = rig.shoot(QStringLiteral("bridges"), QStringLiteral("on-no-server"));
        EXPECT_TRUE(near(bannerColour(shot), theme.errorContainer()))
            << qPrintable(bannerColour(shot).name());

        vm->toggleGroup(sub);
        vm->choose(QStringLiteral("de"));
        // The choice takes effect asynchronously, so the test of the bridge starts only once the
        // banner reports it as active.
        ASSERT_TRUE(QTest::qWaitFor([&] { return vm->bannerState() == u"active"; }, 2000));
        vm->testBridge();
        ASSERT_TRUE(QTest::qWaitFor([&] { return vm->tested(); }, 7000));
        ScreenRig::settle(400);
        shot = rig.shoot(QStringLiteral("bridges"), QStringLiteral("active-result"));
        EXPECT_TRUE(near(bannerColour(shot), theme.primaryContainer()))
            << qPrintable(bannerColour(shot).name());
        // A loopback answer is fast: green.
        const QRect result = rectOf(rig, QStringLiteral("bridges.result"));
        ASSERT_TRUE(result.isValid());
        bool green = false;
        // The result is text, so a single fixed point could fall between two letters. The middle
        // row is scanned until one pixel comes close to the green, with a wide tolerance of 40
        // because smoothed glyph edges blend with the background.
        for (int x = result.left(); x <= result.right() && !green; ++x) {
            green = near(shot.pixelColor(x, result.center().y()), QColor(0x43, 0xA0, 0x47), 40);
        }
        EXPECT_TRUE(green);
        // Toggling flips the group, so this second call undoes the one above and leaves it as the
        // next look expects it.
        vm->toggleGroup(sub);

        ASSERT_TRUE(rig.type(QStringLiteral("bridges.search"), QStringLiteral("tokyo")));
        ScreenRig::settle(400);
        rig.shoot(QStringLiteral("bridges"), QStringLiteral("search"));
    });
}

}  // namespace
}  // namespace orvane::test
