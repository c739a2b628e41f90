// Pasting 20,000 share links on the add page: the classifier, every line read into a server, the
// servers stamped with their sort indexes and written as one batch into the encrypted servers
// store, the server list made stale. Each round stores into a fresh folder. A 16 ms timer ticks on
// the event loop meanwhile; max_gap_ms is the longest the loop went without serving it (goal:
// under 50).
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <memory>

#include "app/presentation/providers/connection/repository_providers.h"
#include "app/presentation/screens/add_server/add_server_view_model.h"
#include "tests/rig/screen_rig.h"
#include "tests/support/await_task.h"

namespace {

using namespace orvane;
using namespace orvane::test;

constexpr int kLinks = 20000;

QString pastedLinks() {
    QString text;
    for (int i = 0; i < kLinks; ++i) {
        text += QStringLiteral(
                    "vless://0b6ea4b5-1a2c-4f2e-9d8e-%1@node%2.example.com:443?security=reality&"
                    "sni=www.example.org&fp=chrome&type=tcp#Frankfurt%20%2\n")
                    .arg(100000000000LL + i)
                    .arg(i);
    }
    return text;
}

void BM_PasteShareLinks(benchmark::State& state) {
    const QString text = pastedLinks();
    std::size_t stored = 0;
    double maxGapMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto rig = std::make_unique<ScreenRig>();
        auto vm = std::unique_ptr<AddServerViewModel>(
            AddServerViewModel::create(rig->container(), {}, nullptr));
        rig->clipboard().setText(text);
        QElapsedTimer sinceTick;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(16);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            maxGapMs = std::max(maxGapMs, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.restart();
        });
        state.ResumeTiming();
        sinceTick.start();
        probe.start();
        awaitTask(vm->pasteNow());
        // The gap the paste's last step leaves shows only at the next tick.
        maxGapMs = std::max(maxGapMs, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6);
        probe.stop();
        state.PauseTiming();
        stored = awaitTask(rig->container().get<ServerRepository>().getAllServers()).size();
        vm.reset();
        rig.reset();
        state.ResumeTiming();
    }
    state.counters["servers"] = static_cast<double>(stored);
    state.counters["max_gap_ms"] = maxGapMs;
    state.SetItemsProcessed(state.iterations() * kLinks);
}
BENCHMARK(BM_PasteShareLinks)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
