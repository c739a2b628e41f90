/*
 * Keeps the tray icon, its menu and the main window in step with the VPN state, and turns their
 * signals into actions. ensureInitialized must run first: until then state pushes and quit
 * requests are ignored. A menu click travels as a key to onTrayMenuItemClick, which starts the
 * matching coroutine. Quitting first stops the tunnel, then takes down listeners, tray and window
 * in that order. Tray, window and channel are guarded pointers, since they are not owned here and
 * may be gone first.
 */
#include "app/presentation/app/desktop/windows_desktop_integration.h"

#include <memory>

#include "app/core/async/first_event.h"
#include "app/core/async/scheduler.h"
#include "app/core/async/spawn.h"
#include "app/core/platform/native_channel.h"
#include "channel/method_channel.h"
#include "channel/vpn_channel_api.h"

namespace orvane {

namespace {

// The tray speaks English whatever the application's language.
const QString kToolTip = QStringLiteral("Orvane");
const QString kToolTipConnected = QStringLiteral("Orvane \u2014 Connected");
const QString kToolTipDisconnected = QStringLiteral("Orvane \u2014 Disconnected");

// Returns a reference to the static pointer, so the same function serves for reading and for
// setting it.
WindowsDesktopIntegration*& currentInstance() {
    static WindowsDesktopIntegration* integration = nullptr;
    return integration;
}

// The desktop facilities are best effort: a failing call leaves the program running as it was.
template <typename F>
void bestEffort(F&& step) {
    try {
        step();
    } catch (...) {
    }
}

// The flag may come as a bool or as an integer, where 1 means connected and 0 does not. A reply
// that is no map, or has no such flag, counts as not connected.
bool statsSayConnected(const ChannelValue& stats) {
    const ChannelMap* map = stats.asMap();
    const ChannelValue* flag = map != nullptr ? map->find(vpn::stats::kIsConnected) : nullptr;
    if (flag == nullptr) {
        return false;
    }
    if (const bool* value = flag->asBool()) {
        return *value;
    }
    return channelInteger(*flag) != 0;
}

}  // namespace

WindowsDesktopIntegration::WindowsDesktopIntegration(TrayIcon& tray, DesktopWindow& window,
                                                     MethodChannel* channel, Scheduler& scheduler,
                                                     QObject* parent)
    : QObject(parent), tray_(&tray), window_(&window), channel_(channel), scheduler_(scheduler) {}

WindowsDesktopIntegration::~WindowsDesktopIntegration() {
    removeListeners();
    // Only the registered object clears the pointer; another integration that is destroyed leaves
    // it alone.
    if (currentInstance() == this) {
        currentInstance() = nullptr;
    }
}

WindowsDesktopIntegration* WindowsDesktopIntegration::instance() {
    return currentInstance();
}

void WindowsDesktopIntegration::setInstance(WindowsDesktopIntegration* integration) {
    currentInstance() = integration;
}

QString WindowsDesktopIntegration::trayIconPath() {
#ifdef Q_OS_WIN
    return QStringLiteral(":/assets/tray/app_icon.ico");
#else
    return QStringLiteral(":/assets/tray/app_icon.png");
#endif
}

// Busy wins over connected: (true, true) gives the disabled "Please wait…" entry. The keys are the
// ones onTrayMenuItemClick compares, so a key changed here must change there too.
QList<TrayMenuItem> WindowsDesktopIntegration::menuItems(bool busy, bool connected) {
    TrayMenuItem action;
    if (busy) {
        action = {QStringLiteral("busy"), QStringLiteral("Please wait\u2026"), false};
    } else if (connected) {
        action = {QStringLiteral("disconnect"), QStringLiteral("Disconnect VPN"), true};
    } else {
        action = {QStringLiteral("connect"), QStringLiteral("Connect VPN"), true};
    }
    return {{QStringLiteral("show"), QStringLiteral("Open Orvane"), true},
            TrayMenuItem::separator(),
            action,
            TrayMenuItem::separator(),
            {QStringLiteral("exit"), QStringLiteral("Quit Orvane"), true}};
}

void WindowsDesktopIntegration::ensureInitialized() {
    if (initialized_ || !tray_ || !window_) {
        return;
    }
    bestEffort([&] { window_->initialize(); });
    bestEffort([&] { window_->setPreventClose(true); });
    bestEffort([&] { tray_->setIcon(trayIconPath()); });
    bestEffort([&] { tray_->setToolTip(kToolTip); });
    applyMenu();
    addListeners();
    initialized_ = true;
}

void WindowsDesktopIntegration::applyMenu() {
    bestEffort([&] { tray_->setContextMenu(menuItems(busy_, connected_)); });
}

// A state pushed before ensureInitialized is dropped, not remembered. An unchanged state does not
// rebuild the menu; a first push of (false, false) equals the initial values, so the tooltip stays
// the plain "Orvane".
void WindowsDesktopIntegration::setVpnState(bool busy, bool connected) {
    if (!initialized_ || (busy == busy_ && connected == connected_)) {
        return;
    }
    busy_ = busy;
    connected_ = connected;
    applyMenu();
    bestEffort([&] { tray_->setToolTip(connected ? kToolTipConnected : kToolTipDisconnected); });
}

void WindowsDesktopIntegration::showFromTray() {
    if (!window_) {
        return;
    }
    // The window gets its taskbar entry back before it appears, and is raised only once it is no
    // longer minimised. All four steps share one guard, so a step that throws skips those after
    // it.
    bestEffort([&] {
        window_->setSkipTaskbar(false);
        window_->show();
        window_->restore();
        window_->focus();
    });
}

void WindowsDesktopIntegration::hideToTray(bool closing) {
    if (!window_ || !tray_) {
        return;
    }
    bestEffort([&] {
        // Without a notification area a hidden window could never come back: closing minimises
        // it instead, and a minimised window stays where the user put it.
        if (!tray_->available()) {
            if (closing) {
                window_->minimize();
            }
            return;
        }
        window_->setSkipTaskbar(true);
        window_->hide();
    });
}

void WindowsDesktopIntegration::onWindowClose() {
    hideToTray(true);
}

void WindowsDesktopIntegration::onWindowMinimize() {
    hideToTray(false);
}

// The key is taken by value because the coroutine can be suspended long after the signal's
// argument is gone. An unknown key does nothing.
QCoro::Task<> WindowsDesktopIntegration::onTrayMenuItemClick(QString key) {
    if (key == QLatin1String("show")) {
        showFromTray();
    } else if (key == QLatin1String("connect")) {
        co_await connectVpn();
    } else if (key == QLatin1String("disconnect")) {
        co_await disconnectVpn();
    } else if (key == QLatin1String("exit")) {
        co_await quitCompletely();
    }
}

QCoro::Task<> WindowsDesktopIntegration::connectVpn() {
    // A copy, because setConnectAction may replace or empty the member while the action is still
    // running; the copy keeps the function and its captures alive until then.
    if (const Action action = connectAction_) {
        co_await action();
    }
}

QCoro::Task<> WindowsDesktopIntegration::disconnectVpn() {
    // The root's action takes precedence and ends here; the channel is asked only when no action
    // is set, so one click does not send two disconnects.
    if (const Action action = disconnectAction_) {
        co_await action();
        co_return;
    }
    if (!channel_) {
        co_return;
    }
    try {
        co_await invokeNative(*channel_, std::string(vpn::method::kDisconnect));
    } catch (...) {
        // Nothing to tell: the menu follows the state the runner reports next.
    }
}

QCoro::Task<> WindowsDesktopIntegration::quitCompletely() {
    // A second click on the quit entry, while the first still waits for the tunnel, returns here.
    if (!initialized_ || quitting_) {
        co_return;
    }
    quitting_ = true;
    // The object can be destroyed during the wait, so no member may be touched afterwards until
    // this pointer has been checked.
    const QPointer<WindowsDesktopIntegration> self(this);
    co_await stopRunningTunnel();
    if (!self) {
        co_return;
    }
    // Removed before the window closes, so that a signal from the closing window cannot hide it to
    // the tray again.
    removeListeners();
    if (tray_) {
        bestEffort([&] { tray_->destroy(); });
    }
    if (window_) {
        bestEffort([&] {
            window_->setPreventClose(false);
            window_->destroy();
        });
    }
    initialized_ = false;
    quitting_ = false;
}

QCoro::Task<> WindowsDesktopIntegration::stopRunningTunnel() {
    // The runner ends the core with its window, but only a disconnect runs the route script that
    // takes the tunnel's routes down again; a quit must not leave the machine's traffic pointed at
    // a tunnel that is gone. A runner that does not answer in time does not keep the program up.
    if (!channel_) {
        co_return;
    }
    // Shared by the timer and both reply callbacks: a reply that comes after the time limit still
    // finds a living object to set.
    auto stopped = std::make_shared<FirstEvent<bool>>();
    TimerHandle limit = scheduler_.singleShot(kTunnelStopLimit, [stopped] { stopped->set(false); });
    // A tunnel known to be up or in transition is disconnected whatever the stats reply says, even
    // if the query fails. With both flags false the reply decides, and a failed reply ends the
    // wait without a disconnect.
    const bool assumedUp = busy_ || connected_;
    const QPointer<MethodChannel> channel = channel_;
    channel->invokeMethod(
        vpn::method::kGetStats, {}, [stopped, channel, assumedUp](const MethodReply& reply) {
            const bool up = assumedUp || (reply.isSuccess() && statsSayConnected(reply.value()));
            if (!up || !channel) {
                stopped->set(true);
                return;
            }
            channel->invokeMethod(vpn::method::kDisconnect, {},
                                  [stopped](const MethodReply&) { stopped->set(true); });
        });
    co_await *stopped;
    limit.cancel();
}

// Takes the tray icon away but, unlike quitCompletely, leaves the window open and the tunnel
// running.
void WindowsDesktopIntegration::dispose() {
    if (!initialized_) {
        return;
    }
    removeListeners();
    if (tray_) {
        bestEffort([&] { tray_->destroy(); });
    }
    initialized_ = false;
}

void WindowsDesktopIntegration::addListeners() {
    // Drops earlier connections first; with two sets connected, one click would run its action
    // twice.
    removeListeners();
    listeners_ = {
        connect(tray_, &TrayIcon::leftButtonDown, this, &WindowsDesktopIntegration::showFromTray),
        connect(tray_, &TrayIcon::rightButtonDown, this,
                [this] { bestEffort([&] { tray_->popUpContextMenu(); }); }),
        connect(tray_, &TrayIcon::menuItemClicked, this,
                [this](const QString& key) { spawn(onTrayMenuItemClick(key), "tray menu"); }),
        connect(window_, &DesktopWindow::closeRequested, this,
                &WindowsDesktopIntegration::onWindowClose),
        connect(window_, &DesktopWindow::minimized, this,
                &WindowsDesktopIntegration::onWindowMinimize),
    };
}

void WindowsDesktopIntegration::removeListeners() {
    for (const QMetaObject::Connection& listener : std::as_const(listeners_)) {
        disconnect(listener);
    }
    listeners_.clear();
}

}  // namespace orvane
