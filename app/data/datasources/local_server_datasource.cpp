#include "app/data/datasources/local_server_datasource.h"

#include "app/core/storage/app_local_storage.h"
#include "app/core/utils/utf8.h"

#include <QHash>

namespace orvane {

QCoro::Task<std::shared_ptr<KvStore>> LocalServerDataSource::box() {
    if (!box_ || !box_->isOpen()) {
        box_ = co_await storage_.openServersBox();
    }
    co_return std::shared_ptr<KvStore>(box_);
}

QCoro::Task<std::vector<ServerProfile>> LocalServerDataSource::getAllServers() {
    const std::shared_ptr<KvStore> store = co_await box();
    std::vector<ServerProfile> servers;
    servers.reserve(store->size());
    for (const Json& value : store->values()) {
        if (value.is_object()) {
            servers.push_back(ServerProfile::fromMap(value));
        }
    }
    co_return servers;
}

QCoro::Task<void> LocalServerDataSource::addServer(ServerProfile server) {
    const std::shared_ptr<KvStore> store = co_await box();
    store->put(server.id(), server.toMap());
}

QCoro::Task<void> LocalServerDataSource::addServers(std::vector<ServerProfile> servers) {
    if (servers.empty()) {
        co_return;
    }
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
    const std::shared_ptr<KvStore> store = co_await box();
    store->putAll(std::move(batch));
}

QCoro::Task<void> LocalServerDataSource::deleteServer(QString id) {
    const std::shared_ptr<KvStore> store = co_await box();
    store->deleteKey(id);
}

QCoro::Task<void> LocalServerDataSource::deleteBySubscribeUrl(QString url) {
    const std::shared_ptr<KvStore> store = co_await box();
    const Json wanted = encodeUtf8String(url);
    std::vector<StoreKey> doomed;
    for (const auto& [key, value] : store->entries()) {
        if (!value.is_object()) {
            continue;
        }
        const auto it = value.find("subscribeUrl");
        if (it != value.end() && *it == wanted) {
            doomed.push_back(key);
        }
    }
    store->deleteAll(doomed);
}

}  // namespace orvane
