/*
 * Refreshes stored subscriptions through passes that are started at launch, by a periodic timer,
 * or by the auto-update setting being switched on. These routes all end in the static coroutine
 * pass, where the busy flag lets one pass through and drops the others. The coroutines hold the
 * updater by QPointer and check it after each wait, because it may be destroyed while they are
 * suspended. The timer and the launched flag are the other shared state.
 */
#include "app/presentation/providers/subscriptions/subscription_auto_updater.h"

#include <exception>
#include <utility>
#include <vector>

#include "app/core/async/spawn.h"
#include "app/core/log/log_service.h"

namespace orvane {

// The cast to hours truncates: with an interval of 2, an update 1 h 59 min ago counts as 1 and is
// not due, while one exactly 2 h ago counts as 2 and is.
bool isDueForAutoUpdate(const Subscription& subscription, TimePoint now) {
    const std::optional<std::int64_t>& hours = subscription.updateIntervalHours();
    if (!hours || *hours < 1) {
        return false;
    }
    const std::optional<TimePoint>& last = subscription.lastUpdated();
    if (!last || *last > now) {
        return true;
    }
    // In whole hours, so that no interval, however large, overflows the clock's range.
    return std::chrono::duration_cast<std::chrono::hours>(now - *last).count() >= *hours;
}

namespace {

// Clears the busy flag however the pass ends.
class BusyHold {
  public:
    // The flag is a member of the owner, and the pass can outlive the owner, so the destructor
    // writes to the flag only while the QPointer is still set.
    BusyHold(QPointer<SubscriptionAutoUpdater> owner, bool& flag) : owner_(owner), flag_(flag) {
        flag_ = true;
    }
    // A copy would clear the flag at its own end, while the pass was still running.
    BusyHold(const BusyHold&) = delete;
    BusyHold& operator=(const BusyHold&) = delete;
    ~BusyHold() {
        if (owner_) {
            flag_ = false;
        }
    }

  private:
    QPointer<SubscriptionAutoUpdater> owner_;
    bool& flag_;
};

}  // namespace

SubscriptionAutoUpdater::SubscriptionAutoUpdater(SubscriptionAutoUpdaterDependencies dependencies)
    : deps_(std::move(dependencies)) {
    following_ =
        deps_.settings.listen([this](const AppSettings* previous, const AppSettings& next) {
            // The stored settings replacing the defaults at start are no change of the user's.
            if (previous == nullptr || !deps_.settings.isLoaded() ||
                previous->autoUpdateSubscriptions() == next.autoUpdateSubscriptions()) {
                return;
            }
            if (next.autoUpdateSubscriptions()) {
                ensureStarted();
            } else {
                stop();
            }
        });
}

SubscriptionAutoUpdater::~SubscriptionAutoUpdater() {
    stop();
}

QCoro::Task<void> SubscriptionAutoUpdater::runOnLaunch() {
    return launch(QPointer(this));
}

QCoro::Task<void> SubscriptionAutoUpdater::launch(QPointer<SubscriptionAutoUpdater> self) {
    if (self->launched_) {
        co_return;
    }
    // Set before the first wait, so a second call made while the settings load returns at once. It
    // stays set when auto-update turns out to be off; switching the setting on later starts the
    // timer through ensureStarted.
    self->launched_ = true;
    co_await self->deps_.settings.loaded();
    if (!self || !self->deps_.settings.value().autoUpdateSubscriptions()) {
        co_return;
    }
    co_await pass(self, true);
    // Turned off while the pass ran: the timer would only stop itself at its first tick.
    if (self && self->deps_.settings.value().autoUpdateSubscriptions()) {
        self->startTimer();
    }
}

void SubscriptionAutoUpdater::ensureStarted() {
    if (!deps_.settings.value().autoUpdateSubscriptions() || timer_.isActive()) {
        return;
    }
    startTimer();
    spawn(pass(QPointer(this), false), "subscription auto-update");
}

void SubscriptionAutoUpdater::stop() {
    timer_.cancel();
}

QCoro::Task<void> SubscriptionAutoUpdater::runPass(bool forced) {
    return pass(QPointer(this), forced);
}

void SubscriptionAutoUpdater::startTimer() {
    timer_ = deps_.scheduler.periodic(kInterval, [this] { tick(); });
}

void SubscriptionAutoUpdater::tick() {
    if (deps_.settings.value().autoUpdateSubscriptions()) {
        spawn(pass(QPointer(this), false), "subscription auto-update");
    } else {
        stop();
    }
}

QCoro::Task<void> SubscriptionAutoUpdater::pass(QPointer<SubscriptionAutoUpdater> self,
                                                bool forced) {
    if (!self || self->busy_) {
        co_return;
    }
    const BusyHold hold(self, self->busy_);

    auto read = self->deps_.subscriptions.getAll();
    const std::vector<Subscription> subscriptions = co_await std::move(read);
    if (!self) {
        co_return;
    }
    // Taken once, so a slow pass judges all its subscriptions by the same moment.
    const TimePoint now = self->deps_.scheduler.now();

    bool refreshed = false;
    for (const Subscription& subscription : subscriptions) {
        if (!forced && !isDueForAutoUpdate(subscription, now)) {
            continue;
        }
        // Held until the refresh ends, even if the setting changes the repository meanwhile.
        const std::shared_ptr<SubscriptionRepository> repository = self->deps_.repository();
        // Carried out of the handler so that the updater is checked before the failure is logged;
        // the loop then goes on to the next subscription.
        std::exception_ptr failure;
        try {
            auto refresh = repository->fetchFromUrl(subscription.url());
            co_await std::move(refresh);
            refreshed = true;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) {
            co_return;
        }
        if (failure) {
            // Left for the next tick; the user is not told about a refresh they did not ask for.
            appLog().w(kLogTag, QStringLiteral("Auto-update of \"%1\" failed: %2")
                                    .arg(subscription.name(), asyncErrorText(failure)));
        }
    }
    // Done once after the loop: three refreshed subscriptions cause one invalidation of each list,
    // and a pass in which all of them failed causes none.
    if (refreshed) {
        self->deps_.allServers.invalidate();
        self->deps_.subscriptionList.invalidate();
    }
}

}  // namespace orvane
