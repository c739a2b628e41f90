#pragma once

// The servers of the store "servers", each under its id.

#include "app/core/storage/kv_store.h"
#include "app/core/subscription/subscription_refresh.h"
#include "app/domain/entities/server_profile.h"

#include <QString>

#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

namespace orvane {

class AppLocalStorage;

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

    // replaceSubscriptionServers in two steps, so a refresh can make the batch on the thread pool
    // with the rest of its work on the body. The cipher comes from serversCipher(); `oldKeys` are
    // the ids of the subscription's servers as subscriptionServers() listed them: nothing else
    // adds servers to a subscription while it is refreshed, and a server deleted meanwhile is
    // skipped by the commit. Pure; any thread.
    static PreparedPuts prepareServers(std::shared_ptr<const StoreCipher> cipher,
                                       const std::vector<ServerProfile>& servers,
                                       std::vector<StoreKey> oldKeys);
    // The batch addServers writes: one entry per id, in the place where the id first appears,
    // with the last server of that id. Pure; any thread.
    static PreparedPuts prepareAdded(std::shared_ptr<const StoreCipher> cipher,
                                     const std::vector<ServerProfile>& servers);
    QCoro::Task<std::shared_ptr<const StoreCipher>> serversCipher();
    // Commits the batch, then compacts the store with its write and flush off the loop.
    QCoro::Task<void> commitServers(PreparedPuts puts);

  private:
    // The store held from an earlier call while it is still open, else opened again.
    QCoro::Task<std::shared_ptr<KvStore>> box();

    AppLocalStorage& storage_;
    std::shared_ptr<KvStore> box_;
};

}  // namespace orvane
