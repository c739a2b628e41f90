// A subscription body of 20,000 share links in the mix providers send, parsed line by line as a
// refresh does; reported as links per second.
#include "app/core/parsers/share_link_parser.h"

#include <benchmark/benchmark.h>

#include <QString>

namespace {

QString mixedBody(int count) {
    const QString templates[] = {
        QStringLiteral("vless://0b6ea4b5-1a2c-4f2e-9d8e-3c2f1a0b9c8d@node%1.example.com:443?"
                       "encryption=none&security=reality&sni=www.example.org&fp=chrome&"
                       "pbk=SbVKOEMjK0sIlbwg4akyBg5mL5KZwwB-ed4eEE7YnRc&sid=6ba85179&type=tcp&"
                       "flow=xtls-rprx-vision#%F0%9F%87%A9%F0%9F%87%AA%20Frankfurt%20%1"),
        QStringLiteral("vmess://eyJ2IjoiMiIsInBzIjoi8J+Hs/Cfh7EgQW1zdGVyZGFtIiwiYWRkIjoibmwuZXhh"
                       "bXBsZS5jb20iLCJwb3J0IjoiNDQzIiwiaWQiOiJhMzQ4MmU4OC02ODZhLTRhNTgtODEyNi05"
                       "OWM5ZGY2NGI3YmYiLCJhaWQiOiIwIiwibmV0Ijoid3MiLCJ0eXBlIjoibm9uZSIsImhvc3Qi"
                       "OiJubC5leGFtcGxlLmNvbSIsInBhdGgiOiIvdiIsInRscyI6InRscyJ9"),
        QStringLiteral("trojan://secret%1@[2001:db8::%1]:8443?security=tls&type=ws&path=%2Fws&"
                       "host=cdn.example.com#Trojan+%1"),
        QStringLiteral("ss://YWVzLTI1Ni1nY206cGFzcw@ss%1.example.com:8388#%D0%9C%D0%BE%D1%81%D0%"
                       "BA%D0%B2%D0%B0%20%1"),
        QStringLiteral("hy2://auth%1@hy.example.org:%1?sni=hy.example.org&obfs=salamander#HY2"),
        QStringLiteral("socks5://user:p%3Ass@10.0.%1.1:1080#Office %1"),
        QStringLiteral("# a comment line the parser skips %1"),
    };
    QString body;
    for (int i = 0; i < count; ++i) {
        body += templates[i % std::size(templates)].arg(i % 250 + 1);
        body += QStringLiteral("\r\n");
    }
    return body;
}

void BM_ParseMixedBody(benchmark::State& state) {
    const int links = static_cast<int>(state.range(0));
    const QString body = mixedBody(links);
    for (auto _ : state) {
        benchmark::DoNotOptimize(orvane::ShareLinkParser::parseLines(body));
    }
    state.SetItemsProcessed(state.iterations() * links);
}
BENCHMARK(BM_ParseMixedBody)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
