#pragma once

// How the connection is started and stopped and its statistics read.

#include "app/domain/entities/app_settings.h"
#include "app/domain/entities/routing_preset.h"
#include "app/domain/entities/server_profile.h"
#include "app/domain/entities/vpn_stats.h"

#include <QStringList>

#include <optional>

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>

namespace orvane {

struct VpnConnectOptions {
    // Executable paths of the programs sent through the tunnel, or kept out of it.
    std::optional<QStringList> allowedApps;
    std::optional<QStringList> disallowedApps;
    // Chained in front of the server.
    std::optional<ServerProfile> bridge;
    // The active routing presets merged into one.
    std::optional<RoutingPreset> preset;
};

class VpnRepository {
  public:
    virtual ~VpnRepository() = default;

    // Builds the core configuration and starts the tunnel; completes when the runner answered.
    virtual QCoro::Task<void> connect(ServerProfile server, AppSettings settings,
                                      VpnConnectOptions options) = 0;
    virtual QCoro::Task<void> disconnect() = 0;
    virtual QCoro::Task<bool> isConnected() = 0;
    // Each call gives a stream of its own: the current snapshot first, then every later one,
    // until the caller drops it.
    virtual QCoro::AsyncGenerator<VpnStats> statsStream() = 0;
};

}  // namespace orvane
