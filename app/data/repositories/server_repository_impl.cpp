#include "app/data/repositories/server_repository_impl.h"

#include "app/core/subscription/off_loop.h"

#include <algorithm>
#include <numeric>

namespace orvane {

namespace {

// From this many servers the sort leaves the event loop.
constexpr std::size_t kSortOffLoopFrom = 2000;

}  // namespace

void sortServers(std::vector<ServerProfile>& servers) {
    // Profiles are large: the order is found on their indexes, and each profile moves once.
    std::vector<std::size_t> order(servers.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&servers](std::size_t i, std::size_t j) {
        const ServerProfile& a = servers[i];
        const ServerProfile& b = servers[j];
        if (a.sortIndex() != b.sortIndex()) {
            return a.sortIndex() < b.sortIndex();
        }
        // QString compares UTF-16 code units: "B" before "a".
        return a.name() < b.name();
    });
    std::vector<ServerProfile> sorted;
    sorted.reserve(servers.size());
    for (const std::size_t i : order) {
        sorted.push_back(std::move(servers[i]));
    }
    servers = std::move(sorted);
}

QCoro::Task<std::vector<ServerProfile>> ServerRepositoryImpl::getAllServers() {
    std::vector<ServerProfile> servers = co_await local_.getAllServers();
    if (servers.size() < kSortOffLoopFrom) {
        sortServers(servers);
        co_return servers;
    }
    auto sort = runOffLoop([servers = std::move(servers)]() mutable {
        sortServers(servers);
        return std::move(servers);
    });
    co_return co_await std::move(sort);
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
