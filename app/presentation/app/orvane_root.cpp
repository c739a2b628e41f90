/*
 * Decides which gate the user sees, and holds back links, the update check and the launch tasks
 * until the terms are accepted and the lock is open. The constructor builds the router and the
 * task list; start() then attaches the listeners and pushes the first state to the tray. Changes
 * in the providers arrive through those listeners, which schedule what the gates held back for a
 * later turn of the event loop. Longer work runs in static coroutines that take a guarded pointer
 * and test it again after a wait, since the root may be destroyed meanwhile.
 */
#include "app/presentation/app/orvane_root.h"

#include <QGuiApplication>
#include <QTimer>

#include "app/core/async/spawn.h"
#include "app/core/log/log_service.h"
#include "app/l10n/app_locale.h"
#include "app/l10n/app_strings.h"
#include "app/presentation/app/deep_links.h"
#include "app/presentation/app/desktop/windows_desktop_integration.h"
#include "app/presentation/app/launch_refresh.h"
#include "app/presentation/app/route_table.h"
#include "app/presentation/providers/appearance/onboarding_notifier.h"
#include "app/presentation/providers/connection/all_servers_provider.h"
#include "app/presentation/providers/connection/connect_notifier.h"
#include "app/presentation/providers/connection/selected_server_controller.h"
#include "app/presentation/providers/connection/vpn_phase_provider.h"
#include "app/presentation/providers/connection/vpn_stats_provider.h"
#include "app/presentation/providers/connection/vpn_toast_provider.h"
#include "app/presentation/providers/lock/app_lock_notifier.h"
#include "app/presentation/providers/settings/app_settings_notifier.h"

namespace orvane {

namespace {

const QString kLogTag = QStringLiteral("App");

// Stands in for a missing update check, so that updateCheck_ can be called without a test.
QCoro::Task<> idle() {
    co_return;
}

}  // namespace

OrvaneRoot::OrvaneRoot(RootDependencies dependencies, std::optional<QString> initialLink,
                       QObject* parent)
    : QObject(parent), deps_(dependencies), pending_(std::move(initialLink)), updateCheck_(&idle) {
    // Captured instead of a bare this, so that a callback or task that runs after the root is gone
    // finds null and does nothing.
    const QPointer<OrvaneRoot> self(this);
    router_ =
        new AppRouter(appRouteTable(deps_.screens),
                      ExternalLinkPolicy{[self] { return self && self->canOpenExternalLink(); },
                                         [self](const QString& link) {
                                             if (self) {
                                                 self->queueExternalLink(link);
                                             }
                                         }},
                      this);
    if (deps_.shell) {
        ShellFactory shell = deps_.shell;
        AppRouter* router = router_;
        WindowsDesktopIntegration* desktop = deps_.desktop;
        router_->setShellViewModel([shell, router, desktop](QObject* owner) {
            return shell(
                *router,
                [desktop] {
                    if (desktop != nullptr) {
                        desktop->onWindowClose();
                    }
                },
                owner);
        });
    }
    LaunchRefresh* refresh = &deps_.launchRefresh;
    // In this order: the auto-connect picks its server from the refreshed lists.
    launchTasks_.emplace_back("subscription refresh", [refresh] { return refresh->runOnLaunch(); });
    launchTasks_.emplace_back("auto-connect", [self] { return autoConnect(self); });
    // The starting point for the listeners, which emit gateChanged only when the gate differs from
    // this stored one.
    gate_ = gate();
}

OrvaneRoot::~OrvaneRoot() {
    listeners_.clear();
    // The integration is not owned here and may live on. With empty actions, its "connect" does
    // nothing and its "disconnect" goes straight to the channel.
    if (deps_.desktop != nullptr) {
        deps_.desktop->setConnectAction({});
        deps_.desktop->setDisconnectAction({});
    }
}

void OrvaneRoot::start() {
    attachListeners();
    if (deps_.desktop != nullptr) {
        const Self self(this);
        deps_.desktop->setConnectAction([self] { return quickConnect(self); });
        deps_.desktop->setDisconnectAction([self] { return quickDisconnect(self); });
    }
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this,
                &OrvaneRoot::applicationStateChanged);
    }
    pushTrayState();
    // What the listeners only hear as changes may already be so.
    scheduleUpdateCheckWhenUnlocked();
    scheduleLaunchTasksWhenUnlocked();
    afterNextFrame([this] { openPendingExternalLinkIfAllowed(); });
}

// The order of the tests is the order of the gates: with the terms open the answer is "terms"
// whatever the lock says. Once they are accepted, a lock not yet loaded gives "start", and "lock"
// needs both a PIN and the locked state; locked without a PIN gives "app".
QString OrvaneRoot::gate() const {
    if (!deps_.onboarding.completed()) {
        return QStringLiteral("terms");
    }
    if (!deps_.lock.loaded()) {
        return QStringLiteral("start");
    }
    if (deps_.lock.pinSet() && deps_.lock.locked()) {
        return QStringLiteral("lock");
    }
    return QStringLiteral("app");
}

// Holds under the same conditions that lead gate() to "app". A condition added to one must be
// added to the other, or launch work would start while a gate is still shown.
bool OrvaneRoot::pastGates() const {
    const AppLockState& lock = deps_.lock.value();
    return deps_.onboarding.completed() && lock.loaded && !(lock.pinSet && lock.locked);
}

bool OrvaneRoot::canOpenExternalLink() const {
    return pastGates();
}

void OrvaneRoot::queueExternalLink(const QString& link) {
    // One link is kept: a second that arrives before the gates open replaces the first.
    pending_ = link;
}

void OrvaneRoot::openPendingExternalLinkIfAllowed() {
    if (!canOpenExternalLink() || !pending_) {
        return;
    }
    const std::optional<QString> path = deepLinkToAppPath(*pending_);
    // Cleared before the router moves, and also when the link gives no path, so a link that cannot
    // be opened is not tried again at the next unlock.
    pending_.reset();
    if (path) {
        router_->go(*path);
    }
}

void OrvaneRoot::takeExternalLink(const QString& link) {
    queueExternalLink(link);
    afterNextFrame([this] { openPendingExternalLinkIfAllowed(); });
}

void OrvaneRoot::setUpdateCheck(Task check, std::function<bool()> viewShown) {
    // An empty check becomes idle. An empty viewShown is kept as it is, and checkUpdatesOnLaunch
    // then treats the view as shown.
    updateCheck_ = check ? std::move(check) : Task(&idle);
    viewShown_ = std::move(viewShown);
}

void OrvaneRoot::attachListeners() {
    listeners_.push_back(deps_.toast.listen([this](const VpnToast*, const VpnToast& next) {
        if (!next.text || next.text->isEmpty()) {
            return;
        }
        // Copied, because the reference belongs to this notification and the snack bar is emitted
        // on a later turn.
        const QString text = *next.text;
        afterNextFrame([this, text] {
            emit snackBar(text);
            deps_.toast.clear();
        });
    }));
    listeners_.push_back(deps_.stats.listen([this](const auto*, const auto&) { pushTrayState(); }));
    listeners_.push_back(deps_.phase.listen([this](const auto*, const auto&) { pushTrayState(); }));
    listeners_.push_back(deps_.lock.listen([this](const AppLockState*, const AppLockState& next) {
        scheduleUpdateCheckWhenUnlocked();
        scheduleLaunchTasksWhenUnlocked();
        if (next.loaded && !(next.pinSet && next.locked)) {
            afterNextFrame([this] { openPendingExternalLinkIfAllowed(); });
        }
        // Not each lock change moves the gate: a lock that loads while the terms are open leaves
        // it at "terms" and emits nothing, while one that loads without a PIN after that moves
        // "start" to "app".
        if (gate() != gate_) {
            gate_ = gate();
            emit gateChanged();
        }
    }));
    listeners_.push_back(deps_.onboarding.listen([this](const bool*, const bool& completed) {
        if (completed) {
            scheduleUpdateCheckWhenUnlocked();
            scheduleLaunchTasksWhenUnlocked();
            afterNextFrame([this] { openPendingExternalLinkIfAllowed(); });
        }
        if (gate() != gate_) {
            gate_ = gate();
            emit gateChanged();
        }
    }));
}

void OrvaneRoot::afterNextFrame(std::function<void()> fn) {
    // Queued behind the events already waiting, the frame in progress among them; gone with the
    // root.
    QTimer::singleShot(0, this, [fn = std::move(fn)] {
        // Qt's event loop does not support exceptions thrown out of a callback, so they are caught
        // and reported here.
        try {
            fn();
        } catch (const std::exception& error) {
            reportEscapedError("root view", error.what());
        }
    });
}

void OrvaneRoot::scheduleUpdateCheckWhenUnlocked() {
    if (updateCheckScheduled_ || !pastGates()) {
        return;
    }
    // Set when the check is queued, not when it runs, so that several changes within one turn
    // queue it once. It is not reset, so a later lock and unlock does not repeat the check.
    updateCheckScheduled_ = true;
    afterNextFrame([this] { spawn(checkUpdatesOnLaunch(Self(this)), "launch update check"); });
}

void OrvaneRoot::scheduleLaunchTasksWhenUnlocked() {
    if (launchTasksScheduled_ || !pastGates()) {
        return;
    }
    launchTasksScheduled_ = true;
    afterNextFrame([this] { spawn(runLaunchTasks(Self(this)), "launch tasks"); });
}

QCoro::Task<> OrvaneRoot::checkUpdatesOnLaunch(Self self) {
    for (int i = 0; i < kUpdateCheckTries && self; ++i) {
        // The wait grows with each try: the first has none, the next ones wait one step, then two,
        // then three, which puts them at 0, 1, 3 and 6 steps from the start, as far as
        // kUpdateCheckTries allows. If the view is not shown by the last try, no check runs.
        if (i > 0) {
            co_await self->deps_.scheduler.delay(i * kUpdateCheckStep);
        }
        if (!self) {
            co_return;
        }
        if (!self->viewShown_ || self->viewShown_()) {
            ++self->updateCheckRuns_;
            // The check swallows its own errors; one that still gets here is not the start's.
            try {
                co_await self->updateCheck_();
            } catch (const std::exception& error) {
                appLog().w(kLogTag, QStringLiteral("Update check failed: ") +
                                        QString::fromUtf8(error.what()));
            }
            co_return;
        }
    }
}

QCoro::Task<> OrvaneRoot::runLaunchTasks(Self self) {
    if (!self) {
        co_return;
    }
    ++self->launchTaskRuns_;
    // A copy, because the root and its list can be destroyed while a task is suspended, and the
    // loop still refers to the name and the function.
    const auto tasks = self->launchTasks_;
    for (const auto& [name, task] : tasks) {
        if (!self) {
            co_return;
        }
        // A task that fails is reported like any escaped error; the next still runs, so a broken
        // refresh does not also take the auto-connect away.
        std::string failure;
        try {
            co_await task();
        } catch (const std::exception& error) {
            failure = error.what();
        } catch (...) {
            failure = "unknown error";
        }
        if (!failure.empty()) {
            reportEscapedError("launch task " + name, failure);
        }
    }
    if (self) {
        emit self->launchTasksFinished();
    }
}

QCoro::Task<> OrvaneRoot::autoConnect(Self self) {
    if (!self) {
        co_return;
    }
    // The stored settings must be loaded before the auto-connect choice is read.
    co_await self->deps_.settings.loaded();
    if (!self || !self->deps_.settings.value().autoConnectOnLaunch()) {
        co_return;
    }
    const bool connected = co_await self->deps_.vpn.isConnected();
    // A tunnel that is already up, or an attempt that began during the waits above, is left alone.
    if (!self || connected || self->deps_.phase.value() != VpnPhase::idle) {
        co_return;
    }
    std::optional<ServerProfile> server = co_await serverForQuickConnect(self);
    if (!self || !server) {
        co_return;
    }
    // The server may come from the list rather than from the user's choice, so it is made the
    // selection before connecting.
    self->deps_.selection.select(*server);
    co_await self->deps_.connection.connect(*server);
}

QCoro::Task<std::optional<ServerProfile>> OrvaneRoot::serverForQuickConnect(Self self) {
    if (!self) {
        co_return std::nullopt;
    }
    // The user's selection goes first, then the first entry of the list. An empty list, or one
    // that fails to load, gives nullopt.
    if (const auto& selected = self->deps_.selection.value()) {
        co_return selected;
    }
    AllServersProvider* servers = &self->deps_.servers;
    std::optional<ServerProfile> first;
    try {
        const ServerList list = co_await servers->get();
        if (!list.empty()) {
            first = list.front();
        }
    } catch (const std::exception& error) {
        appLog().w(kLogTag, QStringLiteral("No server list for a quick connect: ") +
                                QString::fromUtf8(error.what()));
    }
    // After the wait only locals are used, so no further check of self is needed here; the callers
    // check it before they use the result.
    co_return first;
}

QCoro::Task<> OrvaneRoot::quickConnect(Self self) {
    std::optional<ServerProfile> server = co_await serverForQuickConnect(self);
    if (!self) {
        co_return;
    }
    // The user asked for this connect, so the window is brought up for the message to be seen;
    // autoConnect ends silently in the same case.
    if (!server) {
        if (self->deps_.desktop != nullptr) {
            self->deps_.desktop->showFromTray();
        }
        self->deps_.toast.show(AppStrings(CurrentAppLocale::locale()).noServerSelected());
        co_return;
    }
    self->deps_.selection.select(*server);
    co_await self->deps_.connection.connect(*server);
}

QCoro::Task<> OrvaneRoot::quickDisconnect(Self self) {
    if (self) {
        co_await self->deps_.connection.disconnect();
    }
}

void OrvaneRoot::pushTrayState() {
    if (deps_.desktop == nullptr) {
        return;
    }
    // A phase other than idle counts as busy, so the menu says "Please wait…" whatever the stats
    // say. With the phase idle, the stats choose between "Disconnect VPN" and "Connect VPN".
    deps_.desktop->setVpnState(deps_.phase.value() != VpnPhase::idle, deps_.stats.connected());
}

void OrvaneRoot::applicationStateChanged(Qt::ApplicationState state) {
    if (state != Qt::ApplicationActive) {
        // The first step away from active starts the clock: going inactive and then hidden keeps
        // the time of inactive.
        if (!backgroundSince_) {
            backgroundSince_ = deps_.scheduler.now();
        }
        return;
    }
    // Read and cleared in one step, so the next absence is timed afresh. An absence of exactly
    // kRelockAfter already locks, provided a PIN is set.
    const std::optional<TimePoint> since = std::exchange(backgroundSince_, std::nullopt);
    if (since && deps_.scheduler.now() - *since >= kRelockAfter && deps_.lock.pinSet()) {
        deps_.lock.lock();
    }
}

void OrvaneRoot::acceptTerms() {
    spawn(accept(Self(this)), "terms");
}

QCoro::Task<> OrvaneRoot::accept(Self self) {
    if (self) {
        co_await self->deps_.onboarding.accept();
    }
}

void OrvaneRoot::submitPin(const QString& pin) {
    spawn(verifyPin(Self(this), pin), "PIN");
}

QCoro::Task<> OrvaneRoot::verifyPin(Self self, QString pin) {
    if (!self) {
        co_return;
    }
    const bool right = co_await self->deps_.lock.verifyPin(std::move(pin));
    if (!self) {
        co_return;
    }
    // Settled before the unlock, so that an earlier rejection is gone by the time the lock's
    // listeners move the gate.
    self->setPinRejected(!right);
    if (right) {
        self->deps_.lock.unlock();
    }
}

void OrvaneRoot::setPinRejected(bool rejected) {
    // A second wrong PIN in a row leaves the flag true and emits nothing; the signal marks a
    // change, not an attempt.
    if (rejected != pinRejected_) {
        pinRejected_ = rejected;
        emit pinRejectedChanged();
    }
}

}  // namespace orvane
