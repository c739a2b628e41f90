// A Clash profile of 5,000 proxies in the mix providers send, read as a refresh does; reported as
// proxies per second.
#include "app/core/parsers/clash_parser.h"

#include <benchmark/benchmark.h>

#include <QString>

namespace {

// Builds the profile text: a short header, `count` entries in one proxies list, then a group and a
// rule. The templates mix block and flow style, quoted and plain values and nested maps, so one
// parse meets each form.
QString clashProfile(int count) {
    QString text = QStringLiteral("mixed-port: 7890\nmode: rule\nproxies:\n");
    const QString templates[] = {
        QStringLiteral("  - name: \"\U0001F1E9\U0001F1EA Frankfurt %1\"\n    type: socks5\n"
                       "    server: de%1.example.com\n    port: 1080\n    username: user%1\n"
                       "    password: \"secret-%1\"\n"),
        QStringLiteral(
            "  - {name: Office %1, type: http, server: office%1.example.com, port: 3128}\n"),
        QStringLiteral("  - name: Amsterdam %1\n    type: ss\n    server: nl%1.example.com\n"
                       "    port: 8388\n    cipher: aes-256-gcm\n    password: \"pw%1\"\n"
                       "    udp: true\n"),
        QStringLiteral(
            "  - name: Tokyo %1\n    type: vmess\n    server: jp%1.example.com\n"
            "    port: 443\n    uuid: a3482e88-686a-4a58-8126-99c9df64b7bf\n"
            "    alterId: 0\n    cipher: auto\n    tls: true\n    network: ws\n"
            "    ws-opts:\n      path: /ws\n      headers:\n        Host: cdn.example.com\n"),
    };
    for (int i = 0; i < count; ++i) {
        // Takes the four templates in turn, and arg() replaces every %1 in the chosen one with i:
        // for i = 6, 6 % 4 = 2 picks the Amsterdam entry, with server nl6.example.com and password
        // pw6.
        text += templates[i % std::size(templates)].arg(i);
    }
    text += QStringLiteral(
        "proxy-groups:\n  - {name: Proxy, type: select, proxies: [DIRECT]}\n"
        "rules:\n  - MATCH,Proxy\n");
    return text;
}

void BM_ParseClashProfile(benchmark::State& state) {
    const int proxies = static_cast<int>(state.range(0));
    // Built before the loop, so the timing covers parsing and freeing the result, not making the
    // text.
    const QString text = clashProfile(proxies);
    for (auto _ : state) {
        benchmark::DoNotOptimize(orvane::ClashParser::parse(text));
    }
    // Counts proxies rather than parses: 10 iterations over 5000 proxies give 50,000 items.
    state.SetItemsProcessed(state.iterations() * proxies);
}
BENCHMARK(BM_ParseClashProfile)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
