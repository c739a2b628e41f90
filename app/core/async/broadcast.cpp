/*
 * Queues a function for the application object's thread, wrapped in runGuarded so that exceptions
 * are reported; without an application object it is dropped.
 */
#include "app/core/async/broadcast.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "app/core/async/scheduler.h"

namespace orvane::detail {

void postToEventLoop(std::function<void()> fn) {
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) {
        return;
    }
    QMetaObject::invokeMethod(
        application, [fn = std::move(fn)] { runGuarded("broadcast delivery", fn); },
        Qt::QueuedConnection);
}

}  // namespace orvane::detail
