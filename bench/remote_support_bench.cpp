// A specialist's get_logs over a full log (2,000 entries): the lines themselves, and the lines
// with the JSON body that goes to the service. Both run on the event loop between two polls, so
// they must stay far below the 4 s poll interval.
#include <benchmark/benchmark.h>

#include <QString>

#include "app/core/log/log_service.h"
#include "app/core/services/remote_support_session.h"
#include "app/core/utils/json.h"
#include "app/core/utils/utf8.h"

namespace {

using namespace orvane;

// Builds the same entries on every run, 700 ms apart, so a log of 2,000 spans about 23 minutes.
// Every seventh entry is a warning, starting with the first. The numbers in the text vary, 12 to
// 101 ms and node0 to node39, and a pair of them comes back after 360 entries.
std::vector<LogEntryPtr> fullLog() {
    std::vector<LogEntryPtr> entries;
    // The system clock may tick finer than a microsecond, and chrono converts to a coarser unit
    // only through an explicit cast.
    const LogTime start = std::chrono::time_point_cast<std::chrono::microseconds>(
        std::chrono::system_clock::from_time_t(1767225600));
    for (std::size_t i = 0; i < LogService::kMaxEntries; ++i) {
        entries.push_back(std::make_shared<const LogEntry>(
            LogEntry{start + std::chrono::milliseconds(i * 700),
                     i % 7 == 0 ? LogLevel::warning : LogLevel::info, QStringLiteral("VPN"),
                     QStringLiteral("Tunnel up: %1 ms to node%2.example.net:443, routing 3 "
                                    "rules, DNS 1.1.1.1, traffic 1.2 MB up and 14.8 MB down")
                         .arg(12 + i % 90)
                         .arg(i % 40)}));
    }
    return entries;
}

void BM_SupportLogLines(benchmark::State& state) {
    const std::vector<LogEntryPtr> entries = fullLog();
    for (auto _ : state) {
        benchmark::DoNotOptimize(supportLogLines(entries, state.range(0)));
    }
    // A request cannot yield more lines than the log has entries, hence the cap. The 2000 is
    // written out and has to follow LogService::kMaxEntries.
    state.SetItemsProcessed(state.iterations() * std::min<int64_t>(state.range(0), 2000));
}
BENCHMARK(BM_SupportLogLines)->Arg(500)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_SupportLogResultJson(benchmark::State& state) {
    const std::vector<LogEntryPtr> entries = fullLog();
    std::size_t bytes = 0;
    for (auto _ : state) {
        // Made anew each round, because the array is moved into the body below.
        Json lines = Json::array();
        for (const QString& line : supportLogLines(entries, state.range(0))) {
            lines.push_back(encodeUtf8String(line));
        }
        Json body = Json::object();
        body["commandId"] = 1;
        body["status"] = "done";
        body["result"] = Json{{"lines", std::move(lines)}};
        const std::string text = toCompactJson(body);
        // Every round serialises the same entries, so the size kept from the last one holds for
        // all.
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bodyBytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations() * std::min<int64_t>(state.range(0), 2000));
}
BENCHMARK(BM_SupportLogResultJson)->Arg(500)->Arg(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
