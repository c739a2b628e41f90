// The Home tab's server groups at size: 10,000 servers in one subscription, and 200 subscriptions
// of 50. The model rebuild is what every change of results, selection or settings costs; the first
// frame is the component made over the model and drawn once (software renderer, offscreen).
#include <benchmark/benchmark.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <memory>
#include <vector>

#include "app/presentation/providers/connection/ping_results_provider.h"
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

}  // namespace
