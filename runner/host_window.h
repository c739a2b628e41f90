#pragma once

// The main window: one fixed-size view that hosts the application's QML, owns the native channel
// "tarsel.vpn/vpn" and the platform's appearance, and becomes visible only once the application
// has drawn its first frame.

#include <QPoint>
#include <QQuickView>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channel/method_channel.h"
#include "channel/vpn_channel_api.h"
#include "runner/vpn_channel_handler.h"

namespace orvane {
class SystemAppearance;
}

namespace orvane::runner {

struct HostProject {
    // argv[1..] as UTF-8, handed to the application's entry point.
    std::vector<std::string> arguments;
};

class HostWindow final : public QQuickView {
    Q_OBJECT
  public:
    explicit HostWindow(HostProject project);
    ~HostWindow() override;

    // Makes the (hidden) window: client area `size` in device-independent pixels, scaled by the
    // DPI of the monitor nearest `origin`, fixed, centred on the primary screen; creates the
    // channel and installs the VPN handler on it. False when the window cannot be created.
    bool create(const QString& title, QPoint origin, QSize size);

    // Runs the application's entry point in this window, then shows the window once the first
    // frame is drawn. False when the application could not create its root view.
    bool startApp();

    [[nodiscard]] MethodChannel* channel() const { return channel_.get(); }
    [[nodiscard]] VpnChannelHandler* vpnHandler() const { return vpn_.get(); }
    // The native channel's view of the system for the next create(); the platform's own unless
    // set (tests point it at the core shim and private folders).
    void setVpnHandlerSettings(VpnHandlerSettings settings) { vpnSettings_ = std::move(settings); }
    [[nodiscard]] SystemAppearance* appearance() const { return appearance_.get(); }
    [[nodiscard]] const HostProject& project() const { return project_; }
    [[nodiscard]] bool firstFrameShown() const { return firstFrameShown_; }

    // The outer position that centres a window of `frameSize` on a screen of `screen` geometry.
    static QPoint centredFramePosition(const QRect& screen, QSize frameSize);

  signals:
    void firstFrameDrawn();

  private:
    void showAfterFirstFrame();

    HostProject project_;
    std::unique_ptr<MethodChannel> channel_;
    // The VPN state: the running cores and their files live exactly as long as this window.
    std::unique_ptr<VpnChannelHandler> vpn_;
    std::optional<VpnHandlerSettings> vpnSettings_;
    std::unique_ptr<SystemAppearance> appearance_;
    bool firstFrameShown_ = false;
};

}  // namespace orvane::runner
