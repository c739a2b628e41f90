// Subscription refresh end to end: the request to a server on 127.0.0.1, the body read and
// parsed, the record saved and the old servers swapped for the new ones in the encrypted store.
//
// BM_SubscriptionRefresh/<links>/<changed>: every round replaces all servers of a subscription
// that already holds <links> of them. Unchanged rounds get the same body again (every server
// keeps its id); changed rounds get links whose remarks all differ from the stored ones (every
// id is new). Counters, all measured in the same run:
//   fetch_parse_ms   the reference: a body of the same size fetched from the same server and
//                    read, once before each refresh
//   over_fetch_parse one refresh over that reference (goal at 20,000 changed: at most 2)
//   over_20k         one refresh over one of 20,000 links alike (goal at 50,000: at most 3)
//
// BM_RefreshBesideAProbeTimer: a 16 ms timer keeps ticking on the event loop while a 20,000-link
// refresh runs; max_gap_ms is the longest the loop went without serving it (goal: under 50).
//
// BM_ReplaceServersOnTheLoop: the data source's swap of a subscription's servers, timed alone
// (maps and frames are prepared off the loop; the commit stays on it because the store is not
// thread-safe). Store counters, maps made beforehand: store_batch_ms is the one batch of
// deletions and puts with everything encoded on the loop (replaceAll); prepare_ms and commit_ms
// split the same batch into its off-loop and on-loop parts (preparePuts, commitReplace).

#include "app/core/async/scheduler.h"
#include "app/core/platform/protected_store.h"
#include "app/core/services/device_info_service.h"
#include "app/core/storage/app_local_storage.h"
#include "app/core/subscription/subscription_reader.h"
#include "app/core/subscription/subscription_refresh.h"
#include "app/data/datasources/device_params_preset_local_datasource.h"
#include "app/data/datasources/local_server_datasource.h"
#include "app/data/datasources/remote_subscription_datasource.h"
#include "app/data/datasources/subscription_local_datasource.h"
#include "app/data/repositories/subscription_repository_impl.h"
#include "tests/support/loopback_http_server.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <utility>

namespace orvane {
namespace {

// `variant` goes into every remark, so bodies of two variants share no remark.
QByteArray subscriptionBody(int links, int variant) {
    QByteArray body;
    body.reserve(links * 150);
    for (int i = 0; i < links; ++i) {
        body += "vless://0b6ea4b5-1a2c-4f2e-9d8e-3c2f1a0b9c8d@node" + QByteArray::number(i) +
                ".example.com:443?type=ws&security=tls&path=%2Fws&sni=cdn.example.com#Node%20" +
                QByteArray::number(i) + "%20v" + QByteArray::number(variant) + "\n";
    }
    return body;
}

// The subscription server on a thread of its own: its work never counts as the client's, and
// never holds the client's event loop.
class ServerThread {
  public:
    ServerThread() {
        thread_.start();
        anchor_->moveToThread(&thread_);
        onThread([this] { http_ = std::make_unique<test::LoopbackHttpServer>(); });
    }
    ~ServerThread() {
        onThread([this] { http_.reset(); });
        anchor_->deleteLater();
        thread_.quit();
        thread_.wait();
    }
    ServerThread(const ServerThread&) = delete;
    ServerThread& operator=(const ServerThread&) = delete;

    QString url() const { return http_->url(QStringLiteral("/sub?token=bench")); }
    // Always the first body, without moving the subscription's turn on.
    QString referenceUrl() const { return http_->url(QStringLiteral("/ref?token=bench")); }
    // Each request for the subscription gets the next body in turn.
    void serve(std::vector<QByteArray> bodies) {
        onThread([this, bodies = std::move(bodies)] {
            auto next = std::make_shared<std::size_t>(0);
            http_->setHandler([bodies, next](const test::RecordedRequest& request) {
                if (request.target.startsWith("/ref")) {
                    return test::CannedResponse{.body = bodies.front()};
                }
                return test::CannedResponse{.body = bodies[(*next)++ % bodies.size()]};
            });
        });
    }

  private:
    template <typename F>
    void onThread(F work) {
        QMetaObject::invokeMethod(anchor_, std::move(work), Qt::BlockingQueuedConnection);
    }

    QThread thread_;
    QObject* anchor_ = new QObject;
    std::unique_ptr<test::LoopbackHttpServer> http_;
};

// The stores in a temporary folder and the refresh over them, as the program builds them.
class Client {
  public:
    Client()
        : protectedStore_(QDir(dir_.path()).filePath(QStringLiteral("protected.json"))),
          storage_(protectedStore_, dir_.path(), dir_.path()) {
        QCoro::waitFor(storage_.initialize());
        deviceInfo_ = std::make_shared<DeviceInfoService>(storage_.settingsBox());
        remote_ = std::make_unique<RemoteSubscriptionDataSource>(deviceInfo_, scheduler_, false);
        repository_ = std::make_unique<SubscriptionRepositoryImpl>(
            *remote_, servers_, subscriptions_, presets_, scheduler_);
    }
    ~Client() {
        for (const QString& name :
             {store_names::settings, store_names::customPresets, store_names::subscriptions,
              store_names::servers, store_names::deviceParamsPresets}) {
            if (auto store = KvStore::find(name)) {
                store->close();
            }
        }
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // The number of servers stored, or the error's text.
    std::variant<std::size_t, std::string> refresh(const QString& url) {
        try {
            return QCoro::waitFor(repository_->fetchFromUrl(url)).size();
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
    }
    std::size_t fetchAndRead(const QString& url) {
        const FetchResult fetched =
            QCoro::waitFor(remote_->fetchWithMeta(url, std::nullopt, HwidPrivacyMode::real));
        return readSubscriptionBody(fetched.body, url).servers.size();
    }
    LocalServerDataSource& servers() { return servers_; }
    AppLocalStorage& storage() { return storage_; }

  private:
    QTemporaryDir dir_;
    FileProtectedStore protectedStore_;
    AppLocalStorage storage_;
    QtScheduler scheduler_;
    std::shared_ptr<DeviceInfoService> deviceInfo_;
    std::unique_ptr<RemoteSubscriptionDataSource> remote_;
    SubscriptionLocalDataSource subscriptions_{storage_};
    DeviceParamsPresetLocalDataSource presets_{storage_};
    LocalServerDataSource servers_{storage_};
    std::unique_ptr<SubscriptionRepositoryImpl> repository_;
};

double elapsedMs(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// Mean refresh time by (links, changed), for the ratio of the larger runs to 20,000.
std::map<std::pair<int, bool>, double>& refreshMeans() {
    static std::map<std::pair<int, bool>, double> means;
    return means;
}

void BM_SubscriptionRefresh(benchmark::State& state) {
    const int links = static_cast<int>(state.range(0));
    const bool changed = state.range(1) != 0;
    ServerThread server;
    Client client;
    const QString url = server.url();

    // The subscription as a first import left it; then every round replaces it.
    server.serve(changed ? std::vector{subscriptionBody(links, 0), subscriptionBody(links, 1)}
                         : std::vector{subscriptionBody(links, 0)});
    std::string failure;
    if (const auto first = client.refresh(url); std::holds_alternative<std::string>(first)) {
        failure = std::get<std::string>(first);
        state.SkipWithError(failure.c_str());
        return;
    }
    // The reference goes round by round beside the refresh, over the same server and a body of
    // the same size, so both see the machine at the same speed.
    double referenceMs = 0;
    double totalMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        if (client.fetchAndRead(server.referenceUrl()) != std::size_t(links)) {
            state.SkipWithError("the reference read a wrong number of servers");
            return;
        }
        referenceMs += elapsedMs(timer);
        timer.restart();
        const auto outcome = client.refresh(url);
        state.SetIterationTime(elapsedMs(timer) / 1e3);
        totalMs += elapsedMs(timer);
        if (!std::holds_alternative<std::size_t>(outcome) ||
            std::get<std::size_t>(outcome) != std::size_t(links)) {
            failure = std::holds_alternative<std::string>(outcome) ? std::get<std::string>(outcome)
                                                                   : "wrong server count";
            state.SkipWithError(failure.c_str());
            return;
        }
    }
    referenceMs /= static_cast<double>(state.iterations());
    const double meanMs = totalMs / static_cast<double>(state.iterations());
    refreshMeans()[{links, changed}] = meanMs;
    state.SetItemsProcessed(state.iterations() * links);
    state.counters["fetch_parse_ms"] = referenceMs;
    state.counters["over_fetch_parse"] = meanMs / referenceMs;
    if (const auto it = refreshMeans().find({20000, changed}); it != refreshMeans().end()) {
        state.counters["over_20k"] = meanMs / it->second;
    }
}
BENCHMARK(BM_SubscriptionRefresh)
    ->ArgNames({"links", "changed"})
    ->ArgsProduct({{10000, 20000, 50000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

void BM_RefreshBesideAProbeTimer(benchmark::State& state) {
    const int links = static_cast<int>(state.range(0));
    ServerThread server;
    Client client;
    const QString url = server.url();
    server.serve({subscriptionBody(links, 0), subscriptionBody(links, 1)});
    client.refresh(url);

    double maxGapMs = 0;
    qint64 ticks = 0;
    std::string failure;
    for (auto _ : state) {
        QElapsedTimer sinceTick;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(16);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            maxGapMs = std::max(maxGapMs, elapsedMs(sinceTick));
            sinceTick.restart();
            ++ticks;
        });
        sinceTick.start();
        probe.start();
        QElapsedTimer timer;
        timer.start();
        const auto outcome = client.refresh(url);
        state.SetIterationTime(elapsedMs(timer) / 1e3);
        // The gap the refresh's last step leaves shows only at the next tick.
        const double lastGapMs = elapsedMs(sinceTick);
        maxGapMs = std::max(maxGapMs, lastGapMs);
        if (!std::holds_alternative<std::size_t>(outcome)) {
            failure = std::get<std::string>(outcome);
            state.SkipWithError(failure.c_str());
            return;
        }
    }
    state.counters["max_gap_ms"] = maxGapMs;
    state.counters["ticks"] = static_cast<double>(ticks);
}
BENCHMARK(BM_RefreshBesideAProbeTimer)
    ->ArgNames({"links"})
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

void BM_ReplaceServersOnTheLoop(benchmark::State& state) {
    const int links = static_cast<int>(state.range(0));
    Client client;
    const QString url = QStringLiteral("https://sub.example/s");
    std::vector<ServerProfile> servers[2];
    for (int variant = 0; variant < 2; ++variant) {
        servers[variant] = handOverServerIds(
            url,
            readSubscriptionBody(QString::fromUtf8(subscriptionBody(links, variant)), url).servers,
            {});
    }
    QCoro::waitFor(client.servers().replaceSubscriptionServers(url, servers[0]));
    int round = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QCoro::waitFor(client.servers().replaceSubscriptionServers(url, servers[++round % 2]));
        state.SetIterationTime(elapsedMs(timer) / 1e3);
    }
    state.SetItemsProcessed(state.iterations() * links);

    const std::shared_ptr<KvStore> store = QCoro::waitFor(client.storage().openServersBox());
    double storeMs = 0;
    double prepareMs = 0;
    double commitMs = 0;
    constexpr int kStoreRounds = 3;
    auto putsOf = [&servers](int variant) {
        std::vector<std::pair<StoreKey, Json>> puts;
        for (const ServerProfile& server : servers[variant]) {
            puts.emplace_back(server.id(), server.toMap());
        }
        return puts;
    };
    for (int i = 0; i < kStoreRounds; ++i) {
        auto puts = putsOf(++round % 2);
        QElapsedTimer timer;
        timer.start();
        store->replaceAll(store->keys(), std::move(puts));
        storeMs += elapsedMs(timer) / kStoreRounds;
    }
    for (int i = 0; i < kStoreRounds; ++i) {
        auto puts = putsOf(++round % 2);
        QElapsedTimer timer;
        timer.start();
        PreparedPuts prepared = KvStore::preparePuts(store->cipher(), std::move(puts));
        prepareMs += elapsedMs(timer) / kStoreRounds;
        timer.restart();
        store->commitReplace(store->keys(), std::move(prepared), KvStore::AutoCompaction::deferred);
        commitMs += elapsedMs(timer) / kStoreRounds;
    }
    state.counters["store_batch_ms"] = storeMs;
    state.counters["prepare_ms"] = prepareMs;
    state.counters["commit_ms"] = commitMs;
}
BENCHMARK(BM_ReplaceServersOnTheLoop)
    ->ArgNames({"links"})
    ->Arg(20000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

}  // namespace
}  // namespace orvane
