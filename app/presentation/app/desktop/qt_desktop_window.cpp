#include "app/presentation/app/desktop/qt_desktop_window.h"

#include <QCoreApplication>
#include <QEvent>

namespace orvane {

QtDesktopWindow::QtDesktopWindow(QWindow& window, QObject* parent)
    : DesktopWindow(parent), window_(&window) {}

void QtDesktopWindow::initialize() {
    if (following_ || !window_) {
        return;
    }
    following_ = true;
    window_->installEventFilter(this);
    // Reported on a later turn: the listener hides the window, which must not happen inside the
    // state change that is still being delivered.
    connect(window_, &QWindow::windowStateChanged, this, [this](Qt::WindowState state) {
        if (state == Qt::WindowMinimized) {
            QMetaObject::invokeMethod(this, &DesktopWindow::minimized, Qt::QueuedConnection);
        }
    });
}

bool QtDesktopWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Close && preventClose_) {
        event->ignore();
        QMetaObject::invokeMethod(this, &DesktopWindow::closeRequested, Qt::QueuedConnection);
        return true;
    }
    return DesktopWindow::eventFilter(watched, event);
}

void QtDesktopWindow::setPreventClose(bool prevent) {
    preventClose_ = prevent;
}

void QtDesktopWindow::setSkipTaskbar(bool skip) {
    if (!window_) {
        return;
    }
    // A tool window has no taskbar entry on Windows and on X11 desktops; the window is hidden
    // while it is one, so its smaller frame is never seen.
    const Qt::WindowFlags hints = window_->flags() & ~Qt::WindowType_Mask;
    window_->setFlags(hints | (skip ? Qt::Tool : Qt::Window));
}

void QtDesktopWindow::show() {
    if (window_) {
        window_->show();
    }
}

void QtDesktopWindow::hide() {
    if (window_) {
        window_->hide();
    }
}

void QtDesktopWindow::minimize() {
    if (window_) {
        window_->showMinimized();
    }
}

void QtDesktopWindow::restore() {
    if (window_ && (window_->windowStates() & Qt::WindowMinimized) != 0) {
        window_->setWindowStates(window_->windowStates() & ~Qt::WindowMinimized);
    }
}

void QtDesktopWindow::focus() {
    if (window_) {
        window_->raise();
        window_->requestActivate();
    }
}

void QtDesktopWindow::destroy() {
    if (window_) {
        window_->removeEventFilter(this);
        window_->close();
        window_->destroy();
    }
    // Nothing else holds the program open once its window is gone.
    QCoreApplication::exit(0);
}

}  // namespace orvane
