#pragma once

// Lets the user choose one program file with the file dialog of ExecutablePickerDialog.qml. The
// dialog gets its picker as a plain object property, so the type needs no QML registration.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

class QQuickWindow;

namespace orvane {

class ExecutablePicker : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList nameFilters READ nameFilters CONSTANT)
  public:
    using QObject::QObject;

    // One type group, "Programs": files ending in .exe on Windows; on other systems programs
    // carry no extension, so every file.
    static QStringList nameFilters();

    // Opens the dialog over `window` (whose QML engine builds it) and answers the chosen file's
    // path; nullopt when the user cancels or the dialog cannot be shown.
    static QCoro::Task<std::optional<QString>> pickExecutable(QQuickWindow* window);

    // The dialog's outcome: a local file, or nothing.
    Q_INVOKABLE void choose(const QUrl& file);
    Q_INVOKABLE void cancel();

    [[nodiscard]] const std::optional<QString>& chosen() const { return chosen_; }

  signals:
    void finished();

  private:
    std::optional<QString> chosen_;
};

}  // namespace orvane
