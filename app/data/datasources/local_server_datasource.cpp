#include "app/data/datasources/local_server_datasource.h"

#include "app/core/async/in_parts.h"
#include "app/core/log/log_service.h"
#include "app/core/storage/app_local_storage.h"
#include "app/core/subscription/off_loop.h"
#include "app/core/utils/utf8.h"
#include "app/data/datasources/stored_records.h"

#include <QHash>

namespace orvane {

namespace {

// Server maps are made in parts of at least this many, side by side.
constexpr std::size_t kMapsPerPart = 2048;

bool belongsTo(const Json& value, const Json& url) {
    if (!value.is_object()) {
        return false;
    }
    const auto it = value.find("subscribeUrl");
    return it != value.end() && *it == url;
}

std::vector<StoreKey> keysOfSubscription(const KvStore& store, const QString& url) {
    const Json wanted = encodeUtf8String(url);
    return collectStored<StoreKey>(
        store, [&wanted](const StoreKey& key, const Json& value) -> std::optional<StoreKey> {
            return belongsTo(value, wanted) ? std::optional(key) : std::nullopt;
        });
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
        return prepareAdded(cipher, servers);
    });
    PreparedPuts puts = co_await std::move(prepare);
    store = co_await box();
    store->commitReplace({}, std::move(puts));
    // What the caller does next (mostly listing the servers again) gets a turn of its own.
    co_await yieldToLoop();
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
    auto servers = collectStored<PreviousServer>(
        *store, [&wanted](const StoreKey& key, const Json& value) -> std::optional<PreviousServer> {
            // Only a text key is a server id another record can point at.
            const auto* id = std::get_if<QString>(&key);
            if (id == nullptr || !belongsTo(value, wanted)) {
                return std::nullopt;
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
            return server;
        });
    co_return servers;
}

QCoro::Task<void> LocalServerDataSource::replaceSubscriptionServers(
    QString url, std::vector<ServerProfile> servers) {
    // Tens of thousands of maps to build and frames to encrypt: off the event loop.
    const std::shared_ptr<KvStore> store = co_await box();
    auto prepare = runOffLoop([servers = std::move(servers), keys = keysOfSubscription(*store, url),
                               cipher = store->cipher()]() mutable {
        return prepareServers(cipher, servers, std::move(keys));
    });
    PreparedPuts puts = co_await std::move(prepare);
    auto commit = commitServers(std::move(puts));
    co_await std::move(commit);
}

PreparedPuts LocalServerDataSource::prepareServers(std::shared_ptr<const StoreCipher> cipher,
                                                   const std::vector<ServerProfile>& servers,
                                                   std::vector<StoreKey> oldKeys) {
    std::vector<std::pair<StoreKey, Json>> puts(servers.size());
    const std::size_t parts = partsFor(servers.size(), kMapsPerPart);
    runInParts(parts, [&](std::size_t index) {
        const auto [from, to] = partRange(servers.size(), parts, index);
        for (std::size_t i = from; i < to; ++i) {
            puts[i] = {servers[i].id(), servers[i].toMap()};
        }
    });
    return KvStore::preparePuts(std::move(cipher), std::move(puts), std::move(oldKeys));
}

PreparedPuts LocalServerDataSource::prepareAdded(std::shared_ptr<const StoreCipher> cipher,
                                                 const std::vector<ServerProfile>& servers) {
    std::vector<std::size_t> chosen;
    chosen.reserve(servers.size());
    QHash<QString, std::size_t> positions;
    positions.reserve(static_cast<qsizetype>(servers.size()));
    for (std::size_t i = 0; i < servers.size(); ++i) {
        if (const auto it = positions.constFind(servers[i].id()); it != positions.cend()) {
            chosen[*it] = i;
        } else {
            positions.insert(servers[i].id(), chosen.size());
            chosen.push_back(i);
        }
    }
    std::vector<std::pair<StoreKey, Json>> batch(chosen.size());
    const std::size_t parts = partsFor(chosen.size(), kMapsPerPart);
    runInParts(parts, [&](std::size_t index) {
        const auto [from, to] = partRange(chosen.size(), parts, index);
        for (std::size_t k = from; k < to; ++k) {
            const ServerProfile& server = servers[chosen[k]];
            batch[k] = {server.id(), server.toMap()};
        }
    });
    return KvStore::preparePuts(std::move(cipher), std::move(batch));
}

QCoro::Task<std::shared_ptr<const StoreCipher>> LocalServerDataSource::serversCipher() {
    const std::shared_ptr<KvStore> store = co_await box();
    co_return store->cipher();
}

QCoro::Task<void> LocalServerDataSource::commitServers(PreparedPuts puts) {
    // The store is not thread-safe, so the append of the prepared frames runs on the loop; it may
    // have been closed and opened again since the batch was made.
    std::shared_ptr<KvStore> store = co_await box();
    std::vector<Json> retired;
    retired.reserve(puts.size());
    store->commitReplace({}, std::move(puts), KvStore::AutoCompaction::deferred, &retired);
    co_await yieldToLoop();

    // A refresh leaves as many dead frames as it writes, so it is mostly followed by a
    // compaction, whose flush to disk can take seconds on a busy disk: that part runs off the
    // loop too, and so does freeing the old servers' maps and the batch's frames (the commit
    // leaves them in `puts`). The batch is already safe; a compaction that fails is only logged.
    std::optional<PendingCompaction> pending;
    try {
        if (store->isOpen()) {
            pending = store->beginCompaction();
        }
    } catch (const std::exception& error) {
        appLog().w(QStringLiteral("Storage"), QString::fromUtf8(error.what()));
    }
    auto finish = runOffLoop([retired = std::move(retired), puts = std::move(puts),
                              pending = std::move(pending)]() mutable {
        // Freeing tens of thousands of maps takes as long as the compaction's write: they run
        // side by side.
        const std::size_t freeing = partsFor(retired.size(), kMapsPerPart);
        runInParts(freeing + 1, [&](std::size_t index) {
            if (index == freeing) {
                puts = {};
                if (pending) {
                    KvStore::writeCompaction(*pending);
                }
                return;
            }
            const auto [from, to] = partRange(retired.size(), freeing, index);
            for (std::size_t i = from; i < to; ++i) {
                retired[i] = Json();
            }
        });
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
