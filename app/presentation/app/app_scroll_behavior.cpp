/*
 * Watches one window's pointer events and holds its flickables still during an eraser press. On
 * the press eventFilter() looks up the item under the point, walks from it through its parents and
 * switches off the interactive flickables on that path, noting them in held_. The end event queues
 * release(), which switches them on again.
 */
#include "app/presentation/app/app_scroll_behavior.h"

#include <QEvent>
#include <QPointerEvent>

namespace orvane {

namespace {

// Goes down into the first child hit and tries none of its siblings after that. With no child hit,
// the item itself is the answer.
QQuickItem* deepestItemAt(QQuickItem* item, const QPointF& scenePos) {
    const QList<QQuickItem*> children = item->childItems();
    // Later children are drawn on top.
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        QQuickItem* child = *it;
        if (!child->isVisible() || !child->isEnabled()) {
            continue;
        }
        if (child->contains(child->mapFromScene(scenePos))) {
            return deepestItemAt(child, scenePos);
        }
    }
    return item;
}

}  // namespace

bool AppScrollBehavior::isDragDevice(const QPointingDevice* device) {
    return device == nullptr || device->pointerType() != QPointingDevice::PointerType::Eraser;
}

void AppScrollBehavior::install(QQuickWindow& window) {
    // The window becomes the filter's parent and deletes it, so window_ needs no null check.
    window.installEventFilter(new AppScrollBehavior(window));
}

AppScrollBehavior::AppScrollBehavior(QQuickWindow& window) : QObject(&window), window_(window) {}

bool AppScrollBehavior::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &window_ || !event->isPointerEvent()) {
        return false;
    }
    auto* pointer = static_cast<QPointerEvent*>(event);
    if (pointer->isBeginEvent() && !isDragDevice(pointer->pointingDevice()) &&
        pointer->pointCount() > 0) {
        release();
        const QPointF scenePos = pointer->point(0).scenePosition();
        for (QQuickItem* item = deepestItemAt(window_.contentItem(), scenePos); item != nullptr;
             item = item->parentItem()) {
            // A flickable that is already not interactive is passed over, so release() does not
            // switch on one that the page had disabled.
            if (item->inherits("QQuickFlickable") && item->property("interactive").toBool()) {
                item->setProperty("interactive", false);
                held_.append(item);
            }
        }
    } else if (pointer->isEndEvent() && !isDragDevice(pointer->pointingDevice())) {
        // After the views have seen the release, so none of them starts a drag on it.
        QMetaObject::invokeMethod(this, &AppScrollBehavior::release, Qt::QueuedConnection);
    }
    return false;
}

void AppScrollBehavior::release() {
    for (const QPointer<QQuickItem>& item : std::as_const(held_)) {
        // An item destroyed while held reads as null here.
        if (item) {
            item->setProperty("interactive", true);
        }
    }
    held_.clear();
}

}  // namespace orvane
