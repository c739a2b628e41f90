#pragma once

// How fast a server answers, and whether the running tunnel reaches the internet. Every
// operation reports failure as none or false and never throws.

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

#include <qcoro/qcorotask.h>

namespace orvane {

class PingService {
  public:
    static constexpr std::chrono::milliseconds kTcpTimeout{5000};
    static constexpr std::chrono::milliseconds kHttpTimeout{5000};
    static constexpr std::chrono::milliseconds kTunnelProbeTimeout{15000};
    static inline const QString kUserAgent = QStringLiteral("orvane/1.0");

    // Milliseconds to open a TCP connection to the server.
    static QCoro::Task<std::optional<qint64>> pingTcp(
        QString host, int port, std::chrono::milliseconds timeout = kTcpTimeout);

    // Milliseconds until the server's port reacts in any way to a minimal HEAD request.
    static QCoro::Task<std::optional<qint64>> pingHttp(QString host, int port);

    // True as soon as one of the URLs answers through the core's HTTP inbound on `port`.
    // Credentials count only when the trimmed user name and the password are both non-empty.
    static QCoro::Task<bool> isTunnelAlive(QStringList urls, int port,
                                           std::optional<QString> username,
                                           std::optional<QString> password);

    // Milliseconds for one URL through the core's HTTP inbound.
    static QCoro::Task<std::optional<qint64>> pingViaProxy(QString url, int port,
                                                           std::optional<QString> username,
                                                           std::optional<QString> password);

    // Whether a status means the tunnel reached the site. The core itself answers 503 when its
    // server is gone, so 503 is no proof and counts as a failure.
    static bool isTunnelStatus(int status);
    // The status of an HTTP answer's first line; none while the line is incomplete or malformed.
    static std::optional<int> statusOfFirstLine(const QString& buffer);
};

}  // namespace orvane
