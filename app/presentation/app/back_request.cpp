#include "app/presentation/app/back_request.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickItem>

#include "app/presentation/state/invokable_guard.h"

namespace orvane {

void BackRequestFilter::install(QQuickWindow& window, std::function<void()> onBack) {
    window.installEventFilter(new BackRequestFilter(window, std::move(onBack)));
}

bool BackRequestFilter::dialogOpen(QQuickWindow& window) {
    // Qt Quick's popups live in the window's overlay, each as an item that shows only while its
    // popup is open. The overlay itself also shows while a drawer merely waits for a drag from its
    // edge, so it is the popups' items that tell.
    const QQuickItem* content = window.contentItem();
    if (content == nullptr) {
        return false;
    }
    for (const QQuickItem* item : content->childItems()) {
        if (!item->inherits("QQuickOverlay") || !item->isVisible()) {
            continue;
        }
        for (const QQuickItem* popup : item->childItems()) {
            if (popup->isVisible()) {
                return true;
            }
        }
    }
    return false;
}

BackRequestFilter::BackRequestFilter(QQuickWindow& window, std::function<void()> onBack)
    : QObject(&window), window_(window), onBack_(std::move(onBack)) {}

bool BackRequestFilter::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &window_) {
        return false;
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Escape || dialogOpen(window_)) {
            return false;
        }
        if (!key->isAutoRepeat()) {
            guardInvokable("back request", [this] { onBack_(); });
        }
        return true;
    }
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::BackButton) {
            return false;
        }
        if (event->type() == QEvent::MouseButtonPress) {
            if (dialogOpen(window_)) {
                // The dialog takes it as it takes Escape.
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
                QCoreApplication::sendEvent(&window_, &press);
                QCoreApplication::sendEvent(&window_, &release);
            } else {
                guardInvokable("back request", [this] { onBack_(); });
            }
        }
        return true;
    }
    return false;
}

}  // namespace orvane
