#pragma once

#include "app/core/async/scheduler.h"
#include "app/domain/repositories/subscription_repository.h"

#include <QHash>
#include <QString>

#include <coroutine>
#include <deque>
#include <memory>
#include <vector>

namespace orvane {

class DeviceParamsPresetLocalDataSource;
class LocalServerDataSource;
class RemoteSubscriptionDataSource;
class SubscriptionLocalDataSource;

// Fetches a subscription, then saves its record and swaps its servers. Nothing stored changes
// before the new body is in hand and read, and two refreshes of one URL never interleave: the
// second starts when the first has saved, so it sees the servers and ids the first stored.
class SubscriptionRepositoryImpl final : public SubscriptionRepository {
  public:
    SubscriptionRepositoryImpl(RemoteSubscriptionDataSource& remote, LocalServerDataSource& servers,
                               SubscriptionLocalDataSource& subscriptions,
                               DeviceParamsPresetLocalDataSource& presets, Scheduler& scheduler);
    ~SubscriptionRepositoryImpl() override;

    // Gives the servers as they were stored: in body order, numbered from 0, carrying the URL,
    // and with the id of the old server of the same remark where there was one. Reading the body
    // runs off the event loop. Besides the errors of the fetch and the stores, throws
    // UnreadableSubscriptionError and TooManyServersError, changing nothing.
    QCoro::Task<std::vector<ServerProfile>> fetchFromUrl(
        QString url, SubscriptionFetchOptions options = {}) override;

  private:
    // Who holds a URL and who waits for it, oldest first.
    struct UrlGate {
        std::deque<std::coroutine_handle<>> waiters;
    };
    class GateAwaiter;
    class GateHold;

    QCoro::Task<std::vector<ServerProfile>> refresh(QString url, SubscriptionFetchOptions options);
    void release(const QString& url);

    RemoteSubscriptionDataSource& remote_;
    LocalServerDataSource& servers_;
    SubscriptionLocalDataSource& subscriptions_;
    DeviceParamsPresetLocalDataSource& presets_;
    Scheduler& scheduler_;
    QHash<QString, std::shared_ptr<UrlGate>> gates_;
};

}  // namespace orvane
