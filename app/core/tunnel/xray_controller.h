#pragma once

// The application's side of the tunnel: writes the core configuration, asks the runner over the
// native channel to connect and disconnect, polls the runner's counters every second while
// connected and turns them into rates, notices when the runner reports the tunnel gone, takes
// over a tunnel that already runs when the application starts, and publishes the result as
// VpnStats to any number of listeners.

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>

#include "app/core/async/broadcast.h"
#include "app/core/async/scheduler.h"
#include "app/domain/entities/vpn_stats.h"
#include "channel/method_channel.h"

namespace orvane {

// What a connect hands to the runner besides the configuration text.
struct XrayStartRequest {
    // The whole core configuration; must be a JSON object.
    QString config;
    // Executable paths of the programs sent through the tunnel, or kept out of it.
    std::optional<QStringList> allowedApps;
    std::optional<QStringList> disallowedApps;
    QString serverAddress;
    QString serverName;
    std::int64_t socksPort = 0;
    // The tunnel's resolvers; none leaves resolution to the system.
    std::optional<QStringList> dnsServers;
};

class XrayController : public QObject {
    Q_OBJECT
  public:
    static inline const QString kLogTag = QStringLiteral("XrayCtrl");
    static inline const QString kServerLabel = QStringLiteral("Selected server");
    // Down reports within this time after the tunnel came up are expected: the route script
    // needs up to about 15 s, and a core still starting may look gone for a moment.
    static constexpr std::chrono::microseconds kDownReportGrace{12'000'000};
    static constexpr int kDownReportsToGiveUp = 2;
    static constexpr std::chrono::milliseconds kPollInterval{1000};
    static constexpr std::chrono::milliseconds kRestartPause{300};

    // Where the configuration file goes; the default is getXrayConfigPath.
    using ConfigPathProvider = std::function<QCoro::Task<QString>()>;

    XrayController(MethodChannel& channel, Scheduler& scheduler, ConfigPathProvider configPath = {},
                   QObject* parent = nullptr);
    ~XrayController() override;

    // Writes the configuration file and asks the runner to connect; completes once the runner
    // agreed. Throws FormatError("Invalid xray config json") for a configuration that is not a
    // JSON object (before any file or channel work), the file system's error when the file
    // cannot be written, and the runner's refusal unchanged (PlatformError with its code and
    // message). After a refusal the file is wiped here as well.
    QCoro::Task<void> start(XrayStartRequest request);

    // Tells the runner to disconnect; never fails.
    QCoro::Task<void> stop();

    // After the one attempt to take over a running tunnel.
    QCoro::Task<bool> isConnected();

    // A stream of its own for each call: after the takeover attempt, the current snapshot (the
    // idle value when not connected), then every later publication, each delivered on a later
    // turn of the event loop. Ends when the controller is destroyed; dropping the generator
    // detaches it.
    QCoro::AsyncGenerator<VpnStats> stats();

    // The snapshot published now.
    [[nodiscard]] VpnStats currentStats() const;
    // Streams from stats() that are attached now (diagnostics).
    [[nodiscard]] std::size_t statsListenerCount() const {
        return statsController_.listenerCount();
    }

  private:
    QCoro::Task<void> adopt();
    // Starts the takeover attempt when it is due; true when none is under way.
    bool adoptionSettled();
    QCoro::Task<void> pollStats(std::uint64_t session);
    QCoro::Task<void> pollLogs();
    void startTicker();
    void onTick();
    void publishCurrent();
    void publishIdle();

    MethodChannel& channel_;
    Scheduler& scheduler_;
    ConfigPathProvider configPath_;

    Broadcast<VpnStats> statsController_;
    // Wakes the callers that wait for a takeover attempt under way.
    Broadcast<bool> adoptionDone_;

    bool connected_ = false;
    std::optional<TimePoint> connectedAt_;
    int missedReports_ = 0;
    TimerHandle ticker_;
    std::int64_t uploadRate_ = 0;
    std::int64_t downloadRate_ = 0;
    std::int64_t lastUpload_ = 0;
    std::int64_t lastDownload_ = 0;
    std::optional<TimePoint> lastSampleAt_;
    bool hasSample_ = false;
    std::optional<QString> configFilePath_;
    bool adoptionTried_ = false;
    bool adoptionRunning_ = false;
    // Bumped whenever a tunnel comes up or is given up: a reply that arrives for an earlier
    // tunnel is dropped instead of being mixed into the current one.
    std::uint64_t session_ = 0;
};

}  // namespace orvane
