#pragma once

// The program's life in the notification area: closing or minimising the window hides it to the
// tray, the tray icon brings it back, and the tray menu connects, disconnects or quits. One object
// sets up window and tray at start, shows the connection state the root view pushes to it, and
// runs the quick connect and disconnect through the actions the root view gives it.

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>

#include <qcoro/qcorotask.h>

#include "app/presentation/app/desktop/desktop_platform.h"

namespace orvane {

class MethodChannel;
class Scheduler;

class WindowsDesktopIntegration final : public QObject {
    Q_OBJECT
  public:
    using Action = std::function<QCoro::Task<>()>;

    // How long quitting waits for a running tunnel to stop (and its routes to be cleaned up)
    // before the window goes anyway.
    static constexpr std::chrono::milliseconds kTunnelStopLimit{2000};

    // Uses, but does not own, the tray, the window and the channel (none: nothing to disconnect).
    WindowsDesktopIntegration(TrayIcon& tray, DesktopWindow& window, MethodChannel* channel,
                              Scheduler& scheduler, QObject* parent = nullptr);
    ~WindowsDesktopIntegration() override;

    // The program's one integration, made at start-up; null before that and in tests that make
    // their own.
    static WindowsDesktopIntegration* instance();
    static void setInstance(WindowsDesktopIntegration* integration);

    // The tray's image: the ICO where the platform reads ICO files best, its PNG elsewhere.
    static QString trayIconPath();
    // The menu for a state, top to bottom.
    static QList<TrayMenuItem> menuItems(bool busy, bool connected);

    void ensureInitialized();
    void setVpnState(bool busy, bool connected);
    void showFromTray();
    QCoro::Task<> quitCompletely();
    void dispose();

    // Set by the root view once it runs; until then "connect" does nothing and "disconnect" asks
    // the runner directly.
    void setConnectAction(Action action) { connectAction_ = std::move(action); }
    void setDisconnectAction(Action action) { disconnectAction_ = std::move(action); }

    QCoro::Task<> onTrayMenuItemClick(QString key);
    void onWindowClose();
    void onWindowMinimize();

    [[nodiscard]] bool initialized() const { return initialized_; }
    [[nodiscard]] bool busy() const { return busy_; }
    [[nodiscard]] bool connected() const { return connected_; }

  private:
    void applyMenu();
    void hideToTray(bool closing);
    QCoro::Task<> connectVpn();
    QCoro::Task<> disconnectVpn();
    QCoro::Task<> stopRunningTunnel();
    void addListeners();
    void removeListeners();

    QPointer<TrayIcon> tray_;
    QPointer<DesktopWindow> window_;
    QPointer<MethodChannel> channel_;
    Scheduler& scheduler_;
    Action connectAction_;
    Action disconnectAction_;
    bool initialized_ = false;
    bool quitting_ = false;
    bool busy_ = false;
    bool connected_ = false;
    QList<QMetaObject::Connection> listeners_;
};

}  // namespace orvane
