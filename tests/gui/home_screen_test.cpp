// The Home page in a real window, driven by clicks: the power button, the beta badge and its
// dialog, the add button and its sheet.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <functional>

#include "app/presentation/app/app_router.h"
#include "app/presentation/app/qml_singletons.h"
#include "app/presentation/providers/appearance/locale_notifier.h"
#include "app/presentation/screens/home/home_view_model.h"
#include "app/presentation/widgets/snack_bar_host.h"
#include "tests/fakes/scripted_home_connection.h"
#include "tests/rig/screen_rig.h"

namespace orvane::test {
namespace {

// QtTest's QTRY_ macros only return from the test when they fail, which GoogleTest does not
// count; waits here are asserted.
bool eventually(const std::function<bool()>& predicate) {
    // Runs the event loop until the predicate holds and gives false after five seconds, so it has
    // to be wrapped in an ASSERT to count.
    return QTest::qWaitFor(predicate, 5000);
}

const QUrl kHome(QStringLiteral("qrc:/Orvane/presentation/screens/home/HomeScreen.qml"));

class HomeScreenTest : public testing::Test {
  protected:
    // The router has to be registered with the engine and the view model built before the page is
    // loaded, because the page uses both from the start.
    void SetUp() override {
        rig_.setLook(Look::lightEn);
        setQmlRouter(*rig_.window().engine(), &router_);
        model_ = std::make_unique<HomeViewModel>(connection_, rig_.container().get<SnackBarHost>(),
                                                 rig_.container().get<LocaleNotifier>());
        page_ =
            rig_.load(kHome, {{QStringLiteral("viewModel"), QVariant::fromValue(model_.get())}});
        ASSERT_NE(page_, nullptr);
    }

    // Needs nearly full opacity, so an item still fading in is not shown yet. It is not the
    // opposite of gone(): an item at half opacity is neither.
    bool shown(const char* name) const {
        QQuickItem* found = rig_.item(QString::fromLatin1(name));
        return found != nullptr && found->isVisible() && found->opacity() > 0.99;
    }
    // Closed: a closed popup's items leave the window.
    bool gone(const QString& name) const {
        QQuickItem* found = rig_.item(name);
        return found == nullptr || !found->isVisible();
    }
    // Lists the first argument of each recorded signal, oldest first. It dereferences spy_, so a
    // test must create the spy before calling it.
    QStringList navigations() const {
        QStringList out;
        for (const auto& call : *spy_) {
            out.append(call.at(0).toString());
        }
        return out;
    }

    // Made before the window and gone after it: the page binds to them until it goes.
    ScriptedHomeConnection connection_;
    // The two callbacks are stubs: one answers true, the other ignores its argument.
    AppRouter router_{appRouteTable(), {[] { return true; }, [](const QString&) {}}};
    std::unique_ptr<HomeViewModel> model_;
    std::unique_ptr<QSignalSpy> spy_;
    ScreenRig rig_;
    QQuickItem* page_ = nullptr;
};

TEST_F(HomeScreenTest, ThePowerButtonDoesWhatTheStateAsks) {
    // One state of the connection and the calls a single click on the power button must cause in
    // it. Inputs left out keep their defaults.
    struct Step {
        const char* name;
        PowerInputs inputs;
        QStringList actions;
    };
    // Busy outweighs connected: connecting and disconnecting both lead to "forceStop", though the
    // second is still connected. Without a server the click does nothing.
    const Step steps[] = {
        {"no server", {}, {}},
        {"ready", {.hasServer = true}, {"connect"}},
        {"connecting", {.busy = true, .hasServer = true}, {"forceStop"}},
        {"connected", {.connected = true, .hasServer = true}, {"disconnect"}},
        {"disconnecting",
         {.connected = true, .busy = true, .disconnecting = true, .hasServer = true},
         {"forceStop"}},
    };
    // The same page goes through all the states in turn, so this also covers the change from one
    // to the next.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        connection_.set(step.inputs);
        // Cleared after the state is set and just before the click, so the list holds this step's
        // calls alone.
        connection_.actions.clear();
        ASSERT_TRUE(rig_.click(QStringLiteral("home.power")));
        EXPECT_EQ(connection_.actions, step.actions);
        // Spinner and symbol take turns: while busy the spinner replaces the symbol and the hint
        // appears. The pill is expected in the first step alone, the one with neither a connection
        // nor a server.
        EXPECT_EQ(shown("home.power.spinner"), step.inputs.busy);
        EXPECT_EQ(shown("home.power.symbol"), !step.inputs.busy);
        EXPECT_EQ(shown("home.pill"), !step.inputs.connected && !step.inputs.hasServer);
        EXPECT_EQ(shown("home.hint"), step.inputs.busy);
    }
}

TEST_F(HomeScreenTest, TheBetaDialogClosesAndOpenHelpGoesToSettings) {
    spy_ = std::make_unique<QSignalSpy>(model_.get(), &HomeViewModel::navigateRequested);
    // The dialog must be closed at first, or the wait below would not prove that the click opened
    // it.
    ASSERT_FALSE(shown("home.beta.gotIt"));
    ASSERT_TRUE(rig_.click(QStringLiteral("home.betaBadge")));
    ASSERT_TRUE(eventually([&] { return shown("home.beta.gotIt"); }));
    ASSERT_TRUE(rig_.click(QStringLiteral("home.beta.gotIt")));
    ASSERT_TRUE(eventually([&] { return gone(QStringLiteral("home.beta.gotIt")); }));
    // "Got it" only closes the dialog: no request was sent and the router has not moved.
    EXPECT_TRUE(navigations().isEmpty());
    EXPECT_EQ(router_.location(), QStringLiteral("/"));

    ASSERT_TRUE(rig_.click(QStringLiteral("home.betaBadge")));
    ASSERT_TRUE(eventually([&] { return shown("home.beta.openHelp"); }));
    ASSERT_TRUE(rig_.click(QStringLiteral("home.beta.openHelp")));
    ASSERT_TRUE(eventually([&] { return gone(QStringLiteral("home.beta.openHelp")); }));
    // The spy keeps its whole history, so one entry here means that neither the first dialog nor
    // the second click on the badge asked for a page.
    EXPECT_EQ(navigations(), QStringList{QStringLiteral("/settings")});
    EXPECT_EQ(router_.location(), QStringLiteral("/settings"));
    EXPECT_EQ(router_.currentTab(), 2);
}

TEST_F(HomeScreenTest, TheAddSheetsEntriesGoWhereTheySayAndATapOutsideOrADragDownNowhere) {
    spy_ = std::make_unique<QSignalSpy>(model_.get(), &HomeViewModel::navigateRequested);
    struct Case {
        const char* entry;
        const char* location;
    };
    const Case cases[] = {{"home.add.server", "/add"}, {"home.add.orvane", "/add-orvane"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        ASSERT_TRUE(rig_.click(QStringLiteral("home.add")));
        ASSERT_TRUE(eventually([&] { return shown(c.entry); }));
        ScreenRig::settle(400);  // the sheet slides up
        ASSERT_TRUE(rig_.click(QString::fromLatin1(c.entry)));
        ASSERT_TRUE(eventually([&] { return gone(QString::fromLatin1(c.entry)); }));
        // The history grows over both rounds, so the newest request is the one to compare.
        EXPECT_EQ(navigations().last(), QString::fromLatin1(c.location));
        EXPECT_EQ(router_.location(), QString::fromLatin1(c.location));
        // Goes back so that the next round, and the checks after the loop that expect "/", start
        // from the home location.
        router_.go(QStringLiteral("/"));
    }
    // Both entries above have already been recorded, so closing the sheet is judged by an
    // unchanged count, not by an empty list.
    const qsizetype before = navigations().size();
    ASSERT_TRUE(rig_.click(QStringLiteral("home.add")));
    ASSERT_TRUE(eventually([&] { return shown("home.add.server"); }));
    ScreenRig::settle(400);
    rig_.clickAt(QPointF(200, 100));  // above the sheet
    ASSERT_TRUE(eventually([&] { return gone(QStringLiteral("home.add.server")); }));
    EXPECT_EQ(navigations().size(), before);
    EXPECT_EQ(router_.location(), QStringLiteral("/"));

    // Dragged down by its handle: closed, and nothing more.
    ASSERT_TRUE(rig_.click(QStringLiteral("home.add")));
    ASSERT_TRUE(eventually([&] { return shown("home.add.server"); }));
    ScreenRig::settle(400);
    QQuickItem* handle = rig_.item(QStringLiteral("home.addSheet.handle"));
    ASSERT_NE(handle, nullptr);
    QPoint at = handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2)).toPoint();
    // The drag is made of separate moves, as a hand would make it: eight steps of 15 pixels take
    // the pointer 120 pixels down, with 16 ms before each. A single jump could be taken for
    // something other than a drag.
    QTest::mousePress(&rig_.window(), Qt::LeftButton, Qt::NoModifier, at);
    for (int step = 0; step < 8; ++step) {
        at.ry() += 15;
        QTest::mouseMove(&rig_.window(), at, 16);
    }
    // `at` has moved along with the pointer, so the release happens where the drag ended.
    QTest::mouseRelease(&rig_.window(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(eventually([&] { return gone(QStringLiteral("home.add.server")); }));
    EXPECT_EQ(navigations().size(), before);
    EXPECT_EQ(router_.location(), QStringLiteral("/"));
}

TEST_F(HomeScreenTest, AFailedConnectShowsInTheWindowsSnackBar) {
    // The view model was given this same SnackBarHost in SetUp. The failure passes through it and
    // gains the "Connection error: " prefix, and the title is read with no wait, so the whole path
    // has to be synchronous.
    connection_.fail(
        QStringLiteral("ADMIN_REQUIRED: Run app as Administrator for TUN/xray process."));
    const SnackBarHost& bars = rig_.container().get<SnackBarHost>();
    EXPECT_EQ(bars.title(), QStringLiteral("Connection error: ADMIN_REQUIRED: Run app as "
                                           "Administrator for TUN/xray process."));
}

}  // namespace
}  // namespace orvane::test
