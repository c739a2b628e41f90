#include "app/presentation/widgets/confirm_dialog.h"

#include <utility>

namespace orvane {

ConfirmDialogRequest::ConfirmDialogRequest(ConfirmDialogContent content, bool dismissible,
                                           QObject* parent)
    : DialogRequest(parent), content_(std::move(content)), dismissible_(dismissible) {}

void ConfirmDialogRequest::answerWith(bool value) {
    if (isAnswered()) {
        return;
    }
    answer_ = value;
    finish();
}

void ConfirmDialogRequest::dismiss() {
    if (dismissible_) {
        finish();
    }
}

QCoro::Task<std::optional<bool>> showConfirmDialog(QQuickItem* view, ConfirmDialogContent content,
                                                   bool dismissible) {
    const auto request = std::make_unique<ConfirmDialogRequest>(std::move(content), dismissible);
    if (!co_await runDialog(
            view, QUrl(QStringLiteral("qrc:/Orvane/presentation/widgets/SimpleConfirmDialog.qml")),
            *request)) {
        co_return std::nullopt;
    }
    co_return request->answer();
}

QCoro::Task<std::optional<bool>> DialogHost::confirm(ConfirmDialogContent content,
                                                     bool dismissible) {
    return showConfirmDialog(view_.data(), std::move(content), dismissible);
}

}  // namespace orvane
