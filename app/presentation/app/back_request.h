#pragma once

// The desktop's back request: the Escape key and the mouse's back button. An open dialog has the
// first turn (a dismissible one closes on it, any other keeps it from the pages behind); only with
// none open does the request reach the pages, where the shell decides what it means.

#include <QObject>
#include <QQuickWindow>

#include <functional>

namespace orvane {

class BackRequestFilter final : public QObject {
    Q_OBJECT
  public:
    // Watches `window` for as long as it lives; `onBack` hears each request that no dialog took.
    static void install(QQuickWindow& window, std::function<void()> onBack);
    // Whether a popup (a dialog) is open over the window's pages.
    static bool dialogOpen(QQuickWindow& window);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    BackRequestFilter(QQuickWindow& window, std::function<void()> onBack);

    QQuickWindow& window_;
    std::function<void()> onBack_;
};

}  // namespace orvane
