/*
 * Times one HTTP GET per server, either through a core that the runner starts for the purpose or
 * by asking the runner for its own figure. The core path draws local ports, builds a configuration
 * for them, starts the core, waits for the first port, probes, and then tells the core to stop,
 * whether or not the run failed. The native path needs no ports and settles with its first request
 * whether the runner can measure. Concurrent lanes hold pointers into the waiting coroutine's
 * frame, so that coroutine joins them before it lets go of the results, the callback or the
 * clients.
 */
#include "app/core/tunnel/xray_latency_tester.h"

#include "app/core/async/in_parts.h"
#include "app/core/log/log_service.h"
#include "app/core/network/proxied_http_get.h"
#include "app/core/network/tcp_connect.h"
#include "app/core/platform/native_channel.h"
#include "app/core/subscription/off_loop.h"
#include "app/core/utils/text.h"
#include "app/core/xray/xray_config_builder.h"
#include "channel/vpn_channel_api.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <memory>

namespace orvane {

namespace {

const QString kLogTag = QStringLiteral("Latency");
// A batch's probes share one client per this many, and at most so many clients: each client has
// two threads (its own and its manager's), and on 16 cores 2,000 probes were done soonest with 16
// clients; more only made them wait for each other and for the core.
constexpr std::size_t kProbesPerClient = 64;
// The division by kProbesPerClient rounds down and is then clamped: 10 servers give 0 and so one
// client, 640 give ten, and 2,000 give 31, which is cut to this limit.
constexpr std::size_t kMaxClients = 16;
constexpr std::size_t kLanesPerTurn = 200;
constexpr std::size_t kPortsPerCheckPart = 256;

// Decides both whose body is read to its end and which answers yield a latency, so the two cannot
// drift apart. A redirect counts without being followed, as it already shows that the way through
// the server works; codes outside the list, such as 206, 303 or 404, give no latency.
bool countsAsAnswered(int status) {
    switch (status) {
        case 200:
        case 204:
        case 301:
        case 302:
        case 307:
        case 308:
            return true;
        default:
            return false;
    }
}

// Gives each server an entry up front, so a run that ends early still names every id. Servers with
// the same id share one entry.
LatencyResults allNull(const std::vector<ServerProfile>& servers) {
    LatencyResults results;
    for (const ServerProfile& server : servers) {
        results[server.id()] = std::nullopt;
    }
    return results;
}

// What a lane of concurrent work left behind for the one who waits for all lanes: an error
// there must not abandon the lanes still running.
struct LaneOutcome {
    // Null when the lane met no error.
    std::exception_ptr error;
};

// One server of a batch: the probe through its inbound. The core opens its inbounds in no
// particular order, so a probe whose inbound still refuses tries again until `portOpenBy`.
QCoro::Task<LaneOutcome> probeLane(QString serverId, QString url, quint16 port,
                                   QDeadlineTimer portOpenBy, ProxiedGetClient* client,
                                   LatencyResults* results, const LatencyCallback* onResult) {
    // Here the limit and the retry deadline are separate: the deadline governs how long a refusing
    // port is tried again, while the limit is handed on for the request itself.
    const QCoro::Task<std::optional<qint64>> probe = XrayLatencyTester::probeOnce(
        url, port, XrayLatencyTester::kBatchProbeTimeout, client, portOpenBy);
    const std::optional<qint64> latency = co_await probe;
    LaneOutcome outcome;
    (*results)[serverId] = latency;
    // The latency is stored before the callback runs, so a callback that throws loses neither this
    // result nor the other lanes; its error travels in the outcome. The map has no lock, so lanes
    // must resume on one thread.
    try {
        if (*onResult) {
            (*onResult)(serverId, latency);
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

// Turns an exception from the work into a value, so that joinLanes can go on waiting for the lanes
// beside it.
QCoro::Task<LaneOutcome> guardedLane(QCoro::Task<> work) {
    LaneOutcome outcome;
    try {
        co_await work;
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

// Waits for every lane, then passes on the first error any of them met.
QCoro::Task<> joinLanes(std::vector<QCoro::Task<LaneOutcome>> lanes) {
    // First means first in the order of the vector, not in time: if lane 5 fails early and lane 2
    // late, lane 2's error is passed on. Throwing inside the loop would leave later lanes running
    // with pointers to a map that the caller is about to destroy.
    std::exception_ptr first;
    for (const QCoro::Task<LaneOutcome>& lane : lanes) {
        const LaneOutcome outcome = co_await lane;
        if (outcome.error && !first) {
            first = outcome.error;
        }
    }
    if (first) {
        std::rethrow_exception(first);
    }
}

// The runner explains a refusal in words, so a non-empty text means that the core did not start;
// an empty text or another type of value counts as started.
bool isTextAnswer(const ChannelValue& answer) {
    const std::string* text = answer.asText();
    return text != nullptr && !text->empty();
}

// Whether every port of [first, end) can be bound on loopback now.
bool portsBind(int first, int end) {
    QTcpSocket socket;
    // Without this an application-wide proxy could take over the bind, and the check would say
    // nothing about the local port.
    socket.setProxy(QNetworkProxy::NoProxy);
    for (int port = first; port < end; ++port) {
        const bool bound =
            socket.bind(QHostAddress::LocalHost, static_cast<quint16>(port),
                        QAbstractSocket::DontShareAddress | QAbstractSocket::ReuseAddressHint);
        // Releases the port at once and returns the socket to its unconnected state, which the
        // next bind in the loop needs.
        socket.abort();
        if (!bound) {
            return false;
        }
    }
    return true;
}

// Whether every port of the range can be bound on loopback now, i.e. nothing listens there that
// would keep the latency core from opening its inbound. Binding, without listening, is all the
// check needs; thousands of ports are checked in parts side by side.
bool rangeIsFree(int first, int count) {
    // Must come before the ports are narrowed to 16 bits, where 65536 would wrap to 0 and a
    // different port would be checked.
    if (first + count - 1 > 65535) {
        return false;
    }
    const auto total = static_cast<std::size_t>(count);
    const std::size_t parts = partsFor(total, kPortsPerCheckPart);
    // One char per part rather than std::vector<bool>, whose packed bits would make neighbouring
    // parts write to the same byte at the same time.
    std::vector<char> bindable(parts, 0);
    runInParts(parts, [&](std::size_t index) {
        const auto [from, to] = partRange(total, parts, index);
        bindable[index] =
            portsBind(first + static_cast<int>(from), first + static_cast<int>(to)) ? 1 : 0;
    });
    return std::all_of(bindable.begin(), bindable.end(), [](char part) { return part != 0; });
}

}  // namespace

XrayLatencyTester::XrayLatencyTester(MethodChannel& channel, Scheduler& scheduler)
    : channel_(channel), scheduler_(scheduler), rng_(std::random_device{}()) {}

QString XrayLatencyTester::probeUrl(const AppSettings& settings) {
    return AppSettings::normalisedPingTestUrl(settings.pingTestUrl());
}

// Draws a start between kPortBase and kPortBase + span - 1. The counter starts at 1 for the draw
// already made, so with 32 attempts at most 31 ranges are checked and the 32nd draw is returned
// unchecked. The answer holds for the moment of the check only, as nothing keeps the ports
// reserved until the core opens them.
int XrayLatencyTester::drawFreeRange(int span, int count) {
    std::uniform_int_distribution<int> offset(0, span - 1);
    int port = kPortBase + offset(rng_);
    for (int attempt = 1; attempt < kPortDrawAttempts && !rangeIsFree(port, count); ++attempt) {
        port = kPortBase + offset(rng_);
    }
    return port;
}

int XrayLatencyTester::nextBasePort(int count) {
    // A count below one still has one port checked.
    return drawFreeRange(kBasePortSpan, std::max(count, 1));
}

int XrayLatencyTester::nextPort() {
    return drawFreeRange(kSinglePortSpan, 1);
}

QCoro::Task<std::optional<qint64>> XrayLatencyTester::probeOnce(QString url, quint16 port,
                                                                std::chrono::milliseconds limit,
                                                                ProxiedGetClient* client,
                                                                QDeadlineTimer retryRefusedUntil) {
    // An address that does not parse strictly, or lacks a scheme or host, gives none before any
    // request is made.
    const QUrl target(trimText(url), QUrl::StrictMode);
    if (!target.isValid() || target.scheme().isEmpty() || target.host().isEmpty()) {
        co_return std::nullopt;
    }
    ProxiedGetOptions options;
    options.proxyPort = port;
    options.client = client;
    options.stageTimeout = limit;
    // The request goes on to the end of the body for accepted statuses, although the figure
    // returned is the time to the head. A head after 180 ms followed by a body that hits the limit
    // still gives 180, whereas a body that fails gives none.
    options.bodyWait = BodyWait::toEnd;
    options.readBodyFor = countsAsAnswered;
    options.retryRefusedUntil = retryRefusedUntil;
    options.refusedRetryPause = kPortAttemptPause;
    const QCoro::Task<std::optional<ProxiedGetResult>> get = proxiedGet(target, options);
    const std::optional<ProxiedGetResult> result = co_await get;
    // A body that runs into the limit still counts: the head already proved the way works.
    if (!result || !countsAsAnswered(result->status) || result->body == BodyOutcome::failed) {
        co_return std::nullopt;
    }
    co_return result->headElapsedMs;
}

QCoro::Task<bool> XrayLatencyTester::waitForPort(quint16 port) {
    QElapsedTimer stopwatch;
    stopwatch.start();
    // The stopwatch lives in this coroutine's frame and is passed by reference, so the inner task
    // has to be awaited here and not handed to the caller.
    co_return co_await waitForPortWithin(port, stopwatch);
}

QCoro::Task<bool> XrayLatencyTester::waitForPortWithin(quint16 port, const QElapsedTimer& since) {
    // A try that begins just before the limit may still run for kPortAttemptTimeout, so the wait
    // can last about 4,300 ms instead of 4,000.
    while (since.elapsed() < kPortWait.count()) {
        const QCoro::Task<std::optional<qint64>> attempt =
            timeTcpConnect(QStringLiteral("127.0.0.1"), port, kPortAttemptTimeout);
        const std::optional<qint64> connected = co_await attempt;
        if (connected) {
            co_return true;
        }
        // Checked again after the try, so that no pause is spent when no further try would follow.
        if (since.elapsed() >= kPortWait.count()) {
            break;
        }
        co_await scheduler_.delay(kPortAttemptPause);
    }
    co_return false;
}

QCoro::Task<bool> XrayLatencyTester::startLatencyCore(QString config, quint16 firstPort,
                                                      const QElapsedTimer& since) {
    ChannelMap arguments;
    arguments.set(vpn::arg::kConfig, config.toStdString());
    QCoro::Task<ChannelValue> call =
        invokeNative(channel_, vpn::method::kStartLatencyCore, ChannelValue(std::move(arguments)));
    const ChannelValue answer = co_await call;
    if (isTextAnswer(answer)) {
        // A running tunnel is thrown rather than reported as false, because callers turn false
        // into missing latencies and could not tell the two apart.
        if (*answer.asText() == vpn::kVpnActiveAnswer) {
            throw LatencyTestVpnActiveException();
        }
        appLog().w(kLogTag, QStringLiteral("Latency core not started: ") +
                                QString::fromStdString(*answer.asText()));
        co_return false;
    }
    // The runner's agreement does not mean that the inbound listens yet. Only the first port is
    // awaited; in a batch the probes themselves retry the others.
    if (!co_await waitForPortWithin(firstPort, since)) {
        appLog().w(kLogTag, QStringLiteral("Latency core did not open its port"));
        co_return false;
    }
    co_return true;
}

// A failed stop is logged and swallowed, so that it cannot replace the result or the error which
// the caller is about to pass on. The pause follows in either case.
QCoro::Task<> XrayLatencyTester::stopLatencyCore() {
    try {
        const QCoro::Task<ChannelValue> call =
            invokeNative(channel_, vpn::method::kStopLatencyCore);
        co_await call;
    } catch (const std::exception& error) {
        appLog().d(kLogTag,
                   QStringLiteral("stopLatencyCore failed: ") + QString::fromUtf8(error.what()));
    }
    co_await scheduler_.delay(kAfterStopPause);
}

QCoro::Task<LatencyResults> XrayLatencyTester::measureServers(std::vector<ServerProfile> servers,
                                                              AppSettings settings,
                                                              LatencyCallback onResult) {
    if (servers.empty()) {
        co_return LatencyResults{};
    }
    LatencyResults results = allNull(servers);
    // C++ does not allow co_await inside a catch handler, so the error is carried out of it, the
    // core is stopped, and the error is then thrown again.
    std::exception_ptr escaping;
    try {
        const int basePort = nextBasePort(static_cast<int>(servers.size()));
        const QString config =
            XrayConfigBuilder::buildMultiLatencyTestConfig(servers, basePort, settings);
        // One clock covers the start call, the wait for the first port and the retries of refused
        // probes. If the first port opens after 1,500 ms, probes may go on retrying for 2,500 ms;
        // time already used is not granted twice.
        QElapsedTimer sinceStart;
        sinceStart.start();
        if (co_await startLatencyCore(config, static_cast<quint16>(basePort), sinceStart)) {
            const QString url = probeUrl(settings);
            // Probes share a few clients: a client of each probe's own would be a thread each,
            // and one for thousands makes its thread the bottleneck.
            std::vector<std::unique_ptr<ProxiedGetClient>> clients(
                std::clamp<std::size_t>(servers.size() / kProbesPerClient, 1, kMaxClients));
            for (std::unique_ptr<ProxiedGetClient>& client : clients) {
                client = std::make_unique<ProxiedGetClient>();
            }
            // Past the wait for the core's ports, a refused probe is not tried again.
            const QDeadlineTimer portsOpenBy(
                std::max<qint64>(kPortWait.count() - sinceStart.elapsed(), 0));
            // QCoro tasks start as soon as they are created, so each lane probes from the moment
            // it is added. The lanes borrow the clients by raw pointer and must be joined inside
            // this block, before the clients are destroyed.
            std::vector<QCoro::Task<LaneOutcome>> lanes;
            lanes.reserve(servers.size());
            for (std::size_t i = 0; i < servers.size(); ++i) {
                // Thousands of lanes start in batches, each on a turn of the loop of its own,
                // so the window keeps drawing while the first ones already probe.
                if (i > 0 && i % kLanesPerTurn == 0) {
                    co_await yieldToLoop();
                }
                // The position in the list ties a server to its inbound: with base port 28100,
                // server 3 is probed through 28103. The list must therefore keep the order in
                // which it was given to the configuration builder.
                const auto port = static_cast<quint16>(basePort + static_cast<int>(i));
                lanes.push_back(probeLane(servers[i].id(), url, port, portsOpenBy,
                                          clients[i % clients.size()].get(), &results, &onResult));
            }
            co_await joinLanes(std::move(lanes));
        }
    } catch (const PlatformError& error) {
        appLog().w(kLogTag, QStringLiteral("Latency core failed: ") + error.text());
        // All servers depend on the one core, so a runner error clears the whole batch to none.
        results = allNull(servers);
    } catch (...) {
        escaping = std::current_exception();
    }
    // Also runs when the start was refused or failed, since an error alone does not tell whether a
    // core is left running.
    co_await stopLatencyCore();
    if (escaping) {
        std::rethrow_exception(escaping);
    }
    co_return results;
}

QCoro::Task<std::optional<qint64>> XrayLatencyTester::measureServer(
    ServerProfile server, AppSettings settings, std::optional<ServerProfile> bridge) {
    std::optional<qint64> latency;
    std::exception_ptr escaping;
    try {
        const int port = nextPort();
        const QString config =
            XrayConfigBuilder::buildLatencyTestConfig(server, bridge, port, settings);
        QElapsedTimer sinceStart;
        sinceStart.start();
        if (co_await startLatencyCore(config, static_cast<quint16>(port), sinceStart)) {
            // No retry deadline is given: startLatencyCore has just seen this one port accept a
            // connection.
            latency = co_await probeOnce(probeUrl(settings), static_cast<quint16>(port),
                                         kSingleProbeTimeout);
        }
    } catch (const PlatformError& error) {
        appLog().w(kLogTag, QStringLiteral("Latency core failed: ") + error.text());
        latency.reset();
    } catch (...) {
        escaping = std::current_exception();
    }
    co_await stopLatencyCore();
    if (escaping) {
        std::rethrow_exception(escaping);
    }
    co_return latency;
}

QCoro::Task<> XrayLatencyTester::measureOneNative(ServerProfile server, QString url,
                                                  LatencyResults* results,
                                                  LatencyCallback onResult) {
    // The configuration is built outside the try, so an error from the builder reaches the caller
    // instead of passing for a server without an answer.
    ChannelMap arguments;
    arguments.set(vpn::arg::kConfig,
                  XrayConfigBuilder::buildOutboundProbeConfig(server).toStdString());
    arguments.set(vpn::arg::kUrl, url.toStdString());
    std::optional<qint64> latency;
    bool unsupported = false;
    try {
        const QCoro::Task<ChannelValue> call =
            invokeNative(channel_, vpn::method::kMeasureDelay, ChannelValue(std::move(arguments)));
        const ChannelValue answer = co_await call;
        const bool isNumber = answer.asInt32() != nullptr || answer.asInt64() != nullptr ||
                              answer.asDouble() != nullptr;
        // Zero, negative numbers and answers of other types leave the latency at none.
        if (isNumber && channelInteger(answer) >= 1) {
            latency = channelInteger(answer);
        }
    } catch (const MissingMethodError&) {
        unsupported = true;
    } catch (const PlatformError& error) {
        // Any other runner error concerns this server alone and leaves it without a latency; the
        // remaining servers are still measured.
        unsupported = error.code() == vpn::error::kUnsupported;
    }
    if (unsupported) {
        // Remembered before throwing, so that later calls stop at once. Neither the map nor the
        // callback has seen this server, which leaves it free to be measured another way.
        nativeMeasureSupported_ = false;
        throw NativeMeasureUnsupported();
    }
    (*results)[server.id()] = latency;
    if (onResult) {
        onResult(server.id(), latency);
    }
}

QCoro::Task<LatencyResults> XrayLatencyTester::measureServersNative(
    std::vector<ServerProfile> servers, AppSettings settings, LatencyCallback onResult) {
    if (servers.empty()) {
        co_return LatencyResults{};
    }
    // True only for a known no: an empty optional does not equal false. The test below asks for
    // the empty state, not for the value.
    if (nativeMeasureSupported_ == false) {
        throw NativeMeasureUnsupported();
    }
    const QString url = probeUrl(settings);
    LatencyResults results;
    std::size_t next = 0;
    if (!nativeMeasureSupported_) {
        // While undecided, one server goes alone, so a runner that cannot measure gets one futile
        // request instead of a batch. Returning without a throw proves support, even if this
        // server gave no latency.
        co_await measureOneNative(servers.front(), url, &results, onResult);
        nativeMeasureSupported_ = true;
        next = 1;
    }
    // A batch starts when the one before it has finished completely. Forty servers go as 16, 16
    // and 8, or as 1, 16, 16 and 7 when support was still undecided.
    while (next < servers.size()) {
        const std::size_t end = std::min(next + kNativeBatchSize, servers.size());
        std::vector<QCoro::Task<LaneOutcome>> lanes;
        for (; next < end; ++next) {
            lanes.push_back(guardedLane(measureOneNative(servers[next], url, &results, onResult)));
        }
        co_await joinLanes(std::move(lanes));
    }
    co_return LatencyResults(results);
}

}  // namespace orvane
