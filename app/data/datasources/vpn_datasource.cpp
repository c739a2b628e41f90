#include "app/data/datasources/vpn_datasource.h"

namespace orvane {

QCoro::Task<void> VpnDataSource::connect(QString config, std::optional<QStringList> allowedApps,
                                         std::optional<QStringList> disallowedApps,
                                         QString serverAddress, QString serverName,
                                         std::int64_t socksPort,
                                         std::optional<QStringList> dnsServers) {
    XrayStartRequest request{.config = std::move(config),
                             .allowedApps = std::move(allowedApps),
                             .disallowedApps = std::move(disallowedApps),
                             .serverAddress = std::move(serverAddress),
                             .serverName = std::move(serverName),
                             .socksPort = socksPort,
                             .dnsServers = std::move(dnsServers)};
    co_await controller_.start(std::move(request));
}

QCoro::Task<void> VpnDataSource::disconnect() {
    return controller_.stop();
}

QCoro::Task<bool> VpnDataSource::isConnected() {
    return controller_.isConnected();
}

QCoro::AsyncGenerator<VpnStats> VpnDataSource::getStats() {
    return controller_.stats();
}

}  // namespace orvane
