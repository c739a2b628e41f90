// The main shell in a real (offscreen) window: the router's pages inside the shell, the bottom bar
// clicked by item name, the back request as the desktop makes it (Escape, the mouse's back button)
// with a dialog and a pushed page taking their turn first, and the notice badge and rates.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

#include "app/presentation/app/app_router.h"
#include "app/presentation/app/back_request.h"
#include "app/presentation/app/qml_singletons.h"
#include "app/presentation/screens/main_shell/main_shell_view_model.h"
#include "app/presentation/widgets/confirm_dialog.h"
#include "app/presentation/widgets/snack_bar_host.h"
#include "runner/host_window.h"
#include "tests/rig/screen_rig.h"
#include "tests/support/app_start_support.h"

namespace orvane {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Lets a test play the source of a value: it calls set(), and the shell sees the change as it
// would see one from a real holder.
template <typename T>
class TestHolder final : public StateHolder<T> {
  public:
    explicit TestHolder(T initial) : StateHolder<T>(std::move(initial)) {}
    // The base depends on T, so without "this->" the compiler would not look for setValue there.
    void set(T next) { this->setValue(std::move(next)); }
};

// Builds the real navigation around holders the test controls. Closing the window is replaced by a
// counter, so a test can ask to quit and go on checking.
class MainShellTest : public testing::Test {
  protected:
    // The order matters. The router needs its view model factory, and the engine its router,
    // before AppNavigation loads, because loading creates the shell through that factory. The
    // check on model_ proves that the factory was really called.
    void SetUp() override {
        router_.setShellViewModel([this](QObject* owner) {
            auto* model = new MainShellViewModel(
                MainShellDependencies{router_, [this] { ++closes_; }, rig_.clock(),
                                      rig_.container().get<LocaleNotifier>(),
                                      rig_.container().get<SnackBarHost>(), stats_, count_, unread_,
                                      news_, [](const QList<std::int64_t>&) {}, [] {}, [] {}},
                owner);
            model_ = model;
            return model;
        });
        setQmlRouter(*rig_.window().engine(), &router_);
        // Both Escape and the mouse's back button end in this one call, so the tests can mix them
        // freely.
        BackRequestFilter::install(rig_.window(), [this] { router_.requestBack(); });
        ASSERT_NE(rig_.load(QUrl(u"qrc:/Orvane/presentation/app/AppNavigation.qml"_s)), nullptr);
        ASSERT_NE(model_, nullptr);
        settle();
    }

    // The visible item of that name: pages that went away linger hidden for a while.
    QQuickItem* visible(const QString& name) {
        QQuickItem* found = rig_.item(name);
        return found != nullptr && found->isVisible() ? found : nullptr;
    }
    // Whether the page is on screen: shown, with every item above it shown and opaque.
    static bool onScreen(QQuickItem* item, const QString& page) {
        // A hidden or faded item rules out everything beneath it, so this comes before the name
        // check. A page halfway through a fade, at 0.5, is not on screen yet; 0.99 instead of 1
        // leaves room for rounding at the end of the animation.
        if (!item->isVisible() || item->opacity() < 0.99) {
            return false;
        }
        if (item->objectName() == page) {
            return true;
        }
        const QList<QQuickItem*> children = item->childItems();
        return std::any_of(children.begin(), children.end(),
                           [&](QQuickItem* child) { return onScreen(child, page); });
    }
    // Polls, since pages slide or fade in. It gives false when the page has not fully arrived
    // within the default wait of five seconds.
    bool pageShows(const QString& page) {
        return QTest::qWaitFor([&] { return onScreen(rig_.window().contentItem(), page); });
    }
    // The key goes to the window and not to an item, so whatever has the focus or the filter gets
    // it as in real use.
    void escape() { QTest::keyClick(&rig_.window(), Qt::Key_Escape); }
    void mouseBack() { QTest::mouseClick(&rig_.window(), Qt::BackButton, {}, QPoint(200, 300)); }
    static void settle() { test::ScreenRig::settle(); }

    test::ScreenRig rig_;
    // Declared before the holders and after the rig, so it is destroyed after the former and
    // before the latter.
    AppRouter router_{appRouteTable(), {[] { return true; }, [](const QString&) {}}};
    TestHolder<AsyncState<VpnStats>> stats_{AsyncState<VpnStats>()};
    TestHolder<int> count_{0};
    TestHolder<QList<ProjectNotice>> unread_{{}};
    TestHolder<AsyncState<QList<ProjectNotice>>> news_{AsyncState<QList<ProjectNotice>>()};
    // The model belongs to the owner passed to the factory. The guarded pointer becomes null when
    // that owner deletes it, instead of dangling.
    QPointer<MainShellViewModel> model_;
    // How many times the shell has asked for the window to be closed.
    int closes_ = 0;
};

TEST_F(MainShellTest, TabsAreClickedByNameAndKeepTheirPages) {
    ASSERT_TRUE(pageShows(u"HomeScreen"_s));
    ASSERT_TRUE(rig_.click(u"bottomNav.tab2"_s));
    EXPECT_EQ(router_.currentTab(), 2);
    ASSERT_TRUE(pageShows(u"SettingsScreen"_s));
    // The bold label is what marks the selected tab, so exactly this one and not Home's may be
    // bold.
    EXPECT_TRUE(rig_.item(u"bottomNav.tab2.label"_s)->property("font").value<QFont>().bold());
    EXPECT_FALSE(rig_.item(u"bottomNav.tab0.label"_s)->property("font").value<QFont>().bold());

    // A page above the shell covers the bar; tapping the tab after it is gone starts it afresh.
    router_.go(u"/profiles/s1/settings"_s);
    ASSERT_TRUE(pageShows(u"SubscriptionSettingsScreen"_s));
    // Waited for, because the bar stays visible until the page above has covered it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return visible(u"bottomNav"_s) == nullptr; }));
    escape();
    ASSERT_TRUE(pageShows(u"ProfilesScreen"_s));
    ASSERT_NE(visible(u"bottomNav"_s), nullptr);
    // The stack takes no clicks while its page slides away.
    settle();
    ASSERT_TRUE(rig_.click(u"bottomNav.tab1"_s));
    EXPECT_EQ(router_.location(), u"/profiles");

    // Back on a tab other than Home goes Home, with no hint.
    ASSERT_TRUE(rig_.click(u"bottomNav.tab3"_s));
    EXPECT_EQ(router_.location(), u"/more");
    ASSERT_TRUE(pageShows(u"MoreScreen"_s));
    mouseBack();
    // The tab changes within the back request itself; only the page needs time to appear, so it is
    // waited for below.
    EXPECT_EQ(router_.currentTab(), 0);
    ASSERT_TRUE(pageShows(u"HomeScreen"_s));
    EXPECT_FALSE(rig_.container().get<SnackBarHost>().showing());
}

// Walks down the whole order of the back request: first the pushed page goes, then Home shows a
// hint, and only a second request at Home closes the window.
TEST_F(MainShellTest, EscapeClosesThePushedPageThenHintsThenClosesTheWindow) {
    router_.push(u"/more/log"_s);
    ASSERT_TRUE(pageShows(u"LogScreen"_s));
    escape();
    ASSERT_TRUE(pageShows(u"HomeScreen"_s));
    // Only the shell is left on the stack, and closing the page has not been counted as the first
    // request to quit.
    EXPECT_EQ(router_.rootStack().size(), 1U);
    EXPECT_FALSE(rig_.container().get<SnackBarHost>().showing());

    escape();
    ASSERT_TRUE(QTest::qWaitFor([&] { return visible(u"snackBar.title"_s) != nullptr; }));
    // This fixture sets no look, so the text is the Russian one, asking to press once more to
    // exit.
    EXPECT_EQ(visible(u"snackBar.title"_s)->property("text").toString(),
              u"Нажмите ещё раз для выхода");
    // The first request was Escape and this one is the mouse: the hint counts requests, whichever
    // way they were made.
    mouseBack();
    EXPECT_EQ(closes_, 1);
}

TEST_F(MainShellTest, AnOpenDialogTakesTheBackRequestFirst) {
    auto asked = std::make_shared<std::optional<bool>>();
    // Needed besides the answer: an empty optional is both the starting value and the result of a
    // dismissal, so only this flag tells that the dialog has finished.
    auto done = std::make_shared<bool>(false);
    // Captures nothing and takes its state as parameters, which a coroutine copies into its frame.
    // The shared pointers thus stay valid for as long as it is suspended.
    const auto ask = [](DialogHost* host, std::shared_ptr<std::optional<bool>> answer,
                        std::shared_ptr<bool> finished) -> QCoro::Task<> {
        *answer = co_await host->confirm({u"Delete?"_s, u"Really"_s, u"Yes"_s, u"No"_s}, true);
        *finished = true;
    };
    QCoro::Task<> running = ask(&rig_.container().get<DialogHost>(), asked, done);
    // Escape must wait until the filter itself sees the dialog; sent earlier, it would reach the
    // shell and bring up the hint.
    ASSERT_TRUE(QTest::qWaitFor([&] { return BackRequestFilter::dialogOpen(rig_.window()); }));
    escape();
    ASSERT_TRUE(QTest::qWaitFor([&] { return *done; }));
    EXPECT_FALSE(asked->has_value()) << "dismissed, not answered";
    EXPECT_FALSE(rig_.container().get<SnackBarHost>().showing()) << "the shell never heard it";
    EXPECT_EQ(closes_, 0);
}

TEST_F(MainShellTest, TheBadgeAndTheRatesComeFromTheHolders) {
    EXPECT_EQ(visible(u"bottomNav.tab3.badge"_s), nullptr);
    // A zero count shows no badge. Here it appears without waiting, as the bindings follow the
    // holder at once.
    count_.set(7);
    ASSERT_NE(visible(u"bottomNav.tab3.badge"_s), nullptr);
    count_.set(100);
    QQuickItem* rate = rig_.item(u"bottomNav.upload.rate"_s);
    ASSERT_NE(rate, nullptr);
    EXPECT_EQ(rate->property("text").toString(), u"0 B/s");
    // With no data yet the rate reads zero and is dimmed; the first real data brings it to full
    // opacity.
    EXPECT_NEAR(rate->opacity(), 0.55, 0.001);
    // The units step by 1024: 1536 bytes are 1.5 KB, and 3 << 20 is 3145728 bytes, or 3.0 MB. The
    // item found earlier is read again, so it must be updated in place.
    stats_.set(AsyncState<VpnStats>::withData(VpnStats({true, 1536, 3 << 20, {}, {}})));
    EXPECT_EQ(rate->property("text").toString(), u"1.5 KB/s");
    EXPECT_EQ(rig_.item(u"bottomNav.download.rate"_s)->property("text").toString(), u"3.0 MB/s");
    EXPECT_EQ(rate->opacity(), 1.0);
}

// The whole program: Escape is the back request only once the user is past the terms.
TEST(MainShellProgramTest, EscapeReachesTheShellOnlyPastTheGates) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Comes before the window is created, so that the program starts on the temporary directory.
    test::useTestPlatform(home.path());
    runner::HostWindow window(runner::HostProject{{}});
    ASSERT_TRUE(window.create(u"orvane"_s, QPoint(10, 10), QSize(400, 800)));
    ASSERT_TRUE(window.startApp());
    auto* start = window.findChild<AppStart*>();
    ASSERT_NE(start, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return start->root() != nullptr; }, 15000));
    OrvaneRoot* root = start->root();
    ASSERT_EQ(root->gate(), u"terms");
    // Puts the router on tab 1 behind the terms. If the shell heard Escape it would go to tab 0,
    // so an unchanged tab proves that it did not.
    root->router().go(u"/profiles"_s);
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_EQ(root->router().currentTab(), 1) << "the terms page keeps it";

    root->acceptTerms();
    ASSERT_TRUE(QTest::qWaitFor([&] { return root->gate() == u"app"; }, 15000));
    // The same key as before, now with the gate open: this time the tab goes from 1 to 0.
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_EQ(root->router().currentTab(), 0);
}

// The add and subscription settings screens scroll their content in this: it can be dragged and
// springs back even when the content fits, with the insets scrolling along.
TEST(AppScrollBodyTest, AlwaysDraggableWithInsetsThatScroll) {
    test::ScreenRig rig;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(u"Body.qml"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"(import QtQuick
import Orvane
AppScrollBody {
    leftInset: 20
    topInset: 16
    rightInset: 12
    bottomInset: 24
    Rectangle { objectName: "child"; width: parent.width; height: 100; color: "red" }
})");
    // Closing writes out what is still buffered, so the engine reads the complete file.
    file.close();
    QQuickItem* body = rig.load(QUrl::fromLocalFile(file.fileName()));
    ASSERT_NE(body, nullptr);
    QQuickItem* child = rig.item(u"child"_s);
    ASSERT_NE(child, nullptr);
    // The child is placed by the insets: 20 from the left, 16 from the top. Its width is what the
    // 400 wide window leaves, 400 - 20 - 12 = 368, and the content height is 16 + 100 + 24 = 140,
    // far less than the drag below covers.
    EXPECT_EQ(child->mapToScene(QPointF(0, 0)), QPointF(20, 16));
    EXPECT_EQ(child->width(), 400 - 20 - 12);
    EXPECT_EQ(body->property("contentHeight").toReal(), 16 + 100 + 24);

    QQuickWindow* window = &rig.window();
    QTest::mousePress(window, Qt::LeftButton, {}, QPoint(200, 300));
    double lowest = 0;
    // Twelve steps of 20 pull the pointer from 300 down to 540. Small steps with pauses make it a
    // drag, and contentY turns negative as the content is pulled below its top.
    for (int i = 1; i <= 12; ++i) {
        QTest::mouseMove(window, QPoint(200, 300 + i * 20), 16);
        lowest = std::min(lowest, body->property("contentY").toReal());
    }
    EXPECT_LT(lowest, -20) << "dragged past its top although the content fits";
    QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(200, 540), 16);
    // Rest is exactly 0, because the top inset is part of the content and not an offset of the
    // view.
    EXPECT_TRUE(QTest::qWaitFor([&] { return body->property("contentY").toReal() == 0.0; }));
}

}  // namespace
}  // namespace orvane
