// The store at the size of a large server list: 10,000 entries of about 1.5 KB each (a server
// record whose remark holds a long share link), plain and encrypted. Opening reads and decodes the
// whole file, and is set against its floor (reading, checking and decrypting every frame and
// nothing more); listing the servers is set against opening; a batch is one append; compaction
// copies the live frames and flushes them to disk.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/core/storage/kv_store.h"
#include "app/data/datasources/stored_records.h"
#include "app/domain/entities/server_profile.h"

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

std::uint32_t readU32(const char* p) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        v |= std::uint32_t(static_cast<std::uint8_t>(p[i])) << (8 * i);
    }
    return v;
}

// The least any open must do: read the file, check every frame's checksum and decrypt every
// value, with one cipher context for the whole file. Nothing is decoded or kept.
std::size_t openFloor(const BenchStore& bench, const StoreCipher* cipher) {
    QFile file(KvStore::storeFilePath(bench.options.folder, bench.options.name));
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray bytes = file.readAll();
    std::unique_ptr<StoreCipherContext> context;
    if (cipher) {
        context = std::make_unique<StoreCipherContext>(*cipher);
    }
    const std::uint32_t seed = cipher ? cipher->keyChecksum() : 0;
    QByteArray plain;
    std::size_t frames = 0;
    for (qsizetype pos = 0; pos + 4 <= bytes.size();) {
        const char* frame = bytes.constData() + pos;
        const std::uint32_t length = readU32(frame);
        if (length < 10 || length > bytes.size() - pos ||
            crc32Seeded(seed, QByteArrayView(frame, length - 4)) != readU32(frame + length - 4)) {
            break;
        }
        const qsizetype valueStart = 6 + static_cast<std::uint8_t>(frame[5]);
        if (context) {
            context->decrypt(QByteArrayView(frame + valueStart, length - 4 - valueStart), plain);
            benchmark::DoNotOptimize(plain.constData());
        }
        ++frames;
        pos += length;
    }
    return frames;
}

// Seconds per call of `work`, from enough calls to fill a quarter of a second.
template <typename Work>
double secondsPerCall(Work&& work) {
    using Clock = std::chrono::steady_clock;
    int calls = 0;
    const auto start = Clock::now();
    Clock::duration spent{};
    while (calls < 3 || spent < std::chrono::milliseconds(250)) {
        work();
        ++calls;
        spent = Clock::now() - start;
    }
    return std::chrono::duration<double>(spent).count() / calls;
}

// Seconds the open took; closing (freeing every entry) is not part of it.
double openOnce(const BenchStore& bench) {
    const auto start = std::chrono::steady_clock::now();
    auto store = bench.open();
    benchmark::DoNotOptimize(store->size());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    store->close();
    return seconds;
}

// The mean of enough opens to fill a quarter of a second.
double openSeconds(const BenchStore& bench) {
    double spent = 0;
    int calls = 0;
    while (calls < 3 || spent < 0.25) {
        spent += openOnce(bench);
        ++calls;
    }
    return spent / calls;
}

void BM_OpenFloor(benchmark::State& state, bool encrypted) {
    BenchStore bench(encrypted);
    {
        auto store = bench.open();
        store->putAll(serverEntries(kEntries, 0));
        store->close();
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(openFloor(bench, bench.options.cipher.get()));
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
    state.SetBytesProcessed(state.iterations() * bench.fileSize());
}
BENCHMARK_CAPTURE(BM_OpenFloor, plain, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenFloor, encrypted, true)->Unit(benchmark::kMillisecond);

// over_floor: the open against the floor above, both timed here, one after the other.
void BM_OpenStore(benchmark::State& state, bool encrypted) {
    BenchStore bench(encrypted);
    {
        auto store = bench.open();
        store->putAll(serverEntries(kEntries, 0));
        store->close();
    }
    for (auto _ : state) {
        state.SetIterationTime(openOnce(bench));
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
    state.SetBytesProcessed(state.iterations() * bench.fileSize());
    state.counters["file_MB"] = static_cast<double>(bench.fileSize()) / 1e6;
    const double floor = secondsPerCall(
        [&] { benchmark::DoNotOptimize(openFloor(bench, bench.options.cipher.get())); });
    state.counters["over_floor"] = openSeconds(bench) / floor;
}
BENCHMARK_CAPTURE(BM_OpenStore, plain, false)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenStore, encrypted, true)->UseManualTime()->Unit(benchmark::kMillisecond);

// Listing the servers as the servers' data source does, from a store that is open: every entry
// read in place into a ServerProfile, in parts side by side. over_open: the listing against opening
// the same store, both timed here.
void BM_ListServers(benchmark::State& state) {
    BenchStore bench(true);
    {
        auto store = bench.open();
        store->putAll(serverEntries(kEntries, 0));
        store->close();
    }
    auto list = [](const KvStore& store) {
        return readStoredRecords<ServerProfile>(store, [](const StoreKey&, const Json& value) {
            return ServerProfile::fromMap(value);
        });
    };
    auto store = bench.open();
    for (auto _ : state) {
        benchmark::DoNotOptimize(list(*store).size());
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
    const double listing = secondsPerCall([&] { benchmark::DoNotOptimize(list(*store).size()); });
    store->close();
    state.counters["over_open"] = listing / openSeconds(bench);
}
BENCHMARK(BM_ListServers)->Unit(benchmark::kMillisecond);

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
