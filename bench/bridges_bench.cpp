// Filtering and regrouping the bridge list on every keystroke: 10,000 servers of five
// subscriptions, hand-added ones and servers of a deleted subscription, each with a long share
// link as its remark (which the search reads).
#include <benchmark/benchmark.h>

#include <vector>

#include "app/presentation/screens/bridges/bridge_groups.h"

namespace {

using namespace orvane;

constexpr int kServers = 10000;
constexpr int kPerGroup = 1400;

struct World {
    std::vector<ServerProfile> servers;
    std::vector<Subscription> subscriptions;
};

World makeWorld() {
    World world;
    for (int s = 0; s < 5; ++s) {
        world.subscriptions.emplace_back(
            Subscription::Fields{.id = QString::number(s),
                                 .url = QStringLiteral("https://sub%1.example/list").arg(s),
                                 .name = QStringLiteral("Provider %1").arg(s)});
    }
    world.servers.reserve(kServers);
    for (int i = 0; i < kServers; ++i) {
        const int group = i / kPerGroup;  // 0-4 subscriptions, 5 by hand, 6-7 deleted ones
        std::optional<QString> url;
        if (group != 5) {
            url = QStringLiteral("https://sub%1.example/list").arg(group);
        }
        world.servers.emplace_back(ServerProfile::Fields{
            .id = QString::number(i),
            .name = QStringLiteral("🇩🇪 Node %1 · %2").arg(i % 97).arg(i),
            .protocol = i % 3 == 0 ? QStringLiteral("trojan") : QStringLiteral("vless"),
            .address = QStringLiteral("node%1.example.net").arg(i),
            .port = 443,
            .transport = QStringLiteral("WS · TLS"),
            .remark = QStringLiteral("vless://6f1c2d3e-4b5a-6978-8a9b-0c1d2e3f4a5b@node%1.example"
                                     ".net:443?type=ws&security=tls&sni=cdn%1.example.org&path=%2F"
                                     "ws#Node")
                          .arg(i),
            .subscribeUrl = url,
            .sortIndex = i});
    }
    return world;
}

// Typing "node 4 ws" one key at a time, each keystroke regrouping the whole list.
void BM_BridgeSearchKeystroke(benchmark::State& state) {
    const World world = makeWorld();
    const BridgeCatalog catalog = makeBridgeCatalog(world.servers);
    const AppStrings strings{AppLocale(u"en")};
    const QString typed = QStringLiteral("node 4 ws");
    std::size_t kept = 0;
    for (auto _ : state) {
        for (qsizetype n = 1; n <= typed.size(); ++n) {
            const auto groups = buildBridgeGroups(strings, catalog, world.subscriptions,
                                                  bridgeQueryPieces(QStringView(typed).left(n)));
            kept += groups.size();
        }
    }
    benchmark::DoNotOptimize(kept);
    state.SetItemsProcessed(state.iterations() * typed.size());
}
BENCHMARK(BM_BridgeSearchKeystroke)->Unit(benchmark::kMillisecond);

// Reading a new server list: the row texts and search texts of every server.
void BM_BridgeCatalog(benchmark::State& state) {
    const World world = makeWorld();
    for (auto _ : state) {
        benchmark::DoNotOptimize(makeBridgeCatalog(world.servers));
    }
}
BENCHMARK(BM_BridgeCatalog)->Unit(benchmark::kMillisecond);

}  // namespace
