#include "app/presentation/widgets/dialog_request.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <qcoro/qcorosignal.h>

namespace orvane {

bool DialogRequest::finish() {
    if (answered_) {
        return false;
    }
    answered_ = true;
    emit answered();
    return true;
}

QCoro::Task<bool> runDialog(QQuickItem* view, QUrl url, DialogRequest& request) {
    QQuickWindow* window = view != nullptr ? view->window() : nullptr;
    QQmlEngine* engine = view != nullptr ? qmlEngine(view) : nullptr;
    if (window == nullptr || engine == nullptr) {
        co_return false;
    }
    QQmlComponent component(engine, url);
    // Qt 6.4 crashes making an object of a component that did not load.
    if (!component.isReady()) {
        qWarning("The dialog %s did not load: %s", qPrintable(url.toString()),
                 qPrintable(component.errorString()));
        co_return false;
    }
    const QPointer<QObject> dialog = component.createWithInitialProperties(
        {{QStringLiteral("request"), QVariant::fromValue(static_cast<QObject*>(&request))},
         {QStringLiteral("parent"), QVariant::fromValue(window->contentItem())}});
    if (dialog.isNull()) {
        qWarning("The dialog %s could not be made: %s", qPrintable(url.toString()),
                 qPrintable(component.errorString()));
        co_return false;
    }
    QQmlEngine::setObjectOwnership(dialog.data(), QQmlEngine::CppOwnership);
    // The window owns the dialog: closing the window while the dialog is open ends the wait.
    dialog->setParent(window);
    bool gone = false;
    const QMetaObject::Connection destroyed =
        QObject::connect(dialog.data(), &QObject::destroyed, &request, [&request, &gone] {
            gone = true;
            emit request.answered();
        });

    QMetaObject::invokeMethod(dialog.data(), "open");
    if (!request.isAnswered() && !gone) {
        co_await qCoro(&request, &DialogRequest::answered);
    }
    QObject::disconnect(destroyed);
    if (dialog) {
        QMetaObject::invokeMethod(dialog.data(), "close");
        dialog->deleteLater();
    }
    co_return true;
}

}  // namespace orvane
