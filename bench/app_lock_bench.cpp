// Checking a PIN on the event loop while the lock screen would be drawing: verifyPin runs on the
// real loop beside a 1 ms probe timer. Reported per check: the total time, and the largest gap
// between two probe ticks (how long the loop was held at most). For comparison, the same
// derivation in one piece through OpenSSL, which holds the loop for all of it.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <QElapsedTimer>
#include <QObject>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

#include "app/core/async/scheduler.h"
#include "app/core/security/app_lock_service.h"
#include "app/core/storage/kv_store.h"
#include "tests/fakes/fake_local_auth.h"
#include "tests/fakes/fake_protected_store.h"
#include "tests/support/await_task.h"

namespace {

using namespace orvane;

void BM_VerifyPinBesideOneMillisecondProbe(benchmark::State& state) {
    QTemporaryDir dir;
    auto settings = KvStore::open({QStringLiteral("settings"), dir.path(), nullptr});
    test::FakeProtectedStore protectedStore;
    test::FakeLocalAuth localAuth;
    QtScheduler clock;
    AppLockService service(settings, protectedStore, localAuth, clock);
    test::awaitTask(service.setPin(QStringLiteral("482915")));

    double worstGapMs = 0;
    double totalMs = 0;
    std::int64_t checks = 0;
    for (auto _ : state) {
        QElapsedTimer elapsed;
        qint64 lastTickNs = 0;
        qint64 largestGapNs = 0;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(1);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = elapsed.nsecsElapsed();
            largestGapNs = std::max(largestGapNs, now - lastTickNs);
            lastTickNs = now;
        });
        elapsed.start();
        probe.start();
        const bool accepted = test::awaitTask(service.verifyPin(QStringLiteral("482915")));
        const qint64 endNs = elapsed.nsecsElapsed();
        probe.stop();
        // The stretch after the last tick held the loop too.
        largestGapNs = std::max(largestGapNs, endNs - lastTickNs);
        if (!accepted) {
            state.SkipWithError("the PIN was not accepted");
            break;
        }
        worstGapMs = std::max(worstGapMs, static_cast<double>(largestGapNs) / 1e6);
        totalMs += static_cast<double>(endNs) / 1e6;
        ++checks;
    }
    state.counters["max_gap_ms"] = worstGapMs;
    state.counters["total_ms"] = checks > 0 ? totalMs / static_cast<double>(checks) : 0;
    settings->close();
}
BENCHMARK(BM_VerifyPinBesideOneMillisecondProbe)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenSslPbkdf2InOnePiece(benchmark::State& state) {
    const QByteArray salt(16, '\x5a');
    unsigned char key[32];
    for (auto _ : state) {
        PKCS5_PBKDF2_HMAC("482915", 6, reinterpret_cast<const unsigned char*>(salt.constData()),
                          static_cast<int>(salt.size()), kPinKeyIterations, EVP_sha256(),
                          sizeof key, key);
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(BM_OpenSslPbkdf2InOnePiece)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
