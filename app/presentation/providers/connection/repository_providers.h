#pragma once

// The plain values that connection control and the server screens are built on, each made on
// first use and kept for the process: the one core controller, the VPN data source and
// repository over it, the server store's data source and repository, and the network probes.

#include <memory>

#include "app/core/network/connection_probes.h"
#include "app/core/tunnel/xray_controller.h"
#include "app/data/datasources/local_server_datasource.h"
#include "app/data/datasources/vpn_datasource.h"
#include "app/data/repositories/server_repository_impl.h"
#include "app/data/repositories/vpn_repository_impl.h"
#include "app/presentation/state/app_container.h"

namespace orvane {

template <>
struct HolderFactory<XrayController> {
    static std::unique_ptr<XrayController> create(AppContainer& container) {
        return std::make_unique<XrayController>(container.platform().channel,
                                                container.platform().scheduler);
    }
};

template <>
struct HolderFactory<VpnDataSource> {
    static std::unique_ptr<VpnDataSource> create(AppContainer& container) {
        return std::make_unique<VpnDataSource>(container.get<XrayController>());
    }
};

template <>
struct HolderFactory<VpnRepository> {
    static std::unique_ptr<VpnRepository> create(AppContainer& container) {
        return std::make_unique<VpnRepositoryImpl>(container.get<VpnDataSource>());
    }
};

template <>
struct HolderFactory<LocalServerDataSource> {
    static std::unique_ptr<LocalServerDataSource> create(AppContainer& container) {
        return std::make_unique<LocalServerDataSource>(container.platform().storage);
    }
};

template <>
struct HolderFactory<ServerRepository> {
    static std::unique_ptr<ServerRepository> create(AppContainer& container) {
        return std::make_unique<ServerRepositoryImpl>(container.get<LocalServerDataSource>());
    }
};

template <>
struct HolderFactory<ConnectionProbes> {
    static std::unique_ptr<ConnectionProbes> create(AppContainer&) {
        return std::make_unique<PingServiceProbes>();
    }
};

}  // namespace orvane
