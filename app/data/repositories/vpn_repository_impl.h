#pragma once

// Builds the core configuration for a server and starts the tunnel with it through the VPN data
// source.

#include "app/data/datasources/vpn_datasource.h"
#include "app/domain/repositories/vpn_repository.h"

namespace orvane {

class VpnRepositoryImpl final : public VpnRepository {
  public:
    // The configuration builder has no state of its own, so only the data source is held.
    explicit VpnRepositoryImpl(VpnDataSource& dataSource) : dataSource_(dataSource) {}

    QCoro::Task<void> connect(ServerProfile server, AppSettings settings,
                              VpnConnectOptions options) override;
    QCoro::Task<void> disconnect() override;
    QCoro::Task<bool> isConnected() override;
    QCoro::AsyncGenerator<VpnStats> statsStream() override;

  private:
    VpnDataSource& dataSource_;
};

}  // namespace orvane
