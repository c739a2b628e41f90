// A connection configuration built with a merged routing preset of thousands of entries per
// list, as users who import large community rule sets have; reported as configurations per
// second and rule entries per second.
#include "app/core/xray/xray_config_builder.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>

#include <vector>

namespace {

using orvane::AppSettings;
using orvane::RoutingPreset;
using orvane::ServerProfile;

// Each index replaces the marker %1, so "site%1.direct.test" with a count of 3 gives site0, site1
// and site2, all distinct; a count of 0 gives an empty list. A pattern must not put a digit right
// after %1, because Qt would read both digits as the marker's number.
QStringList entries(const QString& pattern, int count) {
    QStringList list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        list << pattern.arg(i);
    }
    return list;
}

// Fills the direct, proxy and block lists with perList generated entries each, so the input grows
// in step with the benchmark argument. The few category entries added by hand do not scale with
// it.
RoutingPreset largePreset(int perList) {
    RoutingPreset::Fields f;
    f.globalProxy = false;
    f.directDomains = entries(QStringLiteral("site%1.direct.test"), perList);
    // Known categories go through the category lookup on every build.
    f.directDomains << QStringLiteral("geosite:google@cn") << QStringLiteral("geosite:category-ru");
    f.directDomainSuffixes = entries(QStringLiteral("suffix%1.test"), perList);
    f.directDomainKeywords = entries(QStringLiteral("kw%1"), perList);
    // The "full:" prefix is part of the entry text, so this list holds prefixed rules beside the
    // plain names of the others.
    f.proxyDomains = entries(QStringLiteral("full:proxy%1.test"), perList);
    f.proxyDomainSuffixes = entries(QStringLiteral("p%1.test"), perList);
    f.blockDomains = entries(QStringLiteral("ads%1.test"), perList);
    f.directIps = entries(QStringLiteral("10.%1.0.0/16"), perList);
    f.directIps << QStringLiteral("geoip:ru") << QStringLiteral("geoip:!cn");
    f.proxyIps = entries(QStringLiteral("198.51.%1.0/24"), perList);
    f.directPorts = entries(QStringLiteral("%1"), perList);
    return RoutingPreset(std::move(f));
}

// The preset, settings and server are made once before the loop, so the measured time covers
// building the configuration and not generating the entries.
void BM_BuildWithLargePreset(benchmark::State& state) {
    const int perList = static_cast<int>(state.range(0));
    const RoutingPreset preset = largePreset(perList);
    const AppSettings settings(AppSettings::Fields{.usePreset = true, .enableMux = true});
    const ServerProfile server(ServerProfile::Fields{
        .protocol = QStringLiteral("vless"),
        .address = QStringLiteral("198.51.100.10"),
        .port = 443,
        .remark = QStringLiteral("vless://11111111-2222-3333-4444-555555555555@198.51.100.10:443?"
                                 "security=tls&type=ws&sni=ws.example.com&path=%2Fws")});
    for (auto _ : state) {
        QString config =
            orvane::XrayConfigBuilder::buildXrayConfig(server, std::nullopt, preset, settings);
        // Keeps the result observable, so the compiler cannot drop the build as unused work.
        benchmark::DoNotOptimize(config);
    }
    // One item is one whole configuration, whatever the size of its lists.
    state.SetItemsProcessed(state.iterations());
    state.counters["entries/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * perList * 10, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BuildWithLargePreset)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

// The latency core's configuration for a whole subscription at once: an inbound, an outbound and
// a rule per server.
void BM_BuildMultiLatencyConfig(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::vector<ServerProfile> servers;
    servers.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // The last octet cycles through 1 to 250: server 249 gets .250 and server 250 gets .1
        // again, so addresses repeat while the "#s" suffix stays distinct. In the remark, arg
        // replaces the lowest-numbered marker, which is %1, and so leaves the "%2" of the escaped
        // path alone.
        servers.emplace_back(ServerProfile::Fields{
            .protocol = QStringLiteral("vless"),
            .address = QStringLiteral("198.51.100.%1").arg(i % 250 + 1),
            .port = 443,
            .remark =
                QStringLiteral("vless://11111111-2222-3333-4444-555555555555@198.51.100.10:443?"
                               "security=tls&type=ws&sni=ws.example.com&path=%2Fws#s%1")
                    .arg(i)});
    }
    const AppSettings settings;
    for (auto _ : state) {
        QString config =
            orvane::XrayConfigBuilder::buildMultiLatencyTestConfig(servers, 28000, settings);
        benchmark::DoNotOptimize(config);
    }
    // An item here is a server, not a configuration: with an argument of 2000, each iteration
    // counts 2000 items.
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_BuildMultiLatencyConfig)->Arg(2000)->Unit(benchmark::kMillisecond);
