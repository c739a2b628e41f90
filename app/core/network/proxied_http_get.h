#pragma once

// One timed GET through an HTTP proxy on 127.0.0.1 — the inbound of a running core. Used to
// measure a server through a latency core and to check that the tunnel reaches the internet.
// A call has a client of its own, closed with all its connections when the call ends, unless it
// shares a ProxiedGetClient with calls side by side.

#include <QDeadlineTimer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace orvane {

struct ProxyCredentials {
    QString username;
    QString password;
};

struct ProxiedGetResult;
struct ProxiedGetOptions;

// One network client for thousands of calls side by side, each through its own proxy port, as a
// latency core's servers are measured. Its calls run on a thread of its own, where its network
// manager lives: the caller's loop only hands each call over and takes its result back, so a
// batch's requests neither cost a thread each nor crowd the loop they were made on. Its
// connections close when it goes; it must outlive the calls made through it. Made, used and
// destroyed on one thread that runs an event loop.
class ProxiedGetClient {
  public:
    // `credentials` for every proxy it goes through.
    explicit ProxiedGetClient(std::optional<ProxyCredentials> credentials = std::nullopt);
    ~ProxiedGetClient();
    ProxiedGetClient(const ProxiedGetClient&) = delete;
    ProxiedGetClient& operator=(const ProxiedGetClient&) = delete;

  private:
    friend QCoro::Task<std::optional<ProxiedGetResult>> proxiedGet(QUrl url,
                                                                   ProxiedGetOptions options);
    QCoro::Task<std::optional<ProxiedGetResult>> get(QUrl url, ProxiedGetOptions options);

    struct Network;
    struct Calls;
    std::unique_ptr<Network> network_;
    std::unique_ptr<Calls> calls_;
};

enum class BodyWait {
    none,        // the head is all that counts
    firstEvent,  // the first body chunk, the end of the body or a body error
    toEnd,       // the whole body
};

enum class BodyOutcome { notRead, firstChunk, ended, failed, timedOut };

struct ProxiedGetOptions {
    quint16 proxyPort = 0;
    // Ignored with a shared client, which has its own.
    std::optional<ProxyCredentials> credentials;
    // Shared with other calls; none: the call has a client of its own.
    ProxiedGetClient* client = nullptr;
    // The limit of each stage on its own: connecting (and sending), the head, the body.
    std::chrono::milliseconds stageTimeout{15000};
    QString userAgent = QStringLiteral("orvane/1.0");
    BodyWait bodyWait = BodyWait::none;
    // The statuses whose body is waited for; all of them when empty.
    std::function<bool(int status)> readBodyFor;
    // While the proxy's port refuses the connection (its core has not opened it yet), the call
    // tries again after `refusedRetryPause`, until this deadline; by default it never does.
    QDeadlineTimer retryRefusedUntil;
    std::chrono::milliseconds refusedRetryPause{100};
};

struct ProxiedGetResult {
    int status = 0;
    // Whole milliseconds from just before the request was opened until the head arrived.
    qint64 headElapsedMs = 0;
    BodyOutcome body = BodyOutcome::notRead;
    // When the body wait ended, on the same stopwatch; 0 when it was not waited for.
    qint64 bodyElapsedMs = 0;
};

// Redirects are not followed; server certificates are verified as usual. None when no head
// arrived: refused, a proxy or certificate error, a stage over its limit.
QCoro::Task<std::optional<ProxiedGetResult>> proxiedGet(QUrl url, ProxiedGetOptions options);

}  // namespace orvane
