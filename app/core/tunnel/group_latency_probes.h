#pragma once

// The measurements a group latency test is made of: a TCP or HTTP probe of one server, and the
// latency core's ways of timing one or many servers. An interface, so that tests and benchmarks
// can script the answers, their timing and their failures.

#include <QString>

#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/core/tunnel/xray_latency_tester.h"
#include "app/domain/entities/app_settings.h"
#include "app/domain/entities/server_profile.h"

namespace orvane {

class GroupLatencyProbes {
  public:
    virtual ~GroupLatencyProbes() = default;

    // Milliseconds, or none when the server did not answer in time. Never throw.
    virtual QCoro::Task<std::optional<qint64>> pingTcp(QString host, int port) = 0;
    virtual QCoro::Task<std::optional<qint64>> pingHttp(QString host, int port) = 0;

    // As XrayLatencyTester: these may throw LatencyTestVpnActiveException, and the native way
    // NativeMeasureUnsupported.
    virtual QCoro::Task<std::optional<qint64>> measureServer(
        ServerProfile server, AppSettings settings, std::optional<ServerProfile> bridge) = 0;
    virtual QCoro::Task<LatencyResults> measureServers(std::vector<ServerProfile> servers,
                                                       AppSettings settings,
                                                       LatencyCallback onResult) = 0;
    virtual QCoro::Task<LatencyResults> measureServersNative(std::vector<ServerProfile> servers,
                                                             AppSettings settings,
                                                             LatencyCallback onResult) = 0;
};

// The real measurements: PingService with its default time-outs, and the process's one tester.
class RealGroupLatencyProbes final : public GroupLatencyProbes {
  public:
    explicit RealGroupLatencyProbes(XrayLatencyTester& tester) : tester_(tester) {}

    QCoro::Task<std::optional<qint64>> pingTcp(QString host, int port) override;
    QCoro::Task<std::optional<qint64>> pingHttp(QString host, int port) override;
    QCoro::Task<std::optional<qint64>> measureServer(ServerProfile server, AppSettings settings,
                                                     std::optional<ServerProfile> bridge) override;
    QCoro::Task<LatencyResults> measureServers(std::vector<ServerProfile> servers,
                                               AppSettings settings,
                                               LatencyCallback onResult) override;
    QCoro::Task<LatencyResults> measureServersNative(std::vector<ServerProfile> servers,
                                                     AppSettings settings,
                                                     LatencyCallback onResult) override;

  private:
    XrayLatencyTester& tester_;
};

}  // namespace orvane
