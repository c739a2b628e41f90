/*
 * Sends mouse presses from five made-up pointing devices to a scrollable list in a real window and
 * checks which of them may drag it. For each device the rule itself is asked first through
 * isDragDevice; then a new view gets the behavior installed, and the list's interactive property
 * is read while the button is down and after it is up. During the press the list must be
 * interactive only for devices that may drag, and after the release it must be interactive again
 * whatever the device.
 */
#include "app/presentation/app/app_scroll_behavior.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QQuickView>
#include <QTemporaryFile>
#include <QTest>

#include <memory>

namespace orvane {
namespace {

constexpr char kList[] = R"(
import QtQuick
Flickable {
    width: 400; height: 800
    contentHeight: 4000
    Rectangle { width: 400; height: 4000; color: "white" }
}
)";

std::unique_ptr<QPointingDevice> device(const char* name, QInputDevice::DeviceType type,
                                        QPointingDevice::PointerType pointer, qint64 id) {
    return std::make_unique<QPointingDevice>(name, id, type, pointer,
                                             QInputDevice::Capability::Position, 1, 3);
}

void send(QQuickWindow& window, QEvent::Type type, QPointF at, const QPointingDevice* from,
          Qt::MouseButtons buttons) {
    // The event goes straight to the window, so its local and scene positions are the same.
    // `buttons` holds what is down after the event: left for a press, none for a release.
    QMouseEvent event(type, at, at, window.mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier,
                      from);
    QCoreApplication::sendEvent(&window, &event);
}

TEST(AppScrollBehaviorTest, EveryPointerButTheEraserMayDragScrollableViews) {
    struct Case {
        const char* name;
        QInputDevice::DeviceType type;
        QPointingDevice::PointerType pointer;
        bool drags;
    };
    // Pen and eraser are both a stylus; only the pointer type tells them apart.
    const Case cases[] = {
        {"mouse", QInputDevice::DeviceType::Mouse, QPointingDevice::PointerType::Generic, true},
        {"pen", QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Pen, true},
        {"trackpad", QInputDevice::DeviceType::TouchPad, QPointingDevice::PointerType::Finger,
         true},
        {"unknown", QInputDevice::DeviceType::Unknown, QPointingDevice::PointerType::Unknown, true},
        {"eraser", QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Eraser, false},
    };
    QTemporaryFile document(QDir::tempPath() + "/list-XXXXXX.qml");
    ASSERT_TRUE(document.open());
    document.write(kList);
    // Closing writes the text out and keeps the file, which is removed only when `document` goes.
    document.close();
    qint64 id = 9100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the view, so the device outlives the window that got its events.
        const auto owned = device(c.name, c.type, c.pointer, ++id);
        const QPointingDevice* from = owned.get();
        EXPECT_EQ(AppScrollBehavior::isDragDevice(from), c.drags);

        QQuickView view;
        view.setSource(QUrl::fromLocalFile(document.fileName()));
        QQuickItem* list = view.rootObject();
        ASSERT_NE(list, nullptr);
        view.resize(400, 800);
        AppScrollBehavior::install(view);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

        // While the pointer is down the view under it takes drags from it, or holds still.
        send(view, QEvent::MouseButtonPress, QPointF(200, 700), from, Qt::LeftButton);
        EXPECT_EQ(list->property("interactive").toBool(), c.drags);
        send(view, QEvent::MouseButtonRelease, QPointF(200, 700), from, Qt::NoButton);
        QTRY_VERIFY(list->property("interactive").toBool());
    }
}

}  // namespace
}  // namespace orvane
