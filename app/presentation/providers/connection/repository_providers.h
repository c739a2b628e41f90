#pragma once

// The plain values that connection control and the server screens are built on, each made on
// first use and kept for the process: the one core controller, the VPN data source and
// repository over it, the server store's data source and repository, the network probes, and the
// latency tester with the measurements of a group latency test over it.

#include <memory>

#include "app/core/network/connection_probes.h"
#include "app/core/tunnel/group_latency_probes.h"
#include "app/core/tunnel/xray_controller.h"
#include "app/core/tunnel/xray_latency_tester.h"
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

// One per process: what it learns about the runner (native measuring or not) lasts that long.
template <>
struct HolderFactory<XrayLatencyTester> {
    static std::unique_ptr<XrayLatencyTester> create(AppContainer& container) {
        return std::make_unique<XrayLatencyTester>(container.platform().channel,
                                                   container.platform().scheduler);
    }
};

template <>
struct HolderFactory<GroupLatencyProbes> {
    static std::unique_ptr<GroupLatencyProbes> create(AppContainer& container) {
        return std::make_unique<RealGroupLatencyProbes>(container.get<XrayLatencyTester>());
    }
};

}  // namespace orvane
