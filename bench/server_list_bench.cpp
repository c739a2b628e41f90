// Listing a large server list from the open encrypted "servers" store: every stored map is read
// back into a ServerProfile, then the repository sorts by sort index and name. 10,000 servers of
// a few refreshed subscriptions plus hand-added ones, each with a long share link as its remark.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "app/core/storage/app_local_storage.h"
#include "app/core/utils/uuid.h"
#include "app/data/datasources/local_server_datasource.h"
#include "app/data/repositories/server_repository_impl.h"
#include "tests/fakes/fake_protected_store.h"

namespace {

using namespace orvane;

constexpr int kServers = 10000;
constexpr int kPerSubscription = 2000;

std::vector<ServerProfile> makeServers() {
    std::vector<ServerProfile> servers;
    servers.reserve(kServers);
    for (int i = 0; i < kServers; ++i) {
        const int subscription = i / kPerSubscription;
        // The last block is hand-added: time-based sort indices, no subscription URL.
        const bool byHand = subscription == kServers / kPerSubscription - 1;
        const QString name = QStringLiteral("🇩🇪 Node %1 · %2").arg(i % 97).arg(i);
        servers.emplace_back(ServerProfile::Fields{
            .id = newUuidV4(),
            .name = name,
            .protocol = QStringLiteral("vless"),
            .address = QStringLiteral("node%1.example.net").arg(i),
            .port = 443,
            .transport = QStringLiteral("tcp"),
            .remark = QStringLiteral("vless://6f1c2d3e-4b5a-6978-8a9b-0c1d2e3f4a5b@node%1.example"
                                     ".net:443?security=reality&sni=www.example.com&fp=chrome&pbk="
                                     "Zm9vYmFyYmF6cXV4Zm9vYmFyYmF6cXV4Zm9vYmFy&sid=a1b2&type=tcp"
                                     "&flow=xtls-rprx-vision#Node%20%1")
                          .arg(i),
            .subscribeUrl = byHand
                                ? std::nullopt
                                : std::optional<QString>(
                                      QStringLiteral("https://sub.example/%1").arg(subscription)),
            .sortIndex = byHand ? 1'700'000'000'000 + i : i % kPerSubscription,
        });
    }
    return servers;
}

template <typename T>
T await(QCoro::Task<T> task) {
    return QCoro::waitFor(std::move(task));
}

class ServerStore {
  public:
    ServerStore() {
        storage_ = std::make_unique<AppLocalStorage>(keyring_, dir_.path() + "/Documents",
                                                     dir_.path() + "/program");
        QCoro::waitFor(storage_->initialize());
        local_ = std::make_unique<LocalServerDataSource>(*storage_);
        repository_ = std::make_unique<ServerRepositoryImpl>(*local_);
        QCoro::waitFor(repository_->addServers(makeServers()));
    }

    LocalServerDataSource& local() { return *local_; }
    ServerRepositoryImpl& repository() { return *repository_; }

  private:
    QTemporaryDir dir_;
    test::FakeProtectedStore keyring_;
    std::unique_ptr<AppLocalStorage> storage_;
    std::unique_ptr<LocalServerDataSource> local_;
    std::unique_ptr<ServerRepositoryImpl> repository_;
};

ServerStore& serverStore() {
    static ServerStore store;
    return store;
}

// Reading the maps into records, in the store's key order.
void BM_ReadAllServers(benchmark::State& state) {
    LocalServerDataSource& local = serverStore().local();
    for (auto _ : state) {
        const std::vector<ServerProfile> servers = await(local.getAllServers());
        benchmark::DoNotOptimize(servers.data());
    }
    state.SetItemsProcessed(state.iterations() * kServers);
}
BENCHMARK(BM_ReadAllServers)->Unit(benchmark::kMillisecond);

// What a view gets: the same, sorted.
void BM_ListSortedServers(benchmark::State& state) {
    ServerRepositoryImpl& repository = serverStore().repository();
    for (auto _ : state) {
        const std::vector<ServerProfile> servers = await(repository.getAllServers());
        benchmark::DoNotOptimize(servers.data());
    }
    state.SetItemsProcessed(state.iterations() * kServers);
}
BENCHMARK(BM_ListSortedServers)->Unit(benchmark::kMillisecond);

}  // namespace
