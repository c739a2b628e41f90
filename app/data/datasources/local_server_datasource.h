#pragma once

// The servers of the store "servers", each under its id.

#include "app/core/subscription/subscription_refresh.h"
#include "app/domain/entities/server_profile.h"

#include <QString>

#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

namespace orvane {

class AppLocalStorage;
class KvStore;

class LocalServerDataSource {
  public:
    explicit LocalServerDataSource(AppLocalStorage& storage) : storage_(storage) {}

    // In the store's key order; values that are not maps are skipped. A server map holding a
    // value of the wrong kind fails the whole listing with TypeError.
    QCoro::Task<std::vector<ServerProfile>> getAllServers();
    QCoro::Task<void> addServer(ServerProfile server);
    // One batch; a later server with the same id wins. An empty list does not open the store.
    QCoro::Task<void> addServers(std::vector<ServerProfile> servers);
    QCoro::Task<void> deleteServer(QString id);
    // Deletes, in one batch, every map whose "subscribeUrl" is the text url; other values stay.
    QCoro::Task<void> deleteBySubscribeUrl(QString url);

    // The servers whose "subscribeUrl" is the text url, in the store's key order, as a refresh
    // hands their ids on.
    QCoro::Task<std::vector<PreviousServer>> subscriptionServers(QString url);
    // One batch, so no reader ever sees the subscription without servers: deletes every server of
    // url (as deleteBySubscribeUrl) and stores `servers` under their ids.
    QCoro::Task<void> replaceSubscriptionServers(QString url, std::vector<ServerProfile> servers);

  private:
    // The store held from an earlier call while it is still open, else opened again.
    QCoro::Task<std::shared_ptr<KvStore>> box();

    AppLocalStorage& storage_;
    std::shared_ptr<KvStore> box_;
};

}  // namespace orvane
