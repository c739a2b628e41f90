// The Home tab's server groups at size: 10,000 servers in one subscription, and 200 subscriptions
// of 50. The model rebuild is what every change of results, selection or settings costs; the first
// frame is the component made over the model and drawn once (software renderer, offscreen). The
// group latency test: a 10,000-server group in `ping` order with results streamed from scripted
// probes (the cost of one frame), and a tcp test of 1,000 loopback listeners through the real
// probes (wall time against batches × slowest probe, and the most probes in flight).
#include <benchmark/benchmark.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <QElapsedTimer>
#include <QTcpServer>

#include <sys/resource.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "app/core/network/ping_service.h"
#include "app/presentation/providers/connection/ping_results_provider.h"
#include "app/presentation/providers/settings/app_settings_notifier.h"
#include "tests/fakes/scripted_group_latency.h"
#include "tests/rig/home_server_groups_scene.h"

namespace {

using namespace orvane;
using namespace orvane::test;

enum Shape { oneGroup = 0, manyGroups = 1 };

std::vector<ServerProfile> serversOf(Shape shape) {
    if (shape == oneGroup) {
        return homeSubscriptionServers(QStringLiteral("https://big.example/sub"), 10000);
    }
    std::vector<ServerProfile> out;
    for (int g = 0; g < 200; ++g) {
        for (ServerProfile& s :
             homeSubscriptionServers(QStringLiteral("https://g%1.example/sub").arg(g), 50,
                                     QStringLiteral("g%1-").arg(g))) {
            out.push_back(std::move(s));
        }
    }
    return out;
}

void expandAll(HomeServerGroupsViewModel& vm) {
    for (QObject* group : vm.groups()) {
        vm.toggle(group->property("key").toString());
    }
}

// Every group expanded; each round changes one result, which rebuilds every group.
void BM_GroupsModelRebuild(benchmark::State& state) {
    const auto shape = static_cast<Shape>(state.range(0));
    ScreenRig rig;
    const std::vector<ServerProfile> servers = serversOf(shape);
    storeHomeServers(rig, servers);
    auto vm = std::unique_ptr<HomeServerGroupsViewModel>(
        HomeServerGroupsViewModel::create(rig.container(), nullptr));
    expandAll(*vm);
    auto& ping = rig.container().get<PingResultsProvider>();
    PingResults results;
    for (std::size_t i = 0; i < servers.size(); i += 3) {
        results.emplace(servers[i].id(), static_cast<qint64>(i % 700));
    }
    qint64 round = 0;
    for (auto _ : state) {
        results[servers[7].id()] = ++round % 500;
        ping.set(results);
        vm->redrawNow();
    }
    state.SetLabel(shape == oneGroup ? "10000 servers in one group" : "200 groups of 50");
}
BENCHMARK(BM_GroupsModelRebuild)->Arg(oneGroup)->Arg(manyGroups)->Unit(benchmark::kMillisecond);

// The component made and drawn for the first time. Arg 1: the groups expanded (the one large
// group shows its own list; the small groups show every row in the page).
void BM_GroupsFirstFrame(benchmark::State& state) {
    const auto shape = static_cast<Shape>(state.range(0));
    const bool expanded = state.range(1) != 0;
    ScreenRig rig;
    storeHomeServers(rig, serversOf(shape));
    auto vm = std::unique_ptr<HomeServerGroupsViewModel>(
        HomeServerGroupsViewModel::create(rig.container(), nullptr));
    if (expanded) {
        expandAll(*vm);
    }
    QQuickView& window = rig.window();
    QQmlComponent component(window.engine(), kHomeServerGroupsQml);
    QQuickItem* page = window.rootObject();
    for (auto _ : state) {
        auto* item = qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            {{"viewModel", QVariant::fromValue(vm.get())}, {"parent", QVariant::fromValue(page)}}));
        item->setParentItem(page);
        item->setWidth(page->width());
        benchmark::DoNotOptimize(window.grabWindow());
        state.PauseTiming();
        delete item;
        state.ResumeTiming();
    }
    state.SetLabel(QStringLiteral("%1, %2")
                       .arg(shape == oneGroup ? "10000 servers in one group" : "200 groups of 50",
                            expanded ? "expanded" : "collapsed")
                       .toStdString());
}
BENCHMARK(BM_GroupsFirstFrame)
    ->Args({oneGroup, 0})
    ->Args({oneGroup, 1})
    ->Args({manyGroups, 0})
    ->Args({manyGroups, 1})
    ->Unit(benchmark::kMillisecond);

// A 10,000-server group, open, in `ping` order, tested by tcp through scripted probes: each round
// lets one batch of 28 finish and times the redraw of its results, the work of one frame while a
// test runs.
void BM_GroupPingStreamedPerFrame(benchmark::State& state) {
    ScreenRig rig;
    storeHomeServers(rig, serversOf(oneGroup));
    QCoro::waitFor(
        rig.container().get<AppSettingsNotifier>().updateServerSortMode(ServerSortMode::ping));
    ScriptedGroupLatency latency;
    latency.hold = true;
    latency.answers[QStringLiteral("192.0.2.10")] = 40;  // every server has this address
    auto vm = std::make_unique<HomeServerGroupsViewModel>(
        HomeServerGroupsViewModel::dependencies(rig.container(), latency));
    const QString key = QStringLiteral("https://big.example/sub");
    auto* group = vm->group(key);
    for (auto _ : state) {
        state.PauseTiming();
        if (latency.waiting() == 0) {
            vm->pingGroup(key);
            vm->redrawNow();
        }
        latency.release();
        // Until the batch is stored: the next one is held, or the test is over.
        while (latency.waiting() == 0 && group->testing()) {
            QCoreApplication::processEvents();
        }
        state.ResumeTiming();
        vm->redrawNow();
    }
    state.SetLabel("10000 servers, ping order, the redraw after a batch of 28 results");
}
BENCHMARK(BM_GroupPingStreamedPerFrame)->Unit(benchmark::kMillisecond);

// The real probes with a count of those in flight.
class CountingProbes final : public GroupLatencyProbes {
  public:
    int running = 0;
    int peak = 0;
    qint64 slowest = 0;

    QCoro::Task<std::optional<qint64>> pingTcp(QString host, int port) override {
        ++running;
        peak = std::max(peak, running);
        QCoro::Task<std::optional<qint64>> probe = PingService::pingTcp(std::move(host), port);
        const std::optional<qint64> ms = co_await probe;
        --running;
        slowest = std::max(slowest, ms.value_or(0));
        co_return ms;
    }
    QCoro::Task<std::optional<qint64>> pingHttp(QString, int) override { co_return std::nullopt; }
    QCoro::Task<std::optional<qint64>> measureServer(ServerProfile, AppSettings,
                                                     std::optional<ServerProfile>) override {
        co_return std::nullopt;
    }
    QCoro::Task<LatencyResults> measureServers(std::vector<ServerProfile>, AppSettings,
                                               LatencyCallback) override {
        co_return LatencyResults{};
    }
    QCoro::Task<LatencyResults> measureServersNative(std::vector<ServerProfile>, AppSettings,
                                                     LatencyCallback) override {
        co_return LatencyResults{};
    }
};

// 1,000 listeners on 127.0.0.1 tested by tcp: wall time, the batches' floor (36 batches × the
// slowest probe) and the most probes in flight (at most 28).
void BM_GroupPingTcpLoopback(benchmark::State& state) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 4096) {
        limit.rlim_cur = std::min<rlim_t>(4096, limit.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    ScreenRig rig;
    std::vector<std::unique_ptr<QTcpServer>> listeners;
    std::vector<ServerProfile> servers;
    for (int i = 0; i < 1000; ++i) {
        auto listener = std::make_unique<QTcpServer>();
        if (!listener->listen(QHostAddress::LocalHost, 0)) {
            state.SkipWithError("no more listeners");
            return;
        }
        ServerProfile::Fields fields =
            homeServer(QStringLiteral("t%1").arg(i), QStringLiteral("Loopback %1").arg(i),
                       QStringLiteral("https://loop.example/sub"), i)
                .fields();
        fields.address = QStringLiteral("127.0.0.1");
        fields.port = listener->serverPort();
        servers.emplace_back(fields);
        listeners.push_back(std::move(listener));
    }
    storeHomeServers(rig, servers);
    CountingProbes probes;
    auto vm = std::make_unique<HomeServerGroupsViewModel>(
        HomeServerGroupsViewModel::dependencies(rig.container(), probes));
    const QString key = QStringLiteral("https://loop.example/sub");
    auto* group = vm->group(key);
    double wall = 0;
    for (auto _ : state) {
        probes.slowest = 0;
        QElapsedTimer timer;
        timer.start();
        vm->pingGroup(key);
        while (group->testing()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                            5);
        }
        wall = static_cast<double>(timer.elapsed());
    }
    state.counters["wall_ms"] = wall;
    state.counters["floor_ms"] = 36.0 * static_cast<double>(probes.slowest);
    state.counters["peak_in_flight"] = probes.peak;
}
BENCHMARK(BM_GroupPingTcpLoopback)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
