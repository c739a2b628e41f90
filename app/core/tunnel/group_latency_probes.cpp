/*
 * Passes each measurement on to PingService or to the shared latency tester, moving the arguments
 * along. The methods are no coroutines themselves: they hand back the task they are given, so its
 * result or exception reaches whoever awaits it unchanged. The tester is held by reference and has
 * to outlive this object.
 */
#include "app/core/tunnel/group_latency_probes.h"

#include <utility>

#include "app/core/network/ping_service.h"

namespace orvane {

QCoro::Task<std::optional<qint64>> RealGroupLatencyProbes::pingTcp(QString host, int port) {
    return PingService::pingTcp(std::move(host), port);
}

QCoro::Task<std::optional<qint64>> RealGroupLatencyProbes::pingHttp(QString host, int port) {
    return PingService::pingHttp(std::move(host), port);
}

QCoro::Task<std::optional<qint64>> RealGroupLatencyProbes::measureServer(
    ServerProfile server, AppSettings settings, std::optional<ServerProfile> bridge) {
    return tester_.measureServer(std::move(server), std::move(settings), std::move(bridge));
}

QCoro::Task<LatencyResults> RealGroupLatencyProbes::measureServers(
    std::vector<ServerProfile> servers, AppSettings settings, LatencyCallback onResult) {
    // Results go straight from the tester to `onResult`; none is seen here.
    return tester_.measureServers(std::move(servers), std::move(settings), std::move(onResult));
}

QCoro::Task<LatencyResults> RealGroupLatencyProbes::measureServersNative(
    std::vector<ServerProfile> servers, AppSettings settings, LatencyCallback onResult) {
    return tester_.measureServersNative(std::move(servers), std::move(settings),
                                        std::move(onResult));
}

}  // namespace orvane
