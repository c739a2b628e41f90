// The bridges page in a real window, driven as a user drives it: searching and clearing, opening
// a group, choosing and clearing the bridge server, the switch and the test against a loopback
// port.

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTest>

#include "app/data/datasources/subscription_local_datasource.h"
#include "app/domain/repositories/server_repository.h"
#include "app/presentation/screens/bridges/bridges_view_model.h"
#include "tests/rig/screen_rig.h"
#include "tests/support/await_task.h"

namespace orvane::test {
namespace {

// The page is loaded from the compiled-in resources, so its QML module has to be linked into the
// test program.
const QUrl kPage(QStringLiteral("qrc:/Orvane/presentation/screens/bridges/BridgesScreen.qml"));
const QString kSub = QStringLiteral("https://alpha.example/sub");

class BridgesScreenTest : public testing::Test {
  protected:
    // The order matters: the port must be listening before its number goes into a profile, and the
    // data must be stored before the view model and page read it. A failed ASSERT here makes
    // GoogleTest skip the test body.
    void SetUp() override {
        // No port number is given, so the system picks a free one; serverPort() reports it below.
        ASSERT_TRUE(port_.listen(QHostAddress::LocalHost));
        AppContainer& c = rig_.container();
        awaitTask(c.get<SubscriptionLocalDataSource>().save(
            Subscription(Subscription::Fields{.id = "s1", .url = kSub, .name = "Alpha"})));
        awaitTask(c.get<ServerRepository>().addServers({
            ServerProfile({.id = "local",
                           .name = "🇩🇪 Loopback",
                           .protocol = "vless",
                           .address = "127.0.0.1",
                           .port = port_.serverPort(),
                           .subscribeUrl = kSub,
                           .sortIndex = 0}),
            ServerProfile({.id = "far",
                           .name = "🇯🇵 Tokyo",
                           .protocol = "trojan",
                           .address = "jp.example",
                           .port = 443,
                           .subscribeUrl = kSub,
                           .sortIndex = 1}),
        }));
        // The data was written straight to storage, so a list these providers computed earlier
        // must not be reused.
        c.get<AllServersProvider>().invalidate();
        c.get<SubscriptionListProvider>().invalidate();
        rig_.setLook(Look::lightEn);
        vm_ = BridgesViewModel::create(c, {}, &rig_.window());
        ASSERT_NE(rig_.load(kPage, {{"viewModel", QVariant::fromValue<QObject*>(vm_)}}), nullptr);
        // The servers reach the view model through the event loop; without this wait the first
        // click could meet an empty page.
        ASSERT_TRUE(QTest::qWaitFor([&] { return vm_->hasServers(); }, 3000));
        ScreenRig::settle(100);
    }

    // An item that was never created and one that is hidden both give false, so a negative check
    // does not tell them apart.
    bool visible(const QString& name) const {
        QQuickItem* found = rig_.item(name);
        return found != nullptr && found->isVisible();
    }
    // Returns a fresh copy on each call, which is what lets the waiting lambdas below notice a
    // change.
    AppSettings settings() { return rig_.container().get<AppSettingsNotifier>().value(); }

    // Declared before the rig and so destroyed after it: the port stays open as long as the window
    // lives.
    QTcpServer port_;
    ScreenRig rig_;
    BridgesViewModel* vm_ = nullptr;
};

TEST_F(BridgesScreenTest, TypingFiltersAndOpensTheGroupsAndTheCrossEmptiesTheField) {
    // Both servers share kSub, and their group starts closed, so neither row needs to exist yet.
    EXPECT_FALSE(visible(QStringLiteral("bridges.row.far")));
    EXPECT_FALSE(visible(QStringLiteral("bridges.search.clear")));
    ASSERT_TRUE(rig_.type(QStringLiteral("bridges.search"), QStringLiteral("tokyo")));
    ScreenRig::settle(250);
    EXPECT_EQ(vm_->query(), u"tokyo");
    EXPECT_TRUE(visible(QStringLiteral("bridges.row.far")));
    EXPECT_FALSE(visible(QStringLiteral("bridges.row.local")));

    // Neither server name contains this text, so the notice replaces the rows while the banner
    // stays.
    ASSERT_TRUE(rig_.type(QStringLiteral("bridges.search"), QStringLiteral(" nowhere")));
    ScreenRig::settle(250);
    EXPECT_TRUE(visible(QStringLiteral("bridges.noResults")));
    EXPECT_TRUE(visible(QStringLiteral("bridges.banner")));

    ASSERT_TRUE(rig_.click(QStringLiteral("bridges.search.clear")));
    ScreenRig::settle(250);
    // Qt treats a null and an empty QString as equal, so this holds for either.
    EXPECT_EQ(vm_->query(), QString());
    EXPECT_EQ(rig_.item(QStringLiteral("bridges.search"))->property("text").toString(), QString());
    EXPECT_FALSE(visible(QStringLiteral("bridges.row.far"))) << "groups close again";
}

TEST_F(BridgesScreenTest, ChooseSwitchTestAndClear) {
    ASSERT_TRUE(rig_.click(QStringLiteral("bridges.group.0")));
    ScreenRig::settle(300);
    ASSERT_TRUE(visible(QStringLiteral("bridges.row.local")));
    // No bridge server has been chosen so far, and the test button stays away until there is one
    // to test.
    EXPECT_FALSE(visible(QStringLiteral("bridges.test")));

    ASSERT_TRUE(rig_.click(QStringLiteral("bridges.row.local")));
    // While no server is stored the id is empty and compares unequal to the text, so the wait
    // simply goes on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings().bridgeServerId() == u"local"; }, 2000));
    // Choosing a server stores its id but does not turn the bridge on; that takes the switch.
    EXPECT_FALSE(settings().bridgeEnabled());
    EXPECT_TRUE(visible(QStringLiteral("bridges.row.local.clear")));
    EXPECT_FALSE(visible(QStringLiteral("bridges.row.far.clear")));

    ASSERT_TRUE(rig_.click(QStringLiteral("bridges.switch")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings().bridgeEnabled(); }, 2000));
    ScreenRig::settle(300);
    EXPECT_EQ(rig_.item(QStringLiteral("bridges.switchLabel"))->property("text").toString(), u"On");
    // The banner leaves out the flag: the stored name is "🇩🇪 Loopback", the title "Loopback".
    EXPECT_EQ(rig_.item(QStringLiteral("bridges.banner.title"))->property("text").toString(),
              u"Loopback");

    ASSERT_TRUE(rig_.click(QStringLiteral("bridges.test")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm_->tested(); }, 7000));
    ScreenRig::settle(100);
    EXPECT_TRUE(visible(QStringLiteral("bridges.result")));
    // The measured time differs from run to run, so the text is checked for its unit alone.
    EXPECT_TRUE(
        rig_.item(QStringLiteral("bridges.result"))->property("text").toString().endsWith(u"ms"));
    EXPECT_TRUE(visible(QStringLiteral("bridges.test"))) << "the test can be repeated";

    // Choosing another server removes the result.
    ASSERT_TRUE(rig_.click(QStringLiteral("bridges.row.far")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings().bridgeServerId() == u"far"; }, 2000));
    ScreenRig::settle(100);
    EXPECT_FALSE(visible(QStringLiteral("bridges.result")));

    ASSERT_TRUE(rig_.click(QStringLiteral("bridges.row.far.clear")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !settings().bridgeServerId(); }, 2000));
    ScreenRig::settle(300);
    EXPECT_EQ(rig_.item(QStringLiteral("bridges.banner.title"))->property("text").toString(),
              u"Bridge enabled — no server selected");
    // Clearing the server empties the id but leaves the switch on, which is why the banner asks
    // for a server.
    EXPECT_TRUE(settings().bridgeEnabled());
}

}  // namespace
}  // namespace orvane::test
