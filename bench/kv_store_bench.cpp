// The store at the size of a large server list: 10,000 entries of about 1.5 KB each (a server
// record whose remark holds a long share link), plain and encrypted. Opening reads and decodes the
// whole file; a batch is one append; compaction copies the live frames and flushes them to disk.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/core/storage/kv_store.h"

namespace {

using namespace orvane;

constexpr int kEntries = 10000;
// Replaced before each compaction: dead frames just below the ratio that compacts on its own.
constexpr int kReplacedBeforeCompaction = 1400;

using Entries = std::vector<std::pair<StoreKey, Json>>;

std::string uuidFor(int i, int salt) {
    char text[37];
    std::snprintf(text, sizeof text, "%08x-%04x-4%03x-a%03x-%012x", i * 2654435761u, salt, i % 4096,
                  (i * 7) % 4096, i * 40503u + salt);
    return text;
}

// A stored server as the program keeps it; `salt` changes every text so replacements differ.
Json serverRecord(int i, int salt) {
    const std::string id = uuidFor(i, salt);
    const std::string host = "node" + std::to_string(i) + ".fra.example.net";
    std::string link = "vless://" + uuidFor(i + 1, salt) + "@" + host +
                       ":443?encryption=none&security=reality&sni=www.example.com&fp=chrome"
                       "&pbk=Zm9vYmFyYmF6cXV4Zm9vYmFyYmF6cXV4Zm9vYmFyYmF6cXU&sid=a1b2c3d4"
                       "&type=xhttp&path=%2Fapi%2Fv1%2Fstream&mode=auto&extra=";
    while (link.size() < 1150) {
        link += "%7B%22xmux%22%3A%7B%22maxConcurrency%22%3A%2216-32%22%7D%7D";
    }
    link += "#Frankfurt%20" + std::to_string(i);
    return {
        {"id", id},
        {"name", "Frankfurt " + std::to_string(i)},
        {"protocol", "vless"},
        {"address", host},
        {"port", 443},
        {"transport", "xhttp"},
        {"remark", std::move(link)},
        {"subscribeUrl", "https://sub.example.com/api/v1/client/subscribe?token=0123456789abcdef"},
        {"sortIndex", i}};
}

Entries serverEntries(int count, int salt) {
    Entries entries;
    entries.reserve(count);
    for (int i = 0; i < count; ++i) {
        entries.emplace_back(QString::fromStdString(uuidFor(i, 0)), serverRecord(i, salt));
    }
    return entries;
}

std::shared_ptr<const StoreCipher> cipherFor(bool encrypted) {
    return encrypted ? std::make_shared<StoreCipher>(QByteArray(32, '\x33')) : nullptr;
}

struct BenchStore {
    QTemporaryDir dir;
    KvStoreOptions options;

    explicit BenchStore(bool encrypted)
        : options{QStringLiteral("servers"), dir.path(), cipherFor(encrypted)} {}
    std::shared_ptr<KvStore> open() const { return KvStore::open(options); }
    qint64 fileSize() const {
        return QFileInfo(KvStore::storeFilePath(options.folder, options.name)).size();
    }
};

void BM_OpenStore(benchmark::State& state, bool encrypted) {
    BenchStore bench(encrypted);
    {
        auto store = bench.open();
        store->putAll(serverEntries(kEntries, 0));
        store->close();
    }
    for (auto _ : state) {
        auto store = bench.open();
        benchmark::DoNotOptimize(store->size());
        store->close();
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
    state.SetBytesProcessed(state.iterations() * bench.fileSize());
    state.counters["file_MB"] = static_cast<double>(bench.fileSize()) / 1e6;
}
BENCHMARK_CAPTURE(BM_OpenStore, plain, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenStore, encrypted, true)->Unit(benchmark::kMillisecond);

void BM_PutAllInOneBatch(benchmark::State& state, bool encrypted) {
    BenchStore bench(encrypted);
    auto store = bench.open();
    const Entries entries = serverEntries(kEntries, 0);
    for (auto _ : state) {
        state.PauseTiming();
        store->clear();
        Entries batch = entries;
        state.ResumeTiming();
        store->putAll(std::move(batch));
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
    store->close();
}
BENCHMARK_CAPTURE(BM_PutAllInOneBatch, plain, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PutAllInOneBatch, encrypted, true)->Unit(benchmark::kMillisecond);

void BM_PutOneAtATime(benchmark::State& state, bool encrypted) {
    BenchStore bench(encrypted);
    auto store = bench.open();
    const Entries entries = serverEntries(kEntries, 0);
    for (auto _ : state) {
        state.PauseTiming();
        store->clear();
        Entries batch = entries;
        state.ResumeTiming();
        for (auto& [key, value] : batch) {
            store->put(key, std::move(value));
        }
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
    store->close();
}
BENCHMARK_CAPTURE(BM_PutOneAtATime, plain, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PutOneAtATime, encrypted, true)->Unit(benchmark::kMillisecond);

// 10,000 live entries and 1,400 dead frames: the copy of about 15 MB and its flush to disk.
void BM_Compact(benchmark::State& state, bool encrypted) {
    BenchStore bench(encrypted);
    auto store = bench.open();
    store->putAll(serverEntries(kEntries, 0));
    Entries replacements = serverEntries(kReplacedBeforeCompaction, 1);
    for (auto _ : state) {
        state.PauseTiming();
        store->putAll(replacements);
        if (store->deadEntries() != kReplacedBeforeCompaction) {
            state.SkipWithError("the store compacted on its own");
            break;
        }
        state.ResumeTiming();
        store->compact();
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
    state.counters["file_MB"] = static_cast<double>(bench.fileSize()) / 1e6;
    store->close();
}
BENCHMARK_CAPTURE(BM_Compact, plain, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Compact, encrypted, true)->Unit(benchmark::kMillisecond);

}  // namespace
