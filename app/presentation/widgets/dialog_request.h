#pragma once

// A question put from C++ to a QML dialog. The dialog gets the request as its `request` property
// and answers through the request's invokables; the C++ side awaits runDialog(). A request is
// answered once: later answers are ignored.

#include <QObject>
#include <QUrl>

#include <qcoro/qcorotask.h>

class QQuickItem;

namespace orvane {

class DialogRequest : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    [[nodiscard]] bool isAnswered() const { return answered_; }

  signals:
    void answered();

  protected:
    // Marks the request answered and tells the waiter; false when it already was.
    bool finish();

  private:
    bool answered_ = false;
};

// Opens the dialog at `url` modally over the window of `view` and completes once `request` is
// answered; a dialog closed with its window answers nothing. False when there is no window to ask
// in or the dialog could not be made.
QCoro::Task<bool> runDialog(QQuickItem* view, QUrl url, DialogRequest& request);

}  // namespace orvane
