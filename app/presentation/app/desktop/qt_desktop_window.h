#pragma once

// The main window as the tray integration drives it: closing can be turned into a request, a
// minimised window is reported, and the taskbar entry follows the window's type.

#include <QPointer>
#include <QWindow>

#include "app/presentation/app/desktop/desktop_platform.h"

namespace orvane {

class QtDesktopWindow final : public DesktopWindow {
    Q_OBJECT
  public:
    explicit QtDesktopWindow(QWindow& window, QObject* parent = nullptr);

    void initialize() override;
    void setPreventClose(bool prevent) override;
    void setSkipTaskbar(bool skip) override;
    void show() override;
    void hide() override;
    void minimize() override;
    void restore() override;
    void focus() override;
    // Closes the window and ends the event loop with exit code 0.
    void destroy() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QPointer<QWindow> window_;
    bool following_ = false;
    bool preventClose_ = false;
};

}  // namespace orvane
