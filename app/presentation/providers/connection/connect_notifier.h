#pragma once

// Every connect and disconnect of the application goes through this holder: the power button,
// the server rows, the tray and the auto-connect at launch.
//
// Actions are ordered by a generation number instead of locks: each action takes the next
// number, and every step after a wait checks that its number is still the newest. An attempt
// that a newer action overtook only logs: it leaves the value, the phase, the watchdog and a
// newer connect's tunnel alone, but it still stops the tunnel it started when the newer action
// was a disconnect or a forced stop, so a stop the user asked for is never undone by a start that
// answered late.
//
// After a successful connect a watchdog checks the tunnel every 45 s; after five failed checks in
// a row it moves to the next server of the same subscription.

#include <QPointer>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include <qcoro/qcorotask.h>

#include "app/core/async/scheduler.h"
#include "app/core/network/connection_probes.h"
#include "app/domain/entities/app_settings.h"
#include "app/domain/entities/server_profile.h"
#include "app/domain/repositories/vpn_repository.h"
#include "app/presentation/providers/connection/all_servers_provider.h"
#include "app/presentation/providers/connection/is_connected_provider.h"
#include "app/presentation/providers/connection/repository_providers.h"
#include "app/presentation/providers/connection/selected_server_controller.h"
#include "app/presentation/providers/connection/vpn_phase_provider.h"
#include "app/presentation/providers/connection/vpn_stats_provider.h"
#include "app/presentation/providers/connection/vpn_toast_provider.h"
#include "app/presentation/providers/presets/preset_notifier.h"
#include "app/presentation/providers/settings/app_settings_notifier.h"
#include "app/presentation/state/app_container.h"
#include "app/presentation/state/async_value.h"
#include "app/presentation/state/state_holder.h"

namespace orvane {

// What the connection holder works with; every member outlives it.
struct ConnectDependencies {
    VpnRepository& repository;
    ConnectionProbes& probes;
    Scheduler& scheduler;
    AppSettingsNotifier& settings;
    PresetNotifier& presets;
    AllServersProvider& servers;
    SelectedServerController& selection;
    VpnPhaseProvider& phase;
    VpnToastProvider& toast;
    IsConnectedProvider& isConnected;
    VpnStatsProvider& stats;
};

// The status of the last action: data (idle, or it succeeded), loading (one runs) or the error of
// the last connect.
using ConnectStatus = AsyncState<std::monostate>;

class ConnectNotifier final : public StateHolder<ConnectStatus> {
    Q_OBJECT
    Q_PROPERTY(bool loading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  public:
    static inline const QString kLogTag = QStringLiteral("VPN");
    static constexpr std::chrono::milliseconds kProbeTimeout{4000};
    // Between stopping a running tunnel and starting the next: with and without a fast switch.
    static constexpr std::chrono::milliseconds kFastRestartPause{80};
    static constexpr std::chrono::milliseconds kRestartPause{400};
    // After the runner agreed, before the tunnel counts as up and the watchdog starts.
    static constexpr std::chrono::milliseconds kFastSettle{900};
    static constexpr std::chrono::milliseconds kSettle{2000};
    // How long an action waits for the runner's stop; the stop itself goes on.
    static constexpr std::chrono::milliseconds kStopWait{2000};
    static constexpr std::chrono::milliseconds kWatchdogInterval{45000};
    static constexpr int kWatchdogFailureLimit = 5;
    // A rise of the upload or download rate by this much since the last tick shows a working
    // tunnel without asking the network (bytes per second).
    static constexpr std::int64_t kHealthyRateRise = 131072;

    explicit ConnectNotifier(ConnectDependencies dependencies);
    ~ConnectNotifier() override;

    // Completes when the attempt has ended: connected, failed (the error becomes the value) or
    // overtaken by a newer action.
    QCoro::Task<void> connect(ServerProfile server, bool fastSwitch = false);
    // Completes after the stop, having waited at most kStopWait for the runner.
    QCoro::Task<void> disconnect();
    // Returns at once; the runner's stop goes on.
    void forceStop();
    // Stops the watchdog.
    void dispose();

    [[nodiscard]] bool isLoading() const { return value().isLoading(); }
    [[nodiscard]] bool hasError() const { return value().hasError(); }
    [[nodiscard]] QString errorText() const { return value().errorText(); }

    // For tests and diagnostics.
    [[nodiscard]] std::uint64_t generation() const { return generation_; }
    [[nodiscard]] bool watchdogRunning() const { return watchdogTimer_.isActive(); }
    [[nodiscard]] std::optional<QString> watchdogServerId() const { return watchdogServerId_; }
    [[nodiscard]] int watchdogFailures() const { return watchdogFailures_; }

  private:
    using Self = QPointer<ConnectNotifier>;

    static QCoro::Task<void> runConnect(Self self, ServerProfile server, bool fastSwitch);
    static QCoro::Task<void> runDisconnect(Self self);
    // Asks the runner to stop and waits for it at most kStopWait; never throws.
    static QCoro::Task<void> hardStopNative(Self self);
    static QCoro::Task<void> stopAndSwallow(VpnRepository* repository);
    static QCoro::Task<void> probeServerReachability(Self self, ServerProfile server);
    static QCoro::Task<void> tunnelWatchdogTick(Self self, std::uint64_t session);
    static QCoro::Task<void> failoverFrom(Self self, ServerProfile current);
    static QCoro::Task<bool> isTunnelAlive(Self self, AppSettings settings);

    void setPhase(VpnPhase phase) { deps_.phase.set(phase); }
    void toast(const QString& text) { deps_.toast.show(text); }
    void setStatus(ConnectStatus status) { setValue(std::move(status)); }
    // Takes the next generation for a new action.
    std::uint64_t beginAction(bool stopsTunnel);
    void startTunnelWatchdog(const ServerProfile& server);
    void stopTunnelWatchdog();

    ConnectDependencies deps_;
    std::uint64_t generation_ = 0;
    // Whether the newest action is a disconnect or a forced stop (rather than a connect or a
    // failover): it decides whether an overtaken connect stops the tunnel it started.
    bool newestActionStops_ = false;
    TimerHandle watchdogTimer_;
    // Bumped whenever the watchdog starts or stops: a tick that resumes after that leaves the
    // counters of the next watchdog alone.
    std::uint64_t watchdogSession_ = 0;
    int watchdogFailures_ = 0;
    std::optional<QString> watchdogServerId_;
    std::int64_t lastUploadRate_ = 0;
    std::int64_t lastDownloadRate_ = 0;
};

template <>
struct HolderFactory<ConnectNotifier> {
    static std::unique_ptr<ConnectNotifier> create(AppContainer& container) {
        return std::make_unique<ConnectNotifier>(ConnectDependencies{
            container.get<VpnRepository>(), container.get<ConnectionProbes>(),
            container.platform().scheduler, container.get<AppSettingsNotifier>(),
            container.get<PresetNotifier>(), container.get<AllServersProvider>(),
            container.get<SelectedServerController>(), container.get<VpnPhaseProvider>(),
            container.get<VpnToastProvider>(), container.get<IsConnectedProvider>(),
            container.get<VpnStatsProvider>()});
    }
};

}  // namespace orvane
