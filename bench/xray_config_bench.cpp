// A connection configuration built with a merged routing preset of thousands of entries per
// list, as users who import large community rule sets have; reported as configurations per
// second and rule entries per second.
#include "app/core/xray/xray_config_builder.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>

namespace {

using orvane::AppSettings;
using orvane::RoutingPreset;
using orvane::ServerProfile;

QStringList entries(const QString& pattern, int count) {
    QStringList list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        list << pattern.arg(i);
    }
    return list;
}

RoutingPreset largePreset(int perList) {
    RoutingPreset::Fields f;
    f.globalProxy = false;
    f.directDomains = entries(QStringLiteral("site%1.direct.test"), perList);
    // Known categories go through the category lookup on every build.
    f.directDomains << QStringLiteral("geosite:google@cn") << QStringLiteral("geosite:category-ru");
    f.directDomainSuffixes = entries(QStringLiteral("suffix%1.test"), perList);
    f.directDomainKeywords = entries(QStringLiteral("kw%1"), perList);
    f.proxyDomains = entries(QStringLiteral("full:proxy%1.test"), perList);
    f.proxyDomainSuffixes = entries(QStringLiteral("p%1.test"), perList);
    f.blockDomains = entries(QStringLiteral("ads%1.test"), perList);
    f.directIps = entries(QStringLiteral("10.%1.0.0/16"), perList);
    f.directIps << QStringLiteral("geoip:ru") << QStringLiteral("geoip:!cn");
    f.proxyIps = entries(QStringLiteral("198.51.%1.0/24"), perList);
    f.directPorts = entries(QStringLiteral("%1"), perList);
    return RoutingPreset(std::move(f));
}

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
        benchmark::DoNotOptimize(config);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["entries/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * perList * 10, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BuildWithLargePreset)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
