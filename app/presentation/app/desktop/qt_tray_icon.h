#pragma once

// The tray icon as Qt shows it: a QSystemTrayIcon (Windows notification area, a StatusNotifier
// host or an XEmbed tray on Linux) with a QMenu as its context menu.

#include <QMenu>
#include <QSystemTrayIcon>

#include "app/presentation/app/desktop/desktop_platform.h"

namespace orvane {

class QtTrayIcon final : public TrayIcon {
    Q_OBJECT
  public:
    explicit QtTrayIcon(QObject* parent = nullptr);
    ~QtTrayIcon() override;

    [[nodiscard]] bool available() const override;
    void setIcon(const QString& path) override;
    void setToolTip(const QString& text) override;
    void setContextMenu(const QList<TrayMenuItem>& items) override;
    void popUpContextMenu() override;
    void destroy() override;

    [[nodiscard]] QMenu& menu() { return menu_; }
    [[nodiscard]] QSystemTrayIcon& icon() { return icon_; }

  private:
    QMenu menu_;
    QSystemTrayIcon icon_;
};

}  // namespace orvane
