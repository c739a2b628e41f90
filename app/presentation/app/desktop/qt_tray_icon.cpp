#include "app/presentation/app/desktop/qt_tray_icon.h"

#include <QCursor>
#include <QIcon>

namespace orvane {

QtTrayIcon::QtTrayIcon(QObject* parent) : TrayIcon(parent) {
    connect(&icon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // A press of the left button arrives as Trigger, of the right one as Context;
                // double and middle clicks mean nothing here.
                if (reason == QSystemTrayIcon::Trigger) {
                    emit leftButtonDown();
                } else if (reason == QSystemTrayIcon::Context) {
                    emit rightButtonDown();
                }
            });
}

QtTrayIcon::~QtTrayIcon() {
    icon_.setContextMenu(nullptr);
}

bool QtTrayIcon::available() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void QtTrayIcon::setIcon(const QString& path) {
    icon_.setIcon(QIcon(path));
    icon_.show();
}

void QtTrayIcon::setToolTip(const QString& text) {
    icon_.setToolTip(text);
}

void QtTrayIcon::setContextMenu(const QList<TrayMenuItem>& items) {
    menu_.clear();
    for (const TrayMenuItem& item : items) {
        if (item.isSeparator()) {
            menu_.addSeparator();
            continue;
        }
        QAction* action = menu_.addAction(item.label);
        action->setEnabled(item.enabled);
        connect(action, &QAction::triggered, this,
                [this, key = item.key] { emit menuItemClicked(key); });
    }
    if (icon_.contextMenu() != &menu_) {
        icon_.setContextMenu(&menu_);
    }
}

void QtTrayIcon::popUpContextMenu() {
    // Some trays open the menu themselves on the same press; it opens once.
    if (!menu_.isVisible()) {
        menu_.popup(QCursor::pos());
    }
}

void QtTrayIcon::destroy() {
    menu_.hide();
    icon_.hide();
}

}  // namespace orvane
