#include "app/data/repositories/vpn_repository_impl.h"

#include "app/core/utils/country_utils.h"
#include "app/core/utils/text.h"
#include "app/core/xray/xray_config_builder.h"
#include "app/domain/entities/dns_settings.h"

namespace orvane {

QCoro::Task<void> VpnRepositoryImpl::connect(ServerProfile server, AppSettings settings,
                                             VpnConnectOptions options) {
    QString config =
        XrayConfigBuilder::buildXrayConfig(server, options.bridge, options.preset, settings);
    QString serverName = trimText(stripLeadingFlag(server.name()));
    co_await dataSource_.connect(std::move(config), std::move(options.allowedApps),
                                 std::move(options.disallowedApps), server.address(),
                                 std::move(serverName), settings.socksPort(),
                                 DnsSettings::tunServers(settings));
}

QCoro::Task<void> VpnRepositoryImpl::disconnect() {
    return dataSource_.disconnect();
}

QCoro::Task<bool> VpnRepositoryImpl::isConnected() {
    return dataSource_.isConnected();
}

QCoro::AsyncGenerator<VpnStats> VpnRepositoryImpl::statsStream() {
    return dataSource_.getStats();
}

}  // namespace orvane
