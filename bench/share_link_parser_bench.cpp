// A subscription body of 20,000 lines of share links in the mix providers send, every link
// distinct and a comment line among them now and then, parsed line by line as a refresh does;
// reported as lines per second.
#include "app/core/parsers/share_link_parser.h"
#include "bench/share_link_body.h"

#include <benchmark/benchmark.h>

#include <QString>

namespace {

void BM_ParseMixedBody(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    const QString body = orvane::bench::shareLinkBody(lines, true);
    for (auto _ : state) {
        benchmark::DoNotOptimize(orvane::ShareLinkParser::parseLines(body));
    }
    state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_ParseMixedBody)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
