#include "app/data/repositories/server_repository_impl.h"

#include <algorithm>

namespace orvane {

void sortServers(std::vector<ServerProfile>& servers) {
    std::stable_sort(servers.begin(), servers.end(),
                     [](const ServerProfile& a, const ServerProfile& b) {
                         if (a.sortIndex() != b.sortIndex()) {
                             return a.sortIndex() < b.sortIndex();
                         }
                         // QString compares UTF-16 code units: "B" before "a".
                         return a.name() < b.name();
                     });
}

QCoro::Task<std::vector<ServerProfile>> ServerRepositoryImpl::getAllServers() {
    std::vector<ServerProfile> servers = co_await local_.getAllServers();
    sortServers(servers);
    co_return servers;
}

QCoro::Task<void> ServerRepositoryImpl::addServer(ServerProfile server) {
    co_await local_.addServer(std::move(server));
}

QCoro::Task<void> ServerRepositoryImpl::addServers(std::vector<ServerProfile> servers) {
    co_await local_.addServers(std::move(servers));
}

QCoro::Task<void> ServerRepositoryImpl::deleteServer(QString id) {
    co_await local_.deleteServer(std::move(id));
}

QCoro::Task<void> ServerRepositoryImpl::deleteBySubscribeUrl(QString url) {
    co_await local_.deleteBySubscribeUrl(std::move(url));
}

}  // namespace orvane
