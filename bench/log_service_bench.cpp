// How fast the log takes entries and masks text. No listener is subscribed, so nothing is queued
// for delivery and the loop below measures the append path alone.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QString>

#include "app/core/log/log_service.h"

namespace {

using orvane::appLog;

QString configJson() {
    // A client configuration of about 2 KB with the secrets the log must hide.
    QString json = QStringLiteral("{\"log\":{\"loglevel\":\"warning\"},\"outbounds\":[");
    for (int i = 0; i < 6; ++i) {
        json += QStringLiteral(
                    "{\"tag\":\"proxy-%1\",\"protocol\":\"vless\",\"settings\":{\"vnext\":[{"
                    "\"address\":\"node%1.example.net\",\"port\":443,\"users\":[{\"id\":"
                    "\"6f1c2d3e-4b5a-6978-8a9b-0c1d2e3f4a5b\",\"encryption\":\"none\","
                    "\"password\":\"hunter-%1\"}]}]},\"streamSettings\":{\"security\":"
                    "\"reality\",\"realitySettings\":{\"publicKey\":\"Zm9vYmFyYmF6cXV4\","
                    "\"shortId\":\"a1b2\"}}},")
                    .arg(i);
    }
    json += QStringLiteral("{\"tag\":\"direct\",\"protocol\":\"freedom\"}]}");
    return json;
}

void logMessages(benchmark::State& state, const QString& message) {
    const QString tag = QStringLiteral("VPN");
    for (auto _ : state) {
        appLog().i(tag, message);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * message.size() * qsizetype(sizeof(QChar)));
    appLog().clear();
}

void BM_LogPlainLine(benchmark::State& state) {
    logMessages(state,
                QStringLiteral("Tunnel up: 12 ms to the server, routing 3 rules, DNS 1.1.1.1"));
}
BENCHMARK(BM_LogPlainLine);

void BM_LogLineWithShareLink(benchmark::State& state) {
    logMessages(state, QStringLiteral("Connecting to vless://6f1c2d3e-4b5a-6978-8a9b-0c1d2e3f4a5b@"
                                      "node1.example.net:443?security=reality&sni=a.example.com"
                                      "&fp=chrome#Frankfurt now"));
}
BENCHMARK(BM_LogLineWithShareLink);

void BM_LogJsonConfig(benchmark::State& state) {
    const QString json = configJson();
    state.counters["chars"] = static_cast<double>(json.size());
    logMessages(state, json);
}
BENCHMARK(BM_LogJsonConfig);

void BM_ScrubSecrets64K(benchmark::State& state) {
    // Mixed log text: mostly plain lines with links, JSON secrets and proxy URLs sprinkled in.
    QString text;
    int line = 0;
    while (text.size() < 64 * 1024) {
        switch (line % 8) {
            case 0:
                text += QStringLiteral("[Info] vless://id%1@host:443?x=y#n accepted\n").arg(line);
                break;
            case 3:
                text +=
                    QStringLiteral("{\"id\": \"%1\", \"port\": 443, \"token\":\"t\"}\n").arg(line);
                break;
            case 5:
                text += QStringLiteral("proxy http://user:pw%1@10.0.0.1:8080/ ok\n").arg(line);
                break;
            default:
                text += QStringLiteral("2024/01/01 12:00:%1 tcp:1.2.3.4:443 accepted [direct]\n")
                            .arg(line % 60);
        }
        ++line;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(orvane::scrubSecrets(text));
    }
    state.SetBytesProcessed(state.iterations() * text.size() * qsizetype(sizeof(QChar)));
}
BENCHMARK(BM_ScrubSecrets64K);

}  // namespace
