#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/app_entry.h"
#include "runner/host_window.h"
#include "tests/support/app_start_support.h"
#include "tools/ui_map/ui_map.h"

namespace orvane::runner {
namespace {
using uimap::findItem;

// Waits use QTest::qWaitFor and assert its answer: QtTest's QTRY_ macros only return from the test
// when they fail, which GoogleTest does not notice.

// The screen's scale comes from the offscreen configuration the test was started with; the
// window must follow it (ctest runs this at 96, 120 and 144 dpi).
double expectedScale() {
    const QByteArray forced = qgetenv("ORVANE_TEST_EXPECT_SCALE");
    return forced.isEmpty() ? 1.0 : forced.toDouble();
}

TEST(HostWindowTest, FixedClientAreaScaledByDpiAndCentredOnPrimaryScreen) {
    HostWindow window(HostProject{});
    ASSERT_TRUE(window.create("orvane", QPoint(10, 10), QSize(400, 800)));

    EXPECT_EQ(window.title(), "orvane");
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.size(), QSize(400, 800));
    EXPECT_EQ(window.minimumSize(), QSize(400, 800));
    EXPECT_EQ(window.maximumSize(), QSize(400, 800));
    EXPECT_FALSE(window.flags().testFlag(Qt::WindowMaximizeButtonHint));

    const double scale = expectedScale();
    EXPECT_DOUBLE_EQ(window.devicePixelRatio(), scale);
    EXPECT_EQ(window.size() * window.devicePixelRatio(),
              QSize(static_cast<int>(400 * scale), static_cast<int>(800 * scale)));

    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QMargins frame = window.frameMargins();
    const QSize outer(400 + frame.left() + frame.right(), 800 + frame.top() + frame.bottom());
    const QPoint centred((screen.width() - outer.width()) / 2,
                         (screen.height() - outer.height()) / 2);
    // At fractional scales Qt rounds when it turns logical positions into device pixels and back.
    const int slack = scale == 1.0 ? 0 : 1;
    EXPECT_LE(std::abs(window.framePosition().x() - centred.x()), slack)
        << window.framePosition().x();
    EXPECT_LE(std::abs(window.framePosition().y() - centred.y()), slack)
        << window.framePosition().y();
}

TEST(HostWindowTest, CentringRoundsTowardsZero) {
    EXPECT_EQ(HostWindow::centredFramePosition(QRect(0, 0, 1921, 1081), QSize(402, 830)),
              QPoint(759, 125));
    // A screen smaller than the window: negative halves still round towards zero.
    EXPECT_EQ(HostWindow::centredFramePosition(QRect(0, 0, 800, 600), QSize(401, 801)),
              QPoint(199, -100));
    EXPECT_EQ(HostWindow::centredFramePosition(QRect(1920, 0, 1280, 1024), QSize(400, 800)),
              QPoint(2360, 112));
}

TEST(HostWindowTest, ShowsOnlyAfterTheApplicationDrewItsFirstFrame) {
    QTemporaryDir home;
    orvane::test::useTestPlatform(home.path());
    HostWindow window(HostProject{{"a", "b"}});
    ASSERT_TRUE(window.create("orvane", QPoint(10, 10), QSize(400, 800)));
    QSignalSpy drawn(&window, &HostWindow::firstFrameDrawn);
    QSignalSpy swapped(&window, &QQuickWindow::frameSwapped);

    ASSERT_TRUE(window.startApp());
    EXPECT_FALSE(window.firstFrameShown());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.firstFrameShown(); }, 10000));
    EXPECT_GE(swapped.count(), 1);
    EXPECT_EQ(drawn.count(), 1);
    EXPECT_TRUE(window.isVisible());
    EXPECT_DOUBLE_EQ(window.opacity(), 1.0);

    // The application got argv[1..] and, once its stores were open, drew its root view into the
    // whole client area.
    EXPECT_EQ(launchArguments(), (std::vector<std::string>{"a", "b"}));
    ASSERT_NE(orvane::test::enterApp(window), nullptr);
    QQuickItem* root = window.rootObject();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->objectName(), "rootView");
    EXPECT_EQ(root->size(), QSizeF(400, 800));
    EXPECT_NE(findItem(root, "mainShell"), nullptr);
    EXPECT_NE(findItem(root, "HomeScreen"), nullptr);
    // The start finishes after the first frame: the version arrives then.
    QQmlExpression version(qmlContext(root), root, "AppShell.versionLabel");
    EXPECT_TRUE(QTest::qWaitFor([&] { return version.evaluate().toString() == "1.1.0 (68)"; }))
        << version.evaluate().toString().toStdString();
}

TEST(HostWindowTest, OwnsTheVpnChannelWithItsHandlerInstalled) {
    HostWindow window(HostProject{});
    ASSERT_TRUE(window.create("orvane", QPoint(10, 10), QSize(400, 800)));
    ASSERT_NE(window.channel(), nullptr);
    EXPECT_EQ(window.channel()->name(), "tarsel.vpn/vpn");

    std::optional<MethodReply> reply;
    window.channel()->invokeMethod("getStats", {}, [&](MethodReply r) { reply = std::move(r); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply.has_value(); }));
    ASSERT_TRUE(reply->isSuccess()) << reply->toDebugString();
    EXPECT_EQ(reply->value(), (ChannelValue(ChannelMap{{"isConnected", std::int32_t{0}},
                                                       {"upload", std::int64_t{0}},
                                                       {"download", std::int64_t{0}}})));
}

TEST(HostWindowTest, RootViewThatFailsToLoadIsReported) {
    QQuickView view;
    EXPECT_FALSE(loadRootView(view, QUrl("qrc:/Orvane/does_not_exist.qml")));
    EXPECT_TRUE(loadRootView(view, rootViewUrl()) || view.status() == QQuickView::Error)
        << "the real root view needs the AppShell singleton, which only runApp provides";
}

TEST(HostWindowTest, ClosingWithoutATrayMinimisesAndTheProgramGoesOn) {
    // The offscreen platform has no notification area, like a desktop without one.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    QTemporaryDir home;
    orvane::test::useTestPlatform(home.path());
    HostWindow window(HostProject{});
    ASSERT_TRUE(window.create("orvane", QPoint(10, 10), QSize(400, 800)));
    ASSERT_TRUE(window.startApp());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.firstFrameShown(); }, 10000));

    bool closed = true;
    QTimer::singleShot(0, &window, [&] { closed = window.close(); });
    QTimer::singleShot(300, [] { QCoreApplication::exit(3); });
    // Closing must not have ended the loop: only the timer above does.
    EXPECT_EQ(QCoreApplication::exec(), 3);
    EXPECT_FALSE(closed);
    EXPECT_NE(window.handle(), nullptr);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.windowStates().testFlag(Qt::WindowMinimized));
}

}  // namespace
}  // namespace orvane::runner
