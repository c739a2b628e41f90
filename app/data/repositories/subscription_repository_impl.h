#pragma once

#include "app/core/async/scheduler.h"
#include "app/core/subscription/subscription_format.h"
#include "app/domain/repositories/subscription_repository.h"

#include <QHash>
#include <QString>
#include <QStringView>

#include <coroutine>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace orvane {

class AppLocalStorage;
class DeviceParamsPresetLocalDataSource;
class RemoteSubscriptionDataSource;
class SubscriptionLocalDataSource;

// Fetches a subscription, then swaps its servers and saves its record. Nothing stored changes
// before the new body is in hand and read, and two refreshes of one URL never interleave: the
// second starts when the first has saved, so it sees the servers and ids the first stored.
class SubscriptionRepositoryImpl final : public SubscriptionRepository {
  public:
    // The servers are replaced straight in the server store (`storage`), because the old ones
    // must go and the new ones come in one batch.
    SubscriptionRepositoryImpl(RemoteSubscriptionDataSource& remote, AppLocalStorage& storage,
                               SubscriptionLocalDataSource& subscriptions,
                               DeviceParamsPresetLocalDataSource& presets, Scheduler& scheduler);
    ~SubscriptionRepositoryImpl() override;

    // Gives the servers as they were stored: in body order, numbered from 0, carrying the URL,
    // and with the id of the old server of the same remark where there was one.
    QCoro::Task<std::vector<ServerProfile>> fetchFromUrl(
        QString url, SubscriptionFetchOptions options = {}) override;

    // The servers a body yields in the reader of its format; never fails.
    static std::vector<ServerProfile> readServers(const QString& body, SubscriptionFormat format);

    // Of three optional texts, the first that is not empty after trimming, trimmed.
    static std::optional<QString> preferNonEmpty3(const std::optional<QString>& a,
                                                  const std::optional<QString>& b,
                                                  const std::optional<QString>& c);
    // Empty, or holding a "." and only ASCII letters, digits, ".", "_" and "-".
    static bool looksLikeHostname(QStringView text);

  private:
    // Who holds a URL and who waits for it, oldest first.
    struct UrlGate {
        std::deque<std::coroutine_handle<>> waiters;
    };
    class GateAwaiter;
    class GateHold;

    QCoro::Task<std::vector<ServerProfile>> refresh(QString url, SubscriptionFetchOptions options);
    QCoro::Task<std::vector<ServerProfile>> replaceServers(const QString& url,
                                                           std::vector<ServerProfile> servers);
    void release(const QString& url);

    RemoteSubscriptionDataSource& remote_;
    AppLocalStorage& storage_;
    SubscriptionLocalDataSource& subscriptions_;
    DeviceParamsPresetLocalDataSource& presets_;
    Scheduler& scheduler_;
    QHash<QString, std::shared_ptr<UrlGate>> gates_;
};

}  // namespace orvane
