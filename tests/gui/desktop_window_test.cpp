/*
 * Closes, minimises and quits a real window and checks whether it goes to the tray, stays
 * minimised or is destroyed. The integration sits between the window and a fake tray icon, whose
 * presses and menu choices stand for the user's. The outcome is read from the window's visibility,
 * its state, its type flag and its native handle. The window has to be exposed before the
 * integration is initialised.
 */
#include "app/presentation/app/desktop/qt_desktop_window.h"

#include <gtest/gtest.h>

#include <QQuickView>
#include <QTest>

#include "app/core/async/scheduler.h"
#include "app/presentation/app/desktop/windows_desktop_integration.h"
#include "tests/fakes/recording_desktop.h"
#include "tests/support/await_task.h"

namespace orvane {
namespace {

using test::FakeTrayIcon;

bool minimised(const QWindow& window) {
    return window.windowStates().testFlag(Qt::WindowMinimized);
}

// A real window (offscreen) driven by the integration; only the tray is a stand-in, so the test
// can say whether a notification area is there.
class DesktopWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        view_.resize(400, 800);
        view_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view_));
        desktop_.ensureInitialized();
    }

    // The integration is built last from the members above it, and so is destroyed before them.
    QQuickView view_;
    QtDesktopWindow window_{view_};
    FakeTrayIcon tray_{std::make_shared<QStringList>()};
    QtScheduler clock_;
    WindowsDesktopIntegration desktop_{tray_, window_, nullptr, clock_};
};

TEST_F(DesktopWindowTest, CloseAndMinimiseHideToTheTrayAndTheIconBringsTheWindowBack) {
    // close() answers false because the integration refuses the close event and hides the window
    // instead.
    EXPECT_FALSE(view_.close());
    QTRY_VERIFY(!view_.isVisible());
    // Qt::Tool (0x0b) contains the Qt::Window bit (0x01), so the whole type is compared under the
    // mask.
    EXPECT_EQ(view_.flags() & Qt::WindowType_Mask, Qt::Tool) << "still on the taskbar";
    EXPECT_NE(view_.handle(), nullptr);

    tray_.pressLeft();
    EXPECT_TRUE(view_.isVisible());
    EXPECT_EQ(view_.flags() & Qt::WindowType_Mask, Qt::Window);
    EXPECT_FALSE(minimised(view_));
    QTRY_VERIFY(view_.isActive());

    view_.showMinimized();
    QTRY_VERIFY(!view_.isVisible());
    EXPECT_EQ(view_.flags() & Qt::WindowType_Mask, Qt::Tool);

    tray_.choose("show");
    QTRY_VERIFY(view_.isVisible());
    EXPECT_FALSE(minimised(view_)) << "shown, but left minimised";
}

TEST_F(DesktopWindowTest, WithoutATrayClosingMinimisesAndMinimisingStays) {
    tray_.isAvailable = false;
    EXPECT_FALSE(view_.close());
    QTRY_VERIFY(minimised(view_));
    // Gives a late hide the chance to happen before the window is found still visible.
    QTest::qWait(50);
    EXPECT_TRUE(view_.isVisible());
    EXPECT_EQ(view_.flags() & Qt::WindowType_Mask, Qt::Window);

    tray_.pressLeft();
    EXPECT_FALSE(minimised(view_));
}

TEST_F(DesktopWindowTest, QuitClosesTheWindowForGood) {
    test::awaitTask(desktop_.quitCompletely());
    EXPECT_FALSE(view_.isVisible());
    // Hiding would keep the native handle; its absence shows that the window was destroyed.
    EXPECT_EQ(view_.handle(), nullptr);
    // Nothing holds it open any more.
    EXPECT_TRUE(view_.close());
}

}  // namespace
}  // namespace orvane
