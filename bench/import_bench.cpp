// Importing 20,000 pasted share links as the add-server screen does: every line read into a
// server, the servers written as one batch into the encrypted servers store. Measured against
// parsing a JSON document of the same number of bytes with nlohmann in the same run; the goal is
// at most three times that.
#include "app/core/parsers/share_link_parser.h"
#include "app/core/storage/kv_store.h"
#include "app/core/storage/store_cipher.h"
#include "app/core/utils/utf8.h"
#include "app/data/datasources/local_server_datasource.h"
#include "bench/share_link_body.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QString>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace orvane;

constexpr int kLinks = 20000;

// A JSON document of about the same number of bytes: records like the ones the store keeps.
std::string jsonDocumentOfSize(std::size_t bytes) {
    std::string text = "[";
    for (int i = 0; text.size() < bytes; ++i) {
        if (i > 0) {
            text += ',';
        }
        text += R"({"id":"0b6ea4b5-1a2c-4f2e-9d8e-)" + std::to_string(100000000000 + i) +
                R"(","name":"Frankfurt )" + std::to_string(i) +
                R"(","protocol":"vless","address":"node)" + std::to_string(i) +
                R"(.example.com","port":443,"transport":"TCP · REALITY","remark":"vless://)"
                R"(0b6ea4b5@node.example.com:443?security=reality&sni=www.example.org&fp=chrome",)"
                R"("sortIndex":)" +
                std::to_string(i) + "}";
    }
    return text + "]";
}

struct Phases {
    double parse = 0;
    double records = 0;
    double write = 0;
};

double secondsSince(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// The batch the servers data source writes for an import (its frames prepared first, as the data
// source prepares them off the event loop). Gives the number of servers.
qsizetype importInto(KvStore& store, const QString& body, Phases& phases) {
    QElapsedTimer timer;
    timer.start();
    const QList<ServerProfile> servers = ShareLinkParser::parseLines(body);
    phases.parse += secondsSince(timer);
    timer.restart();
    PreparedPuts batch = LocalServerDataSource::prepareAdded(
        store.cipher(), std::vector<ServerProfile>(servers.begin(), servers.end()));
    phases.records += secondsSince(timer);
    timer.restart();
    store.commitReplace({}, std::move(batch));
    phases.write += secondsSince(timer);
    return servers.size();
}

void BM_ImportLinksAgainstJsonParse(benchmark::State& state) {
    const QString body = bench::shareLinkBody(kLinks);
    const std::string bodyBytes = encodeUtf8String(body);
    const std::string json = jsonDocumentOfSize(bodyBytes.size());
    const auto cipher = std::make_shared<StoreCipher>(QByteArray(32, '\x5a'));

    double importSeconds = 0;
    double jsonSeconds = 0;
    Phases phases;
    for (auto _ : state) {
        QTemporaryDir dir;
        const std::shared_ptr<KvStore> store =
            KvStore::open(KvStoreOptions{QStringLiteral("servers"), dir.path(), cipher});

        QElapsedTimer timer;
        timer.start();
        const qsizetype servers = importInto(*store, body, phases);
        const double import = secondsSince(timer);
        store->close();
        if (servers != kLinks) {
            state.SkipWithError("a link of the body did not read");
            return;
        }

        timer.restart();
        benchmark::DoNotOptimize(nlohmann::json::parse(json));
        const double reference = secondsSince(timer);

        state.SetIterationTime(import);
        importSeconds += import;
        jsonSeconds += reference;
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["body_MB"] = static_cast<double>(bodyBytes.size()) / 1e6;
    state.counters["json_MB"] = static_cast<double>(json.size()) / 1e6;
    state.counters["import_ms"] = importSeconds / runs * 1e3;
    state.counters["json_parse_ms"] = jsonSeconds / runs * 1e3;
    state.counters["parse_ms"] = phases.parse / runs * 1e3;
    state.counters["records_ms"] = phases.records / runs * 1e3;
    state.counters["write_ms"] = phases.write / runs * 1e3;
    state.counters["import_over_json"] = importSeconds / jsonSeconds;
    state.SetItemsProcessed(state.iterations() * kLinks);
}
BENCHMARK(BM_ImportLinksAgainstJsonParse)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace
