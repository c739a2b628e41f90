// Quick successive changes of the settings, as a slider or a typing field makes them: every
// setter call writes the whole settings map (35 keys) as one frame, so the file grows by a frame a
// call until the store compacts it. Reported: the time a call takes, the settings file's size at
// the end, and how many compactions ran.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <memory>

#include "app/core/platform/protected_store.h"
#include "app/core/storage/kv_store.h"
#include "app/presentation/providers/settings/app_settings_notifier.h"

namespace {

using namespace orvane;

constexpr int kCalls = 10000;

struct Outcome {
    int compactions = 0;
};

// Three setters in turn, so the announced value always changes.
QCoro::Task<Outcome> rapidChanges(AppSettingsNotifier* settings, KvStore* store) {
    Outcome outcome;
    for (int i = 0; i < kCalls; ++i) {
        const std::size_t deadBefore = store->deadEntries();
        switch (i % 3) {
            case 0:
                co_await settings->updateSocksPort(10000 + i);
                break;
            case 1:
                co_await settings->updateAllowLan(i % 2 == 0);
                break;
            default:
                co_await settings->togglePresetId(QStringLiteral("preset-%1").arg(i % 7));
                break;
        }
        // A write adds one dead frame; only a compaction takes them away.
        if (store->deadEntries() <= deadBefore && deadBefore > 0) {
            ++outcome.compactions;
        }
    }
    co_return outcome;
}

void BM_RapidSetterCalls(benchmark::State& state) {
    qint64 fileBytes = 0;
    int compactions = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto store = KvStore::open({QStringLiteral("settings"), dir.path(), nullptr});
        FileProtectedStore protectedStore(dir.filePath(QStringLiteral("protected_store.json")));
        auto settings = std::make_unique<AppSettingsNotifier>(store, protectedStore);
        QCoro::waitFor(settings->loaded());
        state.ResumeTiming();

        const Outcome outcome = QCoro::waitFor(rapidChanges(settings.get(), store.get()));

        state.PauseTiming();
        compactions = outcome.compactions;
        fileBytes = QFileInfo(store->path()).size();
        settings.reset();
        store->close();
        state.ResumeTiming();
    }
    state.counters["per_call"] = benchmark::Counter(
        static_cast<double>(kCalls),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["file_bytes"] = static_cast<double>(fileBytes);
    state.counters["compactions"] = compactions;
}
BENCHMARK(BM_RapidSetterCalls)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
