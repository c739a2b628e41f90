#pragma once

// The two-button question of the screens (SimpleConfirmDialog.qml): a title beside an information
// symbol, a message, cancel on the left and confirm on the right. Confirm answers true, cancel
// false; a dialog shown as dismissible and closed by a tap outside or Escape answers nothing.
// DialogHost puts it over the application's window for view models, which hold no item.

#include <QPointer>
#include <QQuickItem>
#include <QString>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/presentation/state/app_container.h"
#include "app/presentation/widgets/dialog_request.h"

namespace orvane {

struct ConfirmDialogContent {
    QString title;
    QString message;
    QString confirmLabel;
    QString cancelLabel;
};

class ConfirmDialogRequest final : public DialogRequest {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString message READ message CONSTANT)
    Q_PROPERTY(QString confirmLabel READ confirmLabel CONSTANT)
    Q_PROPERTY(QString cancelLabel READ cancelLabel CONSTANT)
    // Whether a tap outside (or Escape) may close the dialog.
    Q_PROPERTY(bool dismissible READ dismissible CONSTANT)
  public:
    ConfirmDialogRequest(ConfirmDialogContent content, bool dismissible, QObject* parent = nullptr);

    [[nodiscard]] QString title() const { return content_.title; }
    [[nodiscard]] QString message() const { return content_.message; }
    [[nodiscard]] QString confirmLabel() const { return content_.confirmLabel; }
    [[nodiscard]] QString cancelLabel() const { return content_.cancelLabel; }
    [[nodiscard]] bool dismissible() const { return dismissible_; }
    [[nodiscard]] const std::optional<bool>& answer() const { return answer_; }

    Q_INVOKABLE void confirm() { answerWith(true); }
    Q_INVOKABLE void cancel() { answerWith(false); }
    // Closed from outside: no answer. Ignored unless dismissible.
    Q_INVOKABLE void dismiss();

  private:
    void answerWith(bool value);

    ConfirmDialogContent content_;
    bool dismissible_;
    std::optional<bool> answer_;
};

QCoro::Task<std::optional<bool>> showConfirmDialog(QQuickItem* view, ConfirmDialogContent content,
                                                   bool dismissible);

// Where view models put their dialogs: the application's root item, named once the root view is
// loaded. Before that, and in tests without a window, every question answers nothing.
class DialogHost final : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    void setView(QQuickItem* view) { view_ = view; }
    [[nodiscard]] QQuickItem* view() const { return view_.data(); }

    QCoro::Task<std::optional<bool>> confirm(ConfirmDialogContent content, bool dismissible);

  private:
    QPointer<QQuickItem> view_;
};

template <>
struct HolderFactory<DialogHost> {
    static std::unique_ptr<DialogHost> create(AppContainer&) {
        return std::make_unique<DialogHost>();
    }
};

}  // namespace orvane
