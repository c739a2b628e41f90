#pragma once

// Latency of servers without connecting. The runner starts a second, short-lived core (the
// latency core) with a configuration whose local HTTP inbounds lead to the servers under test;
// one GET through each inbound is timed. A runner that can measure by itself is asked instead
// through `measureDelay`; whether it can is learnt once and remembered.

#include "app/core/async/scheduler.h"
#include "app/core/utils/errors.h"
#include "app/domain/entities/app_settings.h"
#include "app/domain/entities/server_profile.h"
#include "channel/method_channel.h"

#include <qcoro/qcorotask.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <vector>

namespace orvane {

class ProxiedGetClient;

// The runner would not start the latency core because a tunnel is running.
class LatencyTestVpnActiveException : public AppError {
  public:
    LatencyTestVpnActiveException()
        : AppError("Latency test is not available while the VPN is connected") {}
};

// The runner does not measure by itself; measure through the latency core instead.
class NativeMeasureUnsupported : public AppError {
  public:
    NativeMeasureUnsupported() : AppError("The runner does not measure latency") {}
};

// Server id → whole milliseconds, or none when the server gave no usable answer.
using LatencyResults = std::map<QString, std::optional<qint64>>;
// Called once per server as soon as its result is known.
using LatencyCallback = std::function<void(const QString& serverId, std::optional<qint64> ms)>;

class XrayLatencyTester {
  public:
    static constexpr int kPortBase = 28000;
    static constexpr int kBasePortSpan = 500;
    static constexpr int kSinglePortSpan = 2000;
    // Redraws of a port range that something already listens on, before the last draw is used
    // as it is.
    static constexpr int kPortDrawAttempts = 32;
    static constexpr std::chrono::milliseconds kPortWait{4000};
    static constexpr std::chrono::milliseconds kPortAttemptTimeout{300};
    static constexpr std::chrono::milliseconds kPortAttemptPause{100};
    static constexpr std::chrono::milliseconds kBatchProbeTimeout{8000};
    static constexpr std::chrono::milliseconds kSingleProbeTimeout{9500};
    static constexpr std::chrono::milliseconds kAfterStopPause{120};
    static constexpr std::size_t kNativeBatchSize = 16;

    // The application keeps one tester per process; what it learns about the runner lasts that
    // long.
    XrayLatencyTester(MethodChannel& channel, Scheduler& scheduler);

    // All servers at once on one latency core. Runner errors give none for every server; a
    // refusal because a tunnel is active throws LatencyTestVpnActiveException. Either way the
    // latency core is told to stop before this returns.
    QCoro::Task<LatencyResults> measureServers(std::vector<ServerProfile> servers,
                                               AppSettings settings, LatencyCallback onResult = {});

    // One server, behind its bridge when bridging is on.
    QCoro::Task<std::optional<qint64>> measureServer(ServerProfile server, AppSettings settings,
                                                     std::optional<ServerProfile> bridge = {});

    // Through the runner's own measurement. Throws NativeMeasureUnsupported when the runner does
    // not measure (from then on without asking it again). The result holds only the servers
    // that were measured.
    QCoro::Task<LatencyResults> measureServersNative(std::vector<ServerProfile> servers,
                                                     AppSettings settings,
                                                     LatencyCallback onResult = {});

    // None while undecided.
    [[nodiscard]] std::optional<bool> nativeMeasureSupported() const {
        return nativeMeasureSupported_;
    }

    // The settings' test URL; blank and the former default give the current default.
    static QString probeUrl(const AppSettings& settings);
    // The time to the response head of one GET through the HTTP proxy on 127.0.0.1:`port`, when
    // the answer is a success or a redirect. While the port refuses, the GET is tried again until
    // `retryRefusedUntil` (by default never). Never fails.
    static QCoro::Task<std::optional<qint64>> probeOnce(QString url, quint16 port,
                                                        std::chrono::milliseconds limit,
                                                        ProxiedGetClient* client = nullptr,
                                                        QDeadlineTimer retryRefusedUntil = {});
    // Whether 127.0.0.1:`port` accepts a connection within kPortWait.
    QCoro::Task<bool> waitForPort(quint16 port);

    // The first of `count` consecutive ports that are all free on 127.0.0.1 when drawn.
    int nextBasePort(int count);
    int nextPort();

  private:
    int drawFreeRange(int span, int count);
    // Starts the latency core and waits for its first inbound port, at most kPortWait from
    // `since`. False when the runner did not start it or the port stayed closed; throws
    // LatencyTestVpnActiveException when a tunnel runs.
    QCoro::Task<bool> startLatencyCore(QString config, quint16 firstPort,
                                       const QElapsedTimer& since);
    // Tries to connect until `since` shows kPortWait.
    QCoro::Task<bool> waitForPortWithin(quint16 port, const QElapsedTimer& since);
    QCoro::Task<> stopLatencyCore();
    QCoro::Task<> measureOneNative(ServerProfile server, QString url, LatencyResults* results,
                                   LatencyCallback onResult);

    MethodChannel& channel_;
    Scheduler& scheduler_;
    std::mt19937 rng_;
    std::optional<bool> nativeMeasureSupported_;
};

}  // namespace orvane
