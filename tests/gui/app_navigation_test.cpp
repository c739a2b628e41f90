#include <gtest/gtest.h>

#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

#include "app/app_entry.h"
#include "app/presentation/app/app_router.h"
#include "app/presentation/app/app_shell.h"
#include "app/presentation/app/qml_singletons.h"
#include "runner/host_window.h"
#include "tests/support/app_start_support.h"
#include "tools/ui_map/ui_map.h"

namespace orvane {
namespace {

using namespace Qt::StringLiterals;

// QtTest's QTRY_ macros only return from the test when they fail, which GoogleTest does not
// notice: waits go through this, and the caller asserts what it answers.
template <typename Predicate>
bool eventually(Predicate predicate, int timeoutMs = 5000) {
    return QTest::qWaitFor(predicate, timeoutMs);
}

QQuickItem* findItem(QQuickItem* root, const QString& name) {
    if (root == nullptr) {
        return nullptr;
    }
    if (root->objectName() == name) {
        return root;
    }
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, name)) {
            return found;
        }
    }
    return nullptr;
}

// The visible item called `name`: a page that went away may linger hidden until it is deleted.
QStringList textsUnder(QQuickItem* root) {
    QStringList texts;
    if (root == nullptr) {
        return texts;
    }
    const QVariant text = root->property("text");
    if (text.isValid()) {
        texts.append(text.toString());
    }
    for (QQuickItem* child : root->childItems()) {
        texts.append(textsUnder(child));
    }
    return texts;
}

// The real root view in a real (offscreen) window, with the application's router.
class AppNavigationTest : public testing::Test {
  protected:
    void SetUp() override {
        view_.engine()->addImportPath(u"qrc:/"_s);
        setQmlAppShell(*view_.engine(), &shell_);
        setQmlRouter(*view_.engine(), &router_);
        ASSERT_TRUE(loadRootView(view_, rootViewUrl()));
        view_.resize(400, 800);
        view_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view_));
    }

    QQuickItem* root() { return view_.rootObject(); }
    QQuickItem* item(const QString& name) { return findItem(root(), name); }
    QQuickItem* visible(const QString& name) { return uimap::findVisibleItem(root(), name); }

    // Drags from `from` to `to` in small steps, as a hand would.
    void drag(QPoint from, QPoint to) {
        QTest::mousePress(&view_, Qt::LeftButton, {}, from);
        constexpr int kSteps = 12;
        for (int i = 1; i <= kSteps; ++i) {
            QTest::mouseMove(&view_, from + (to - from) * i / kSteps, 16);
        }
        QTest::mouseRelease(&view_, Qt::LeftButton, {}, to, 16);
    }

    // A tap on a tab as the bar makes it (the bar itself is the shell's test).
    void tap(int index) { router_.goBranch(index, index == router_.currentTab()); }

    void waitUntilSettled(const QString& stack) {
        QQuickItem* view = item(stack);
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(eventually([&] { return !view->property("busy").toBool(); }));
    }

    AppShell shell_{nullptr};
    AppRouter router_{appRouteTable(), {[] { return true; }, [](const QString&) {}}};
    QQuickView view_;
};

TEST_F(AppNavigationTest, TabsKeepTheirPagesAndEveryPageNamesItself) {
    QQuickItem* tabs = item(u"tabLayout"_s);
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->property("currentIndex").toInt(), 0);
    const QPointer<QQuickItem> home = visible(u"HomeScreen"_s);
    ASSERT_NE(home, nullptr);
    EXPECT_TRUE(textsUnder(home).contains(u"HomeScreen"_s));
    ASSERT_NE(visible(u"mainShell"_s), nullptr);

    tap(2);
    EXPECT_EQ(router_.currentTab(), 2);
    EXPECT_EQ(router_.location(), u"/settings");
    ASSERT_TRUE(eventually([&] { return tabs->property("currentIndex").toInt() == 2; }));
    ASSERT_TRUE(eventually([&] { return visible(u"SettingsScreen"_s) != nullptr; }));
    EXPECT_EQ(visible(u"HomeScreen"_s), nullptr);

    tap(0);
    ASSERT_TRUE(eventually([&] { return visible(u"HomeScreen"_s) != nullptr; }));
    // The same page as before: switching tabs keeps it, with whatever state it had.
    EXPECT_EQ(visible(u"HomeScreen"_s), home.data());
    EXPECT_EQ(item(u"tabStack2"_s)->property("depth").toInt(), 1);
    EXPECT_EQ(item(u"tabStack1"_s)->property("depth").toInt(), 0);

    // Tapping the current tab again starts it from its root, which it already shows.
    tap(0);
    EXPECT_EQ(visible(u"HomeScreen"_s), home.data());
}

TEST_F(AppNavigationTest, PushedPagesCoverTheShellAndSwipeAwaySideways) {
    tap(3);
    router_.push(u"/more/presets/p1"_s);
    waitUntilSettled(u"rootStack"_s);
    QQuickItem* details = visible(u"PresetDetailsScreen"_s);
    ASSERT_NE(details, nullptr);
    EXPECT_TRUE(textsUnder(details).contains(u"id = \"p1\""_s));
    EXPECT_EQ(item(u"rootStack"_s)->property("depth").toInt(), 2);
    // The page covers the bottom navigation.
    ASSERT_TRUE(eventually([&] { return visible(u"mainShell"_s) == nullptr; }));

    // A short drag springs back.
    drag(QPoint(40, 400), QPoint(100, 400));
    QQuickItem* page = details->parentItem()->parentItem();
    ASSERT_TRUE(page->objectName().startsWith(u"route:/more/presets/p1#"_s));
    ASSERT_TRUE(eventually([&] { return page->x() == 0.0; }));
    EXPECT_EQ(router_.location(), u"/more/presets/p1");

    // A long one closes the page and shows the tab it was pushed from.
    drag(QPoint(40, 400), QPoint(320, 400));
    ASSERT_TRUE(eventually([&] { return router_.location() == u"/more"_s; }));
    waitUntilSettled(u"rootStack"_s);
    EXPECT_EQ(item(u"rootStack"_s)->property("depth").toInt(), 1);
    ASSERT_TRUE(eventually([&] { return visible(u"MoreScreen"_s) != nullptr; }));
    EXPECT_NE(visible(u"mainShell"_s), nullptr);
}

TEST_F(AppNavigationTest, GoReplacesTheStacksTheViewShows) {
    router_.go(u"/profiles/s%201/settings"_s);
    waitUntilSettled(u"rootStack"_s);
    QQuickItem* settings = visible(u"SubscriptionSettingsScreen"_s);
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(textsUnder(settings).contains(u"id = \"s 1\""_s));
    // Below it, the shell already shows the tab the page belongs to.
    EXPECT_EQ(item(u"tabLayout"_s)->property("currentIndex").toInt(), 1);
    EXPECT_EQ(item(u"tabStack1"_s)->property("depth").toInt(), 1);

    // A page outside the tabs replaces the shell; a swipe cannot close it.
    router_.go(u"/nowhere"_s);
    waitUntilSettled(u"rootStack"_s);
    QQuickItem* missing = visible(u"NotFoundScreen"_s);
    ASSERT_NE(missing, nullptr);
    EXPECT_TRUE(textsUnder(missing).contains(u"location = \"/nowhere\""_s));
    EXPECT_EQ(item(u"rootStack"_s)->property("depth").toInt(), 1);
    drag(QPoint(40, 400), QPoint(320, 400));
    QTest::qWait(300);
    EXPECT_EQ(router_.location(), u"/nowhere");
    EXPECT_EQ(visible(u"NotFoundScreen"_s), missing);

    // Back to a tab: the shell returns with the pages its tabs had.
    router_.go(u"/profiles"_s);
    waitUntilSettled(u"rootStack"_s);
    ASSERT_TRUE(eventually([&] { return visible(u"ProfilesScreen"_s) != nullptr; }));
    EXPECT_NE(visible(u"mainShell"_s), nullptr);
    EXPECT_EQ(item(u"tabStack0"_s)->property("depth").toInt(), 1);
}

// The program opens the first of its arguments that is one of its links; one that leads to no page
// is dropped.
TEST(AppStartLinkTest, TheFirstLinkArgumentOpensItsPage) {
    const std::vector<std::pair<std::vector<std::string>, QString>> cases = {
        {{"--flag", "ORVANE://install-sub?url=x",
          "orvane://install-sub?url=https%3A%2F%2Fs.example", "orvane://install-config?url=y"},
         u"/add?url=https%3A%2F%2Fs.example&mode=sub"_s},
        {{"happ://install-sub?url=x", "happ://routing/off/"},
         u"/import-routing?data=happ%3A%2F%2Frouting%2Foff%2F"_s},
        {{"orvane://nowhere", "orvane://install-sub?url=x"}, u"/"_s},
    };
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    test::useTestPlatform(home.path());
    for (const auto& [arguments, location] : cases) {
        SCOPED_TRACE(location.toStdString());
        runner::HostWindow window(runner::HostProject{arguments});
        ASSERT_TRUE(window.create(u"orvane"_s, QPoint(10, 10), QSize(400, 800)));
        ASSERT_TRUE(window.startApp());
        OrvaneRoot* root = test::enterApp(window);
        ASSERT_NE(root, nullptr);
        // The link waited for the terms and opens after the next frame.
        (void)QTest::qWaitFor([&] { return !root->pendingExternalLink().has_value(); }, 2000);
        EXPECT_EQ(root->router().location(), location);
        EXPECT_FALSE(root->pendingExternalLink().has_value());
    }
}

TEST_F(AppNavigationTest, TheSettingsTabLeadsToTheBridgesPage) {
    tap(2);
    QQuickItem* tabs = item(u"tabLayout"_s);
    ASSERT_TRUE(eventually([&] { return tabs->property("currentIndex").toInt() == 2; }));
    ASSERT_TRUE(eventually([&] { return visible(u"placeholder.bridges"_s) != nullptr; }));
    QTest::qWait(400);
    // Only the Settings tab's stand-in offers the way.
    EXPECT_FALSE(uimap::findItem(item(u"HomeScreen"_s), u"placeholder.bridges"_s)->isVisible());
    ASSERT_TRUE(uimap::click(visible(u"placeholder.bridges"_s)));
    ASSERT_TRUE(eventually([&] { return router_.location() == u"/more/bridges"; }));
    ASSERT_TRUE(eventually([&] { return visible(u"BridgesScreen"_s) != nullptr; }));
}

}  // namespace
}  // namespace orvane
