#pragma once

// The layer between the VPN repository and the core controller; it adds nothing of its own.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>

#include "app/core/tunnel/xray_controller.h"
#include "app/domain/entities/vpn_stats.h"

namespace orvane {

class VpnDataSource {
  public:
    explicit VpnDataSource(XrayController& controller) : controller_(controller) {}

    QCoro::Task<void> connect(QString config, std::optional<QStringList> allowedApps,
                              std::optional<QStringList> disallowedApps, QString serverAddress,
                              QString serverName, std::int64_t socksPort,
                              std::optional<QStringList> dnsServers);
    QCoro::Task<void> disconnect();
    QCoro::Task<bool> isConnected();
    QCoro::AsyncGenerator<VpnStats> getStats();

  private:
    XrayController& controller_;
};

}  // namespace orvane
