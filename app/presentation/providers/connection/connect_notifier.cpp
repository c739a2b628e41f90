/*
 * Runs the actions that start, stop and switch the VPN tunnel, and a periodic check that moves to
 * another server when the tunnel seems dead. Each action takes a number from beginAction and
 * compares it with generation_ after suspensions; an overtaken action leaves the status and phase
 * to the newer one. A connect stops a running session, gathers its options, starts the tunnel,
 * lets it settle and then starts the watchdog. Enough failed checks lead to failoverFrom, which
 * enters runConnect again with the next server of the group.
 */
#include "app/presentation/providers/connection/connect_notifier.h"

#include <QStringList>

#include <algorithm>
#include <coroutine>
#include <exception>
#include <utility>

#include "app/core/async/spawn.h"
#include "app/core/log/log_service.h"
#include "app/l10n/app_strings.h"

namespace orvane {

namespace {

const QString& tag() {
    return ConnectNotifier::kLogTag;
}

QString nameOrNone(const std::optional<QString>& name) {
    return name.value_or(QStringLiteral("none"));
}

QString yesNo(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// UDP-only protocols: their port does not accept TCP, so a TCP probe says nothing about them.
bool speaksTcp(const ServerProfile& server) {
    // Lower-cased first, so "Hysteria2" is recognised as well.
    const QString protocol = server.protocol().toLower();
    return protocol != u"hysteria" && protocol != u"hysteria2";
}

// Opened by whichever comes first, the runner's stop or the time limit. The waiter resumes
// inside the call that opens it, so in virtual time the wait ends at the moment it should.
struct StopGate {
    bool open = false;
    std::coroutine_handle<> waiter;

    // Both the stop and the timer call this, and the later call must do nothing. The flag is set
    // and the waiter taken out before the resume, so whatever the resumed coroutine does, its
    // handle is not resumed a second time.
    void release() {
        if (open) {
            return;
        }
        open = true;
        if (const auto handle = std::exchange(waiter, {})) {
            handle.resume();
        }
    }
};

// Holds a plain pointer: g++ 12 destroys a braced awaiter inside a co_await expression twice, which
// would drop a shared_ptr's count twice. The waiting coroutine keeps the gate alive.
struct StopGateAwaiter {
    StopGate* gate;
    // A stop that finished before the wait began has already opened the gate, with no waiter to
    // resume. Suspending then would last until the timer, whose release would find the gate open
    // and resume nobody.
    bool await_ready() const noexcept { return gate->open; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { gate->waiter = handle; }
    void await_resume() const noexcept {}
};

// Shares ownership of the gate because it can outlast the waiter: after the time limit the stop
// still runs and releases the gate later. Every exception is caught, so a failed stop opens the
// gate as well.
QCoro::Task<void> stopThenRelease(VpnRepository* repository, std::shared_ptr<StopGate> gate) {
    try {
        co_await repository->disconnect();
    } catch (const std::exception& error) {
        appLog().w(
            tag(),
            QStringLiteral("Stopping the tunnel failed: %1").arg(QString::fromUtf8(error.what())));
    } catch (...) {
        appLog().w(tag(), QStringLiteral("Stopping the tunnel failed"));
    }
    gate->release();
}

// The first server of the list with the bridge id that is not the server being connected.
std::optional<ServerProfile> bridgeFor(const AppSettings& settings, const ServerList& list,
                                       const ServerProfile& server) {
    if (!settings.bridgeEnabled() || !settings.bridgeServerId()) {
        return std::nullopt;
    }
    const QString& id = *settings.bridgeServerId();
    const auto found = std::find_if(list.begin(), list.end(), [&](const ServerProfile& s) {
        return s.id() == id && s.id() != server.id();
    });
    return found != list.end() ? std::optional<ServerProfile>(*found) : std::nullopt;
}

// The active presets in the order of the preset list, merged; none when none of them exists.
std::optional<RoutingPreset> presetFor(const AppSettings& settings, const PresetNotifier& presets) {
    if (!settings.usePreset() || settings.activePresetIds().isEmpty()) {
        return std::nullopt;
    }
    std::vector<RoutingPreset> active;
    for (const RoutingPreset& preset : presets.presets()) {
        if (settings.activePresetIds().contains(preset.id())) {
            active.push_back(preset);
        }
    }
    if (active.empty()) {
        return std::nullopt;
    }
    return PresetNotifier::merge(active);
}

// Fills at most one of the two lists. With no programs chosen both stay as they were, so an empty
// include list does not come to mean that no program may use the tunnel.
void applySplitTunnel(const AppSettings& settings, VpnConnectOptions& options) {
    const QStringList& programs = settings.splitTunnelAppPackages();
    if (programs.isEmpty()) {
        return;
    }
    if (settings.splitTunnelMode() == SplitTunnelMode::excludeApps) {
        options.disallowedApps = programs;
    } else if (settings.splitTunnelMode() == SplitTunnelMode::includeApps) {
        options.allowedApps = programs;
    }
}

// The server that the failover moves to: the next one of the group after the current one,
// wrapping round to the start; none when the group has no other server.
std::optional<ServerProfile> nextInGroup(const ServerList& list, const ServerProfile& current) {
    // Servers belong to one group when they share a subscription URL. In a group A, B, C the
    // server after B is C and the one after C is A; a group of A alone gives none.
    ServerList group;
    for (const ServerProfile& server : list) {
        if (server.subscribeUrl() == current.subscribeUrl()) {
            group.push_back(server);
        }
    }
    const auto isOther = [&](const ServerProfile& s) { return s.id() != current.id(); };
    const auto firstOther = std::find_if(group.begin(), group.end(), isOther);
    if (firstOther == group.end()) {
        return std::nullopt;
    }
    const auto position = std::find_if(
        group.begin(), group.end(), [&](const ServerProfile& s) { return s.id() == current.id(); });
    // The current server may be missing from the list; there is no position to go on from, so the
    // first other server is taken.
    if (position == group.end()) {
        return *firstOther;
    }
    if (const auto after = std::find_if(std::next(position), group.end(), isOther);
        after != group.end()) {
        return *after;
    }
    return *firstOther;
}

}  // namespace

ConnectNotifier::ConnectNotifier(ConnectDependencies dependencies)
    : StateHolder(ConnectStatus::withData({})), deps_(dependencies) {}

ConnectNotifier::~ConnectNotifier() {
    dispose();
}

// The work is done on a Self handle and not on this, because the holder can be destroyed while the
// coroutine is suspended. The handle is therefore tested again after each wait before the holder
// is used.
QCoro::Task<void> ConnectNotifier::connect(ServerProfile server, bool fastSwitch) {
    return runConnect(Self(this), std::move(server), fastSwitch);
}

QCoro::Task<void> ConnectNotifier::disconnect() {
    return runDisconnect(Self(this));
}

// Shows the idle state at once and leaves the stop running in the background. The new action
// number comes first: a connect still in progress then sees that a stop has overtaken it and takes
// down the tunnel it may have started.
void ConnectNotifier::forceStop() {
    appLog().w(tag(), QStringLiteral("forceStop()"));
    beginAction(true);
    stopTunnelWatchdog();
    spawn(hardStopNative(Self(this)), "VPN forced stop");
    setPhase(VpnPhase::idle);
    setStatus(ConnectStatus::withData({}));
    deps_.isConnected.invalidate();
}

void ConnectNotifier::dispose() {
    stopTunnelWatchdog();
}

// If a connect holds number 5 and a disconnect takes 6, the connect finds 6 when it resumes and
// knows it is no longer the newest. The flag tells it whether the newest action wants the tunnel
// down or will start its own.
std::uint64_t ConnectNotifier::beginAction(bool stopsTunnel) {
    newestActionStops_ = stopsTunnel;
    return ++generation_;
}

QCoro::Task<void> ConnectNotifier::runConnect(Self self, ServerProfile server, bool fastSwitch) {
    const std::uint64_t g = self->beginAction(false);
    appLog().i(tag(), QStringLiteral("connect() → %1 (%2:%3)")
                          .arg(server.name(), server.address())
                          .arg(server.port()));
    self->setPhase(VpnPhase::connecting);
    self->setStatus(self->value().reloading());
    self->stopTunnelWatchdog();

    // Kept for after the try block, so that one check of self and one check of the number serve
    // both success and failure.
    std::exception_ptr error;
    try {
        const bool running = co_await self->deps_.repository.isConnected();
        if (!self) {
            co_return;
        }
        if (running) {
            appLog().i(tag(), QStringLiteral("Restarting VPN session (disconnect first)"));
            co_await hardStopNative(self);
            if (!self) {
                co_return;
            }
            if (self->generation_ != g) {
                appLog().d(tag(), QStringLiteral("connect → %1 overtaken while the old session "
                                                 "stopped")
                                      .arg(server.name()));
                co_return;
            }
            co_await self->deps_.scheduler.delay(fastSwitch ? kFastRestartPause : kRestartPause);
            if (!self) {
                co_return;
            }
        }

        // Spawned and not awaited: a slow or failed probe neither delays nor ends the connect, it
        // can only show a message. An attempt overtaken during the pause skips the probe and is
        // turned away at the check before the start.
        if (self->generation_ == g && speaksTcp(server)) {
            spawn(probeServerReachability(self, server), "TCP probe");
        }

        co_await self->deps_.settings.loaded();
        if (!self) {
            co_return;
        }
        // Copies, so that a change of settings or a reload of the list during the waits below
        // cannot mix two states in one attempt.
        const AppSettings settings = self->deps_.settings.value();
        const ServerList list = self->deps_.servers.currentOrEmpty();
        VpnConnectOptions options;
        options.bridge = bridgeFor(settings, list, server);
        appLog().d(tag(), QStringLiteral("bridge=%1 server=%2")
                              .arg(yesNo(settings.bridgeEnabled()),
                                   nameOrNone(options.bridge
                                                  ? std::optional<QString>(options.bridge->name())
                                                  : std::nullopt)));
        options.preset = presetFor(settings, self->deps_.presets);
        appLog().d(tag(), QStringLiteral("usePreset=%1 preset=%2")
                              .arg(yesNo(settings.usePreset()),
                                   nameOrNone(options.preset
                                                  ? std::optional<QString>(options.preset->name())
                                                  : std::nullopt)));
        applySplitTunnel(settings, options);

        // The last check before the tunnel starts. It covers the restart pause and the wait for
        // the settings, neither of which ends an overtaken attempt by itself.
        if (self->generation_ != g) {
            appLog().d(
                tag(),
                QStringLiteral("connect → %1 overtaken before the start").arg(server.name()));
        } else {
            appLog().d(tag(), QStringLiteral("calling repository.connect…"));
            co_await self->deps_.repository.connect(server, settings, options);
            if (!self) {
                co_return;
            }
            // Checked on both sides of the settling time, since another action can begin during
            // the start or during the delay. Without the second check a watchdog would be started
            // for a session that has been replaced.
            if (self->generation_ == g) {
                co_await self->deps_.scheduler.delay(fastSwitch ? kFastSettle : kSettle);
                if (!self) {
                    co_return;
                }
                if (self->generation_ == g) {
                    appLog().i(tag(), QStringLiteral("repository.connect() OK"));
                    self->startTunnelWatchdog(server);
                }
            }
            if (self->generation_ != g) {
                if (self->newestActionStops_) {
                    // The user stopped meanwhile: the tunnel this attempt started must not stay.
                    appLog().i(tag(), QStringLiteral("connect → %1 overtaken by a stop; stopping "
                                                     "the tunnel it started")
                                          .arg(server.name()));
                    co_await hardStopNative(self);
                    if (!self) {
                        co_return;
                    }
                } else {
                    // A newer connect stops whatever runs before it starts its own tunnel.
                    appLog().d(tag(), QStringLiteral("connect → %1 overtaken by a newer connect")
                                          .arg(server.name()));
                }
            }
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    // An overtaken attempt logs its failure but must not write it to the status, where it would
    // replace the state of the newer action.
    const bool newest = self->generation_ == g;
    if (error) {
        appLog().e(tag(), QStringLiteral("connect FAILED: %1").arg(asyncErrorText(error)));
        if (newest) {
            self->setStatus(self->value().failed(error));
            self->stopTunnelWatchdog();
        }
    } else if (newest) {
        self->setStatus(ConnectStatus::withData({}));
    }
    if (newest) {
        self->setPhase(VpnPhase::idle);
    }
    // Done also when overtaken, because this attempt may have started or stopped the tunnel and
    // the cached answer may be out of date.
    self->deps_.isConnected.invalidate();
}

QCoro::Task<void> ConnectNotifier::runDisconnect(Self self) {
    appLog().i(tag(), QStringLiteral("disconnect()"));
    // Taken before the first wait, so a connect suspended elsewhere already finds itself overtaken
    // when it resumes.
    const std::uint64_t g = self->beginAction(true);
    self->stopTunnelWatchdog();
    self->setPhase(VpnPhase::disconnecting);
    self->setStatus(self->value().reloading());
    co_await hardStopNative(self);
    if (!self) {
        co_return;
    }
    // A newer action owns the value and the phase by now.
    if (self->generation_ == g) {
        self->setStatus(ConnectStatus::withData({}));
        self->setPhase(VpnPhase::idle);
    }
    self->deps_.isConnected.invalidate();
}

// Returns when the repository has finished stopping or after kStopWait, whichever is first. The
// caller is not told which, and a failure is only logged, so a return does not prove that the
// tunnel is down.
QCoro::Task<void> ConnectNotifier::hardStopNative(Self self) {
    if (!self) {
        co_return;
    }
    const auto gate = std::make_shared<StopGate>();
    const TimerHandle limit =
        self->deps_.scheduler.singleShot(kStopWait, [gate] { gate->release(); });
    spawn(stopThenRelease(&self->deps_.repository, gate), "VPN stop");
    // The awaiter holds a bare pointer; the shared gate in this coroutine's frame keeps it valid
    // during the wait.
    StopGateAwaiter stopped{gate.get()};
    co_await stopped;
}

// Tells three outcomes apart: a measured time needs no message, an empty result shows that the
// port did not answer, and an exception ends the probe silently.
QCoro::Task<void> ConnectNotifier::probeServerReachability(Self self, ServerProfile server) {
    ConnectionProbes& probes = self->deps_.probes;
    std::optional<qint64> time;
    try {
        time = co_await probes.pingTcp(server.address(), static_cast<int>(server.port()),
                                       kProbeTimeout);
    } catch (...) {
        co_return;
    }
    if (self && !time) {
        self->toast(l10nOf().tcpPortNotResponding());
    }
}

void ConnectNotifier::startTunnelWatchdog(const ServerProfile& server) {
    // Leaves at most one timer running and gives this watchdog a fresh session number, which is
    // read below.
    stopTunnelWatchdog();
    const AppSettings& settings = deps_.settings.value();
    if (!settings.autoFailoverEnabled()) {
        appLog().i(tag(), QStringLiteral("Auto-failover disabled — tunnel watchdog not started"));
        return;
    }
    if (!settings.httpInboundEnabled()) {
        // Every check would fail and fail over a healthy tunnel after five ticks.
        appLog().i(tag(), QStringLiteral("HTTP inbound disabled — tunnel watchdog not started: "
                                         "the tunnel check runs through that inbound"));
        return;
    }
    watchdogServerId_ = server.id();
    // The starting point for the first tick. From 0, a steady old rate would look like a rise and
    // pass for live traffic.
    if (const VpnStats* stats = deps_.stats.current()) {
        lastUploadRate_ = stats->uploadRate();
        lastDownloadRate_ = stats->downloadRate();
    }
    const Self self(this);
    const std::uint64_t session = watchdogSession_;
    watchdogTimer_ = deps_.scheduler.periodic(kWatchdogInterval, [self, session] {
        if (self) {
            spawn(tunnelWatchdogTick(self, session), "tunnel watchdog");
        }
    });
}

// Cancelling the timer does not end a tick that is already suspended. The raised session number
// does: the tick compares it after each wait and gives up.
void ConnectNotifier::stopTunnelWatchdog() {
    watchdogTimer_.cancel();
    ++watchdogSession_;
    watchdogFailures_ = 0;
    watchdogServerId_.reset();
    lastUploadRate_ = 0;
    lastDownloadRate_ = 0;
}

QCoro::Task<void> ConnectNotifier::tunnelWatchdogTick(Self self, std::uint64_t session) {
    const auto current = [&] { return self && self->watchdogSession_ == session; };
    if (!current()) {
        co_return;
    }
    bool connected = false;
    try {
        // If the question itself fails, the tick ends without a verdict and the failure count
        // stays as it is.
        connected = co_await self->deps_.repository.isConnected();
    } catch (const std::exception& error) {
        appLog().w(tag(), QStringLiteral("Watchdog: could not ask whether the tunnel runs: %1")
                              .arg(QString::fromUtf8(error.what())));
        co_return;
    }
    if (!current()) {
        co_return;
    }
    // A tunnel that is not running is not a case for failover; the watchdog just ends.
    if (!connected) {
        self->stopTunnelWatchdog();
        co_return;
    }
    // Read afresh on each tick, so switching failover off ends the watchdog at the next one.
    const AppSettings settings = self->deps_.settings.value();
    if (!settings.autoFailoverEnabled()) {
        self->stopTunnelWatchdog();
        co_return;
    }

    // Only a rise shows traffic moving now: a rate that stays high may be a stale reading.
    if (const VpnStats* stats = self->deps_.stats.current(); stats && stats->connected()) {
        // Measured against the previous tick, and the stored rates move on even when the rise is
        // too small. A slow climb over several ticks therefore does not add up to a healthy one;
        // the probe below decides then.
        const std::int64_t uploadRise = stats->uploadRate() - self->lastUploadRate_;
        const std::int64_t downloadRise = stats->downloadRate() - self->lastDownloadRate_;
        self->lastUploadRate_ = stats->uploadRate();
        self->lastDownloadRate_ = stats->downloadRate();
        if (uploadRise >= kHealthyRateRise || downloadRise >= kHealthyRateRise) {
            self->watchdogFailures_ = 0;
            co_return;
        }
    }

    const bool alive = co_await isTunnelAlive(self, settings);
    if (!current()) {
        co_return;
    }
    if (alive) {
        self->watchdogFailures_ = 0;
        co_return;
    }
    // Counts failures in a row: with a limit of five, four failures and one success start again
    // from zero.
    ++self->watchdogFailures_;
    appLog().w(tag(), QStringLiteral("Tunnel check failed (%1/%2)")
                          .arg(self->watchdogFailures_)
                          .arg(kWatchdogFailureLimit));
    if (self->watchdogFailures_ < kWatchdogFailureLimit) {
        co_return;
    }
    self->watchdogFailures_ = 0;
    if (!self->watchdogServerId_) {
        co_return;
    }
    const QString guardedId = *self->watchdogServerId_;
    const ServerList list = self->deps_.servers.currentOrEmpty();
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const ServerProfile& s) { return s.id() == guardedId; });
    // Without the server's entry its group is unknown, so there is nothing to switch to and the
    // connection is ended. An empty list after a failed load leads here too.
    if (found == list.end()) {
        self->toast(l10nOf().connectionLost());
        co_await runDisconnect(self);
        co_return;
    }
    co_await failoverFrom(self, *found);
}

// Tries the user's test address together with the built-in ones, through the local HTTP port. User
// name and password are passed as a pair or not at all, and an exception counts as a dead tunnel.
QCoro::Task<bool> ConnectNotifier::isTunnelAlive(Self self, AppSettings settings) {
    QStringList urls{settings.pingTestUrl()};
    urls += connectivityCheckUrls();
    std::optional<QString> username;
    std::optional<QString> password;
    if (settings.proxyAuthEnabled() && !settings.proxyUsername().isEmpty() &&
        !settings.proxyPassword().isEmpty()) {
        username = settings.proxyUsername();
        password = settings.proxyPassword();
    }
    ConnectionProbes& probes = self->deps_.probes;
    try {
        co_return co_await probes.isTunnelAlive(urls, static_cast<int>(settings.httpPort()),
                                                username, password);
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<void> ConnectNotifier::failoverFrom(Self self, ServerProfile current) {
    const std::optional<ServerProfile> next =
        nextInGroup(self->deps_.servers.currentOrEmpty(), current);
    if (!next) {
        self->toast(l10nOf().serverUnavailableNoProfiles());
        co_await runDisconnect(self);
        co_return;
    }
    self->toast(l10nOf().switchingToServer(next->name()));
    self->deps_.selection.select(*next);
    // This number guards just the stop; runConnect takes its own. If the user connects or
    // disconnects while the old tunnel is stopping, the numbers differ and the switch is dropped.
    const std::uint64_t g = self->beginAction(false);
    self->stopTunnelWatchdog();
    self->setStatus(self->value().reloading());
    co_await hardStopNative(self);
    if (self && self->generation_ == g) {
        // A failed start is not followed by a try of the server after it: runConnect reports the
        // failure, and the watchdog starts again only after a successful start.
        co_await runConnect(self, *next, true);
    }
}

}  // namespace orvane
