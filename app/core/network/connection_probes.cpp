/*
 * Passes both probes straight to PingService without keeping state of its own, and builds the URL
 * list that can be handed to the tunnel check.
 */
#include "app/core/network/connection_probes.h"

#include "app/core/network/ping_service.h"
#include "connectivity_check.h"

namespace orvane {

QCoro::Task<std::optional<qint64>> PingServiceProbes::pingTcp(QString host, int port,
                                                              std::chrono::milliseconds timeout) {
    // No co_await here: this is a plain function returning the task PingService made, so no second
    // coroutine frame sits between caller and probe.
    return PingService::pingTcp(std::move(host), port, timeout);
}

QCoro::Task<bool> PingServiceProbes::isTunnelAlive(QStringList urls, int port,
                                                   std::optional<QString> username,
                                                   std::optional<QString> password) {
    return PingService::isTunnelAlive(std::move(urls), port, std::move(username),
                                      std::move(password));
}

QStringList connectivityCheckUrls() {
    const auto url = [](const char* scheme, const char* host) {
        return QStringLiteral("%1://%2/generate_204")
            .arg(QLatin1String(scheme), QString::fromUtf8(host));
    };
    return {url("http", build::kConnectivityCheckHttpHost1),
            url("http", build::kConnectivityCheckHttpHost2),
            url("https", build::kConnectivityCheckHttpsHost)};
}

}  // namespace orvane
