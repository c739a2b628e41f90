// A refresh of a 20,000-link subscription end to end: the request to a server on 127.0.0.1, the
// body read and parsed, the old servers swapped for the new ones in the encrypted store and the
// record saved. Every round after the first replaces all 20,000 servers, keeping their ids.

#include "app/core/async/scheduler.h"
#include "app/core/platform/protected_store.h"
#include "app/core/services/device_info_service.h"
#include "app/core/storage/app_local_storage.h"
#include "app/data/datasources/device_params_preset_local_datasource.h"
#include "app/data/datasources/local_server_datasource.h"
#include "app/data/datasources/remote_subscription_datasource.h"
#include "app/data/datasources/subscription_local_datasource.h"
#include "app/data/repositories/subscription_repository_impl.h"
#include "tests/support/loopback_http_server.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <string>

namespace orvane {
namespace {

constexpr int kLinks = 20000;

QByteArray subscriptionBody() {
    QByteArray body;
    for (int i = 0; i < kLinks; ++i) {
        body += "vless://0b6ea4b5-1a2c-4f2e-9d8e-3c2f1a0b9c8d@node" + QByteArray::number(i) +
                ".example.com:443?type=ws&security=tls&path=%2Fws&sni=cdn.example.com#Node%20" +
                QByteArray::number(i) + "\n";
    }
    return body;
}

struct Outcome {
    std::size_t servers = 0;
    std::string error;
};

QCoro::Task<Outcome> refreshOnce(SubscriptionRepositoryImpl& repository, QString url) {
    Outcome outcome;
    try {
        const auto servers = co_await repository.fetchFromUrl(std::move(url));
        outcome.servers = servers.size();
    } catch (const std::exception& error) {
        outcome.error = error.what();
    }
    co_return outcome;
}

void BM_SubscriptionRefresh20k(benchmark::State& state) {
    QTemporaryDir dir;
    FileProtectedStore protectedStore(QDir(dir.path()).filePath(QStringLiteral("protected.json")));
    AppLocalStorage storage(protectedStore, dir.path(), dir.path());
    QCoro::waitFor(storage.initialize());
    QtScheduler scheduler;
    auto deviceInfo = std::make_shared<DeviceInfoService>(storage.settingsBox());
    RemoteSubscriptionDataSource remote(deviceInfo, scheduler, false);
    SubscriptionLocalDataSource subscriptions(storage);
    DeviceParamsPresetLocalDataSource presets(storage);
    LocalServerDataSource servers(storage);
    SubscriptionRepositoryImpl repository(remote, servers, subscriptions, presets, scheduler);

    test::LoopbackHttpServer http;
    http.respond({.body = subscriptionBody()});
    const QString url = http.url(QStringLiteral("/sub?token=bench"));

    // Kept outside the loop: the message must outlive the round that failed.
    std::string failure;
    for (auto _ : state) {
        const Outcome outcome = QCoro::waitFor(refreshOnce(repository, url));
        if (!outcome.error.empty() || outcome.servers != kLinks) {
            failure = outcome.error.empty() ? "wrong server count" : outcome.error;
            state.SkipWithError(failure.c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kLinks);

    for (const QString& name :
         {store_names::settings, store_names::customPresets, store_names::subscriptions,
          store_names::servers, store_names::deviceParamsPresets}) {
        if (auto store = KvStore::find(name)) {
            store->close();
        }
    }
}
BENCHMARK(BM_SubscriptionRefresh20k)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace orvane
