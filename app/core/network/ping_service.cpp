#include "app/core/network/ping_service.h"

#include "app/core/async/first_event.h"
#include "app/core/async/spawn.h"
#include "app/core/network/proxied_http_get.h"
#include "app/core/network/tcp_connect.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <deque>
#include <memory>
#include <utility>

namespace orvane {

namespace {

const QString kLoopback = QStringLiteral("127.0.0.1");

// The range is checked before the narrowing cast, which would otherwise wrap: 65616 would silently
// become port 80.
std::optional<quint16> validPort(int port) {
    if (port < 1 || port > 65535) {
        return std::nullopt;
    }
    return static_cast<quint16>(port);
}

std::optional<ProxyCredentials> usableCredentials(const std::optional<QString>& username,
                                                  const std::optional<QString>& password) {
    // Only the user name is trimmed; the password is passed on exactly as given, so one made of
    // spaces still counts.
    const QString user = username.value_or(QString()).trimmed();
    if (user.isEmpty() || !password || password->isEmpty()) {
        return std::nullopt;
    }
    return ProxyCredentials{user, *password};
}

// What ends a wait on a socket.
enum class SocketEvent { connected, data, closed, failed, timedOut };

// A socket whose signals feed one FirstEvent at a time, with a limit per wait.
class TimedSocket {
  public:
    TimedSocket() {
        // Keeps an application-wide proxy out of the path, so that the measured time is that of
        // the direct connection.
        socket_.setProxy(QNetworkProxy::NoProxy);
        timer_.setSingleShot(true);
        // A coarse timer may end a wait up to 5 % before its limit.
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { signal(SocketEvent::timedOut); });
        QObject::connect(&socket_, &QTcpSocket::connected,
                         [this] { signal(SocketEvent::connected); });
        QObject::connect(&socket_, &QTcpSocket::readyRead, [this] { signal(SocketEvent::data); });
        QObject::connect(&socket_, &QTcpSocket::disconnected,
                         [this] { signal(SocketEvent::closed); });
        // A close by the other side can raise both this signal and disconnected, so closed may be
        // recorded twice; callers stop at the first one.
        QObject::connect(
            &socket_, &QTcpSocket::errorOccurred, [this](QAbstractSocket::SocketError error) {
                signal(error == QAbstractSocket::RemoteHostClosedError ? SocketEvent::closed
                                                                       : SocketEvent::failed);
            });
    }
    ~TimedSocket() {
        // Signals are cut before the abort, which could emit disconnected, and before the members
        // declared after the socket are destroyed: a late signal would reach a queue and a
        // stopwatch that no longer exist.
        socket_.disconnect();
        socket_.abort();
    }
    TimedSocket(const TimedSocket&) = delete;
    TimedSocket& operator=(const TimedSocket&) = delete;

    QTcpSocket& socket() { return socket_; }
    qint64 elapsed() const { return stopwatch_.elapsed(); }

    // Starts the clock that every event time is measured from, so it must come before the first
    // wait.
    void connectTo(const QString& host, quint16 port) {
        stopwatch_.start();
        socket_.connectToHost(host, port);
    }

    // The next event, or timedOut after `limit`; events that came while nobody waited are
    // handed out first, in order. When it happened is `eventElapsed()`.
    QCoro::Task<SocketEvent> next(std::chrono::milliseconds limit) {
        if (!missed_.empty()) {
            const auto [event, at] = missed_.front();
            missed_.pop_front();
            eventElapsed_ = at;
            co_return event;
        }
        FirstEvent<SocketEvent> event;
        // The pointer refers to a local of this coroutine and there is one slot for it, so only
        // one wait may run at a time; it is cleared before the local goes.
        event_ = &event;
        timer_.start(limit);
        const SocketEvent result = co_await event;
        event_ = nullptr;
        timer_.stop();
        co_return result;
    }

    qint64 eventElapsed() const { return eventElapsed_; }

  private:
    void signal(SocketEvent event) {
        // The time is taken when the signal fires, not when the waiting coroutine resumes, so a
        // delay in resuming does not lengthen the result.
        const qint64 at = stopwatch_.elapsed();
        if (event_ != nullptr && !event_->isSet()) {
            eventElapsed_ = at;
            event_->set(event);
        } else if (event != SocketEvent::timedOut) {
            missed_.emplace_back(event, at);
        }
    }

    QTcpSocket socket_;
    QTimer timer_;
    QElapsedTimer stopwatch_;
    FirstEvent<SocketEvent>* event_ = nullptr;
    std::deque<std::pair<SocketEvent, qint64>> missed_;
    qint64 eventElapsed_ = 0;
};

QCoro::Task<std::optional<qint64>> rawProbe(QUrl url, quint16 port,
                                            std::optional<ProxyCredentials> credentials) {
    // Other schemes are left to clientProbe: https through a proxy needs a CONNECT and a TLS
    // handshake, which this plain request does not do.
    if (url.scheme() != QLatin1String("http")) {
        co_return std::nullopt;
    }
    TimedSocket probe;
    probe.connectTo(kLoopback, port);
    if (co_await probe.next(PingService::kTunnelProbeTimeout) != SocketEvent::connected) {
        co_return std::nullopt;
    }
    // The request line carries the whole URL rather than just the path, because that is how an
    // HTTP proxy learns where to forward the request.
    QByteArray request =
        "GET " + url.toEncoded() + " HTTP/1.1\r\nHost: " + url.host(QUrl::FullyEncoded).toUtf8() +
        "\r\nUser-Agent: " + PingService::kUserAgent.toUtf8() + "\r\nConnection: close\r\n";
    if (credentials) {
        request += "Proxy-Authorization: Basic " +
                   (credentials->username + u':' + credentials->password).toUtf8().toBase64() +
                   "\r\n";
    }
    request += "\r\n";
    if (probe.socket().write(request) != request.size()) {
        co_return std::nullopt;
    }
    probe.socket().flush();

    QString buffer;
    // One limit covers all reads of the answer, apart from the one for connecting. After 4000 ms
    // of partial data the next wait gets 11000 ms, so a trickle of bytes cannot extend it.
    QElapsedTimer waited;
    waited.start();
    while (true) {
        const auto left =
            PingService::kTunnelProbeTimeout - std::chrono::milliseconds(waited.elapsed());
        if (left <= std::chrono::milliseconds::zero()) {
            co_return std::nullopt;
        }
        const SocketEvent event = co_await probe.next(left);
        const qint64 at = probe.eventElapsed();
        if (event == SocketEvent::data) {
            buffer += QString::fromLatin1(probe.socket().readAll());
            // While the first line is incomplete there is no status and the loop reads on. Once it
            // is complete the verdict is final, and the time is that of the chunk that completed
            // it.
            if (const auto status = PingService::statusOfFirstLine(buffer)) {
                co_return PingService::isTunnelStatus(*status) ? std::optional<qint64>(at)
                                                               : std::nullopt;
            }
            continue;
        }
        if (event == SocketEvent::closed) {
            buffer += QString::fromLatin1(probe.socket().readAll());
            // No more bytes can come, so the added newline completes a line that was cut off:
            // "HTTP/1.1 200 OK" without a line end still gives 200.
            const auto status = PingService::statusOfFirstLine(buffer + QStringLiteral("\n"));
            co_return status&& PingService::isTunnelStatus(*status) ? std::optional<qint64>(at)
                                                                    : std::nullopt;
        }
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<qint64>> clientProbe(QUrl url, quint16 port,
                                               std::optional<ProxyCredentials> credentials) {
    ProxiedGetOptions options;
    options.proxyPort = port;
    options.credentials = std::move(credentials);
    options.stageTimeout = PingService::kTunnelProbeTimeout;
    options.userAgent = PingService::kUserAgent;
    options.bodyWait = BodyWait::firstEvent;
    // The body is awaited only for a status that can count; a 503 returns after its head and is
    // rejected below.
    options.readBodyFor = PingService::isTunnelStatus;
    const std::optional<ProxiedGetResult> result = co_await proxiedGet(url, options);
    // A body that fails after an accepted head still counts, since the head already proved the
    // path; only a body that stays silent until the limit does not.
    if (!result || !PingService::isTunnelStatus(result->status) ||
        result->body == BodyOutcome::timedOut) {
        co_return std::nullopt;
    }
    co_return result->bodyElapsedMs;
}

// The probes of one tunnel check. Probes still running after the answer go on alone; only the
// answer is shared.
struct TunnelRace {
    FirstEvent<bool> answer;
    // Probes that have not reported yet; the one that brings it to zero without a time reports the
    // failure.
    qsizetype running = 0;
};

// The shared pointer keeps the race alive for probes that outlast the check, and the parameters
// are taken by value because the caller's strings may be gone by then.
QCoro::Task<> runTunnelProbe(std::shared_ptr<TunnelRace> race, QString url, int port,
                             std::optional<QString> username, std::optional<QString> password) {
    const std::optional<qint64> time =
        co_await PingService::pingViaProxy(url, port, username, password);
    --race->running;
    if (time) {
        race->answer.set(true);
    } else if (race->running == 0) {
        race->answer.set(false);
    }
}

}  // namespace

// Error pages count too: 404 or 500 came through the tunnel, so both give true, while 503 and 600
// give false.
bool PingService::isTunnelStatus(int status) {
    return status >= 100 && status <= 599 && status != 503;
}

// "HTTP/1.1 204 No Content\r\n" gives 204, and a bare "\n" also ends the line. "HTTP/1.1 20" has
// no line end yet and gives none, so a partial code is never read as a status.
std::optional<int> PingService::statusOfFirstLine(const QString& buffer) {
    qsizetype end = buffer.indexOf(QStringLiteral("\r\n"));
    if (end < 0) {
        end = buffer.indexOf(u'\n');
    }
    if (end < 0) {
        return std::nullopt;
    }
    static const QRegularExpression statusLine(QStringLiteral("^HTTP/\\d\\.\\d\\s+(\\d{3})"));
    const QRegularExpressionMatch match = statusLine.match(buffer.left(end).trimmed());
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return match.captured(1).toInt();
}

QCoro::Task<std::optional<qint64>> PingService::pingTcp(QString host, int port,
                                                        std::chrono::milliseconds timeout) {
    const auto checkedPort = validPort(port);
    if (!checkedPort) {
        co_return std::nullopt;
    }
    co_return co_await timeTcpConnect(host, *checkedPort, timeout);
}

QCoro::Task<std::optional<qint64>> PingService::pingHttp(QString host, int port) {
    const auto checkedPort = validPort(port);
    if (!checkedPort) {
        co_return std::nullopt;
    }
    TimedSocket ping;
    ping.connectTo(host, *checkedPort);
    if (co_await ping.next(kHttpTimeout) != SocketEvent::connected) {
        co_return std::nullopt;
    }
    const QByteArray request =
        "HEAD / HTTP/1.0\r\nHost: " + host.toUtf8() + "\r\nConnection: close\r\n\r\n";
    if (ping.socket().write(request) != request.size()) {
        co_return std::nullopt;
    }
    ping.socket().flush();
    // Any reaction counts: data, the end of the stream, or a stream error.
    const SocketEvent event = co_await ping.next(kHttpTimeout);
    if (event == SocketEvent::timedOut) {
        co_return std::nullopt;
    }
    // Counted from the start of the connection attempt, so the handshake is included.
    co_return ping.eventElapsed();
}

QCoro::Task<std::optional<qint64>> PingService::pingViaProxy(QString url, int port,
                                                             std::optional<QString> username,
                                                             std::optional<QString> password) {
    const auto checkedPort = validPort(port);
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (!checkedPort || !parsed.isValid() || parsed.scheme().isEmpty() || parsed.host().isEmpty()) {
        co_return std::nullopt;
    }
    const auto credentials = usableCredentials(username, password);
    // Any failure of the raw probe, not just an unsupported scheme, leads to the second try, so a
    // dead tunnel can take the limits of both before it gives none.
    if (const auto raw = co_await rawProbe(parsed, *checkedPort, credentials)) {
        co_return raw;
    }
    co_return co_await clientProbe(parsed, *checkedPort, credentials);
}

QCoro::Task<bool> PingService::isTunnelAlive(QStringList urls, int port,
                                             std::optional<QString> username,
                                             std::optional<QString> password) {
    QStringList targets;
    for (const QString& url : urls) {
        if (const QString trimmed = url.trimmed(); !trimmed.isEmpty()) {
            targets.append(trimmed);
        }
    }
    // Without this, no probe would ever set the answer and the wait below would not end.
    if (targets.isEmpty()) {
        co_return false;
    }
    const auto race = std::make_shared<TunnelRace>();
    // The full count is set before any probe starts. With an invalid port a probe can finish
    // inside the loop; counting up one by one would reach zero after the first and answer false
    // while other URLs were still untried.
    race->running = targets.size();
    for (const QString& url : targets) {
        spawn(runTunnelProbe(race, url, port, username, password), "tunnel probe");
    }
    co_return co_await race->answer;
}

}  // namespace orvane
