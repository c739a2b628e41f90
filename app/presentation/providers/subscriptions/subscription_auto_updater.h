#pragma once

// Keeps subscriptions fresh while the user has auto-update on: once at launch, every
// subscription whatever its interval; then every 30 minutes, those whose interval has passed.
//
// One pass runs at a time; a pass asked for while one runs is dropped, not queued. Within a pass
// the subscriptions are refreshed one after another in the store's order, each with its own
// stored identity mode and device preset, and one that fails is left for the next tick.

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "app/core/async/scheduler.h"
#include "app/data/datasources/subscription_local_datasource.h"
#include "app/domain/entities/subscription.h"
#include "app/domain/repositories/subscription_repository.h"
#include "app/presentation/providers/connection/all_servers_provider.h"
#include "app/presentation/providers/settings/app_settings_notifier.h"
#include "app/presentation/providers/subscriptions/subscription_list_provider.h"
#include "app/presentation/providers/subscriptions/subscription_repository_provider.h"
#include "app/presentation/state/app_container.h"
#include "app/presentation/state/async_value.h"
#include "app/presentation/state/state_holder.h"

namespace orvane {

// Whether a normal pass at `now` refreshes the subscription: it has an interval of at least one
// hour, and it was never updated, or at least that interval ago, or (a clock that was set back)
// at a time still to come.
[[nodiscard]] bool isDueForAutoUpdate(const Subscription& subscription, TimePoint now);

struct SubscriptionAutoUpdaterDependencies {
    AppSettingsNotifier& settings;
    SubscriptionLocalDataSource& subscriptions;
    // The repository to refresh with, asked for each refresh.
    std::function<std::shared_ptr<SubscriptionRepository>()> repository;
    // Read again after a pass that refreshed anything.
    AsyncHolderBase& allServers;
    AsyncHolderBase& subscriptionList;
    Scheduler& scheduler;
};

class SubscriptionAutoUpdater final : public QObject {
    Q_OBJECT
  public:
    static constexpr std::chrono::seconds kInterval{1800};
    static inline const QString kLogTag = QStringLiteral("SubscriptionAutoUpdater");

    // Starts following the auto-update setting; starts nothing else.
    explicit SubscriptionAutoUpdater(SubscriptionAutoUpdaterDependencies dependencies);
    ~SubscriptionAutoUpdater() override;

    // The launch pass: the first call runs a forced pass when auto-update is on and then starts
    // the timer, and completes when that pass has ended; later calls do nothing. A failure to
    // read the subscriptions reaches the caller.
    QCoro::Task<void> runOnLaunch();
    // With auto-update on and no timer running: starts the timer, then a normal pass that it does
    // not wait for.
    void ensureStarted();
    // Cancels the timer. A pass already running finishes.
    void stop();

    // Runs one pass now (dropped when one runs). Forced refreshes every subscription.
    QCoro::Task<void> runPass(bool forced);

    [[nodiscard]] bool isTimerRunning() const { return timer_.isActive(); }
    [[nodiscard]] bool isBusy() const { return busy_; }

  private:
    static QCoro::Task<void> launch(QPointer<SubscriptionAutoUpdater> self);
    static QCoro::Task<void> pass(QPointer<SubscriptionAutoUpdater> self, bool forced);
    void startTimer();
    void tick();

    SubscriptionAutoUpdaterDependencies deps_;
    TimerHandle timer_;
    bool launched_ = false;
    bool busy_ = false;
    ListenerHandle following_;
};

template <>
struct HolderFactory<SubscriptionAutoUpdater> {
    static std::unique_ptr<SubscriptionAutoUpdater> create(AppContainer& container) {
        SubscriptionRepositoryProvider& repository =
            container.get<SubscriptionRepositoryProvider>();
        return std::make_unique<SubscriptionAutoUpdater>(SubscriptionAutoUpdaterDependencies{
            container.get<AppSettingsNotifier>(), container.get<SubscriptionLocalDataSource>(),
            [&repository] { return repository.value(); }, container.get<AllServersProvider>(),
            container.get<SubscriptionListProvider>(), container.platform().scheduler});
    }
};

}  // namespace orvane
