#pragma once

// What connection control asks the network: whether a server's TCP port accepts, and whether the
// running tunnel reaches the internet. An interface, so that tests and the developer tool can
// script the answers and their timing.

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

#include <qcoro/qcorotask.h>

namespace orvane {

class ConnectionProbes {
  public:
    virtual ~ConnectionProbes() = default;

    // Milliseconds until the port accepted; none when it did not within `timeout`. Never throws.
    virtual QCoro::Task<std::optional<qint64>> pingTcp(QString host, int port,
                                                       std::chrono::milliseconds timeout) = 0;
    // True as soon as one URL answers through the HTTP inbound on 127.0.0.1:`port`. Never throws.
    virtual QCoro::Task<bool> isTunnelAlive(QStringList urls, int port,
                                            std::optional<QString> username,
                                            std::optional<QString> password) = 0;
};

// The real probes: PingService.
class PingServiceProbes final : public ConnectionProbes {
  public:
    QCoro::Task<std::optional<qint64>> pingTcp(QString host, int port,
                                               std::chrono::milliseconds timeout) override;
    QCoro::Task<bool> isTunnelAlive(QStringList urls, int port, std::optional<QString> username,
                                    std::optional<QString> password) override;
};

// The public endpoints of the build that answer HTTP 204 on "/generate_204": two over plain
// HTTP, then one over HTTPS.
QStringList connectivityCheckUrls();

}  // namespace orvane
