/*
 * Builds a file dialog from QML for one pick and turns its outcome into an awaited value.
 * pickExecutable() makes a picker, hands it to the dialog and waits. The dialog reports back
 * through choose() or cancel(), which both store the outcome before emitting finished().
 */
#include "app/presentation/widgets/executable_picker.h"

#include <QDir>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>

#include <qcoro/qcorosignal.h>

#include <memory>

namespace orvane {

namespace {

// A window declared in QML has an engine of its own context; a QQuickView made in C++ has none
// there, so its own engine is asked for.
QQmlEngine* engineOf(QQuickWindow* window) {
    if (QQmlEngine* engine = qmlEngine(window)) {
        return engine;
    }
    if (auto* view = qobject_cast<QQuickView*>(window)) {
        return view->engine();
    }
    return nullptr;
}

}  // namespace

QStringList ExecutablePicker::nameFilters() {
#ifdef Q_OS_WIN
    return {QStringLiteral("Programs (*.exe)")};
#else
    return {QStringLiteral("Programs (*)")};
#endif
}

void ExecutablePicker::choose(const QUrl& file) {
    const QString path = file.isLocalFile() ? file.toLocalFile() : QString();
    // A URL that is not a local file ends as nullopt, just like a cancel.
    chosen_ = path.isEmpty() ? std::nullopt : std::optional(QDir::toNativeSeparators(path));
    emit finished();
}

void ExecutablePicker::cancel() {
    chosen_.reset();
    emit finished();
}

QCoro::Task<std::optional<QString>> ExecutablePicker::pickExecutable(QQuickWindow* window) {
    QQmlEngine* engine = window != nullptr ? engineOf(window) : nullptr;
    if (engine == nullptr) {
        co_return std::nullopt;
    }
    QQmlComponent component(
        engine,
        QUrl(QStringLiteral("qrc:/Orvane/presentation/widgets/ExecutablePickerDialog.qml")));
    const auto picker = std::make_unique<ExecutablePicker>();
    const QPointer<QObject> dialog = component.createWithInitialProperties(
        {{QStringLiteral("picker"), QVariant::fromValue(static_cast<QObject*>(picker.get()))},
         {QStringLiteral("parentWindow"), QVariant::fromValue(static_cast<QWindow*>(window))}});
    if (dialog.isNull()) {
        co_return std::nullopt;
    }
    // The window owns the dialog: closing it while the dialog is open ends the wait.
    dialog->setParent(window);
    QObject::connect(dialog.data(), &QObject::destroyed, picker.get(), &ExecutablePicker::cancel);

    bool done = false;
    QObject::connect(picker.get(), &ExecutablePicker::finished, picker.get(),
                     [&done] { done = true; });
    QMetaObject::invokeMethod(dialog.data(), "open");
    // Without a visible dialog no outcome would ever arrive, so the wait is not started.
    if (!dialog->property("visible").toBool()) {
        delete dialog.data();
        co_return std::nullopt;
    }
    // An outcome reported during open() has already emitted finished(); waiting for the signal
    // then would never end.
    if (!done) {
        auto finished = qCoro(picker.get(), &ExecutablePicker::finished);
        co_await finished;
    }
    if (dialog) {
        // Disconnected first, or the dialog's destruction could call cancel() and clear the
        // choice. Deletion is deferred because this may run inside a call from the dialog itself.
        QObject::disconnect(dialog.data(), nullptr, picker.get(), nullptr);
        dialog->deleteLater();
    }
    co_return std::optional<QString>(picker->chosen());
}

}  // namespace orvane
