#include "runner/host_window.h"

#include <QGuiApplication>
#include <QIcon>
#include <QQmlEngine>
#include <QScreen>

#include "app/app_entry.h"
#include "runner/platform/system_theme.h"

namespace orvane::runner {

HostWindow::HostWindow(HostProject project) : project_(std::move(project)) {}

HostWindow::~HostWindow() {
    // Neither core may outlive the window, nor may their configuration files.
    if (vpn_) {
        vpn_->shutdown();
    }
    // The engine's objects may still hold the channel; they go first.
    setSource(QUrl());
    engine()->clearComponentCache();
}

QPoint HostWindow::centredFramePosition(const QRect& screen, QSize frameSize) {
    // Integer halves rounding towards zero, like the arithmetic of the platform's own placement.
    return {screen.x() + (screen.width() - frameSize.width()) / 2,
            screen.y() + (screen.height() - frameSize.height()) / 2};
}

bool HostWindow::create(const QString& title, QPoint origin, QSize size) {
    if (handle() != nullptr) {
        destroy();
    }
    // The monitor nearest the origin decides the scale; Qt lays out in device-independent pixels
    // and scales by that monitor's DPI (96 dpi = 1.0).
    QScreen* screen = QGuiApplication::screenAt(origin);
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return false;
    }
    setScreen(screen);
    setTitle(title);
    setIcon(QIcon(QStringLiteral(":/runner/orvane.png")));
    setFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
             Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
             Qt::MSWindowsFixedSizeDialogHint);
    resize(size);
    setMinimumSize(size);
    setMaximumSize(size);

    QWindow::create();
    if (handle() == nullptr) {
        return false;
    }

    QScreen* primary = QGuiApplication::primaryScreen();
    const QMargins frame = frameMargins();
    const QSize outer(size.width() + frame.left() + frame.right(),
                      size.height() + frame.top() + frame.bottom());
    setFramePosition(centredFramePosition(primary->geometry(), outer));

    appearance_ = createSystemAppearance();
    applyTitleBarTheme(*this, appearance_->dark());

    channel_ = std::make_unique<MethodChannel>(kVpnChannelName);
    // A window made again starts from a zeroed state; the old handler ends its cores first.
    vpn_.reset();
    vpn_ = std::make_unique<VpnChannelHandler>(vpnSettings_ ? *vpnSettings_
                                                            : defaultVpnHandlerSettings());
    channel_->setMethodCallHandler(
        [handler = vpn_.get()](const MethodCall& call, MethodResult result) {
            handler->handle(call, std::move(result));
        });
    return true;
}

bool HostWindow::startApp() {
    if (handle() == nullptr || !channel_) {
        return false;
    }
    const AppHost host{this, channel_.get(), appearance_.get()};
    if (!runApp(host, project_.arguments)) {
        return false;
    }
    showAfterFirstFrame();
    return true;
}

void HostWindow::showAfterFirstFrame() {
    // A window is drawn only once it is on screen, so it goes up fully transparent and becomes
    // opaque when its first frame is on the glass: the user never sees an empty window.
    const QString platform = QGuiApplication::platformName();
    const bool canFade =
        platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
    if (canFade) {
        setOpacity(0.0);
    }
    connect(
        this, &QQuickWindow::frameSwapped, this,
        [this] {
            if (firstFrameShown_) {
                return;
            }
            firstFrameShown_ = true;
            if (opacity() < 1.0) {
                setOpacity(1.0);
            }
            emit firstFrameDrawn();
        },
        Qt::QueuedConnection);
    show();
}

}  // namespace orvane::runner
