#include "app/data/datasources/local_server_datasource.h"

#include "app/core/log/log_service.h"
#include "app/core/storage/app_local_storage.h"
#include "app/core/subscription/off_loop.h"
#include "app/core/utils/utf8.h"
#include "app/data/datasources/stored_records.h"

#include <QHash>

namespace orvane {

namespace {

bool belongsTo(const Json& value, const Json& url) {
    if (!value.is_object()) {
        return false;
    }
    const auto it = value.find("subscribeUrl");
    return it != value.end() && *it == url;
}

std::vector<StoreKey> keysOfSubscription(const KvStore& store, const QString& url) {
    const Json wanted = encodeUtf8String(url);
    std::vector<StoreKey> keys;
    store.forEach([&](const StoreKey& key, const Json& value) {
        if (belongsTo(value, wanted)) {
            keys.push_back(key);
        }
    });
    return keys;
}

}  // namespace

QCoro::Task<std::shared_ptr<KvStore>> LocalServerDataSource::box() {
    if (!box_ || !box_->isOpen()) {
        box_ = co_await storage_.openServersBox();
    }
    co_return std::shared_ptr<KvStore>(box_);
}

QCoro::Task<std::vector<ServerProfile>> LocalServerDataSource::getAllServers() {
    const std::shared_ptr<KvStore> store = co_await box();
    co_return readStoredRecords<ServerProfile>(
        *store, [](const StoreKey&, const Json& value) { return ServerProfile::fromMap(value); });
}

QCoro::Task<void> LocalServerDataSource::addServer(ServerProfile server) {
    const std::shared_ptr<KvStore> store = co_await box();
    store->put(server.id(), server.toMap());
}

QCoro::Task<void> LocalServerDataSource::addServers(std::vector<ServerProfile> servers) {
    if (servers.empty()) {
        co_return;
    }
    // A large paste: the maps and frames are made off the event loop, like a refresh's.
    std::shared_ptr<KvStore> store = co_await box();
    auto prepare = runOffLoop([servers = std::move(servers), cipher = store->cipher()] {
        std::vector<std::pair<StoreKey, Json>> batch;
        batch.reserve(servers.size());
        QHash<QString, std::size_t> positions;
        for (const ServerProfile& server : servers) {
            if (const auto it = positions.constFind(server.id()); it != positions.cend()) {
                batch[*it].second = server.toMap();
            } else {
                positions.insert(server.id(), batch.size());
                batch.emplace_back(server.id(), server.toMap());
            }
        }
        return KvStore::preparePuts(cipher, std::move(batch));
    });
    PreparedPuts puts = co_await std::move(prepare);
    store = co_await box();
    store->commitReplace({}, std::move(puts));
}

QCoro::Task<void> LocalServerDataSource::deleteServer(QString id) {
    const std::shared_ptr<KvStore> store = co_await box();
    store->deleteKey(id);
}

QCoro::Task<void> LocalServerDataSource::deleteBySubscribeUrl(QString url) {
    const std::shared_ptr<KvStore> store = co_await box();
    store->deleteAll(keysOfSubscription(*store, url));
}

QCoro::Task<std::vector<PreviousServer>> LocalServerDataSource::subscriptionServers(QString url) {
    const std::shared_ptr<KvStore> store = co_await box();
    const Json wanted = encodeUtf8String(url);
    std::vector<PreviousServer> servers;
    store->forEach([&](const StoreKey& key, const Json& value) {
        // Only a text key is a server id another record can point at.
        const auto* id = std::get_if<QString>(&key);
        if (id == nullptr || !belongsTo(value, wanted)) {
            return;
        }
        PreviousServer server;
        server.id = *id;
        if (const auto remark = value.find("remark");
            remark != value.end() && remark->is_string()) {
            server.remark = remark->get_ref<const std::string&>();
        }
        if (const auto index = value.find("sortIndex");
            index != value.end() && index->is_number_integer()) {
            server.sortIndex = index->get<std::int64_t>();
        }
        servers.push_back(std::move(server));
    });
    co_return servers;
}

QCoro::Task<void> LocalServerDataSource::replaceSubscriptionServers(
    QString url, std::vector<ServerProfile> servers) {
    // Tens of thousands of maps to build and frames to encrypt: off the event loop. The store
    // itself is not thread-safe, so only the append of the prepared frames runs on the loop.
    std::shared_ptr<KvStore> store = co_await box();
    auto prepare = runOffLoop([servers = std::move(servers), cipher = store->cipher()] {
        std::vector<std::pair<StoreKey, Json>> puts;
        puts.reserve(servers.size());
        for (const ServerProfile& server : servers) {
            puts.emplace_back(server.id(), server.toMap());
        }
        return KvStore::preparePuts(cipher, std::move(puts));
    });
    PreparedPuts puts = co_await std::move(prepare);
    // The store may have been closed and opened again meanwhile.
    store = co_await box();
    // The steps that stay on the loop each take tens of milliseconds at this size; between them
    // the loop serves its timers and paints. A server deleted meanwhile is skipped by the
    // commit, and nothing else adds servers to this subscription while it is refreshed.
    std::vector<StoreKey> deletes = keysOfSubscription(*store, url);
    co_await yieldToLoop();
    store = co_await box();
    std::vector<Json> retired;
    retired.reserve(puts.size());
    store->commitReplace(deletes, std::move(puts), KvStore::AutoCompaction::deferred, &retired);
    co_await yieldToLoop();

    // A refresh leaves as many dead frames as it writes, so it is mostly followed by a
    // compaction, whose flush to disk can take seconds on a busy disk: that part runs off the
    // loop too, and so does freeing the old servers' maps. The batch is already safe; a
    // compaction that fails is only logged.
    std::optional<PendingCompaction> pending;
    try {
        if (store->isOpen()) {
            pending = store->beginCompaction();
        }
    } catch (const std::exception& error) {
        appLog().w(QStringLiteral("Storage"), QString::fromUtf8(error.what()));
    }
    auto finish =
        runOffLoop([retired = std::move(retired), pending = std::move(pending)]() mutable {
            retired.clear();
            if (pending) {
                KvStore::writeCompaction(*pending);
            }
            return std::move(pending);
        });
    pending = co_await std::move(finish);
    try {
        if (pending) {
            store->finishCompaction(std::move(*pending));
        }
    } catch (const std::exception& error) {
        appLog().w(QStringLiteral("Storage"), QString::fromUtf8(error.what()));
    }
}

}  // namespace orvane
