/*
 * Drives the native tunnel over the platform channel: a start writes the configuration and asks
 * the runner to connect, a ticker then polls traffic totals and core log lines, and each change is
 * published to the listeners of the stats. `session_` ties these together: it is raised when a
 * connection begins or ends, and a stats reply asked for under an older number is dropped.
 * Questions about the state first wait for one attempt to adopt a tunnel that is already running.
 * Coroutines that use members after a wait check a QPointer first, as the controller may be gone.
 */
#include "app/core/tunnel/xray_controller.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "app/core/async/spawn.h"
#include "app/core/log/log_service.h"
#include "app/core/platform/native_channel.h"
#include "app/core/storage/file_operations.h"
#include "app/core/storage/kv_store.h"
#include "app/core/tunnel/xray_config_path.h"
#include "app/core/utils/errors.h"
#include "app/core/xray/xray_config_builder.h"
#include "channel/vpn_channel_api.h"

namespace orvane {

namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

LogService& log() {
    return appLog();
}

QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

ChannelList channelList(const QStringList& texts) {
    ChannelList list;
    list.reserve(static_cast<std::size_t>(texts.size()));
    for (const QString& text : texts) {
        list.emplace_back(text.toStdString());
    }
    return list;
}

// The codec's rule: a number that fits 32 bits travels as a 32-bit integer.
ChannelValue channelNumber(std::int64_t value) {
    // 1080 travels as 32 bits, 2147483648 as 64.
    if (value >= std::numeric_limits<std::int32_t>::min() &&
        value <= std::numeric_limits<std::int32_t>::max()) {
        return ChannelValue(static_cast<std::int32_t>(value));
    }
    return ChannelValue(value);
}

// A missing key reads as 0, so a reply without the connected flag counts as a report that the
// tunnel is down.
std::int64_t integerAt(const ChannelMap& map, std::string_view key) {
    const ChannelValue* value = map.find(key);
    return value != nullptr ? channelInteger(*value) : 0;
}

// Bytes per second between two totals; falling totals (a restarted core) give 0.
std::int64_t rate(std::int64_t total, std::int64_t previous, double seconds) {
    // The caller must pass more than 0 seconds. From 1000000 to 1500000 bytes in 2 seconds gives
    // 250000. Clamping comes before the cast, since a double outside the integer's range must not
    // be converted.
    const double perSecond =
        std::round((static_cast<double>(total) - static_cast<double>(previous)) / seconds);
    return static_cast<std::int64_t>(
        std::clamp(perSecond, 0.0, static_cast<double>(VpnStats::kMaxRate)));
}

// The gravest mark is looked for first, so a line holding both an error and a warning mark is
// logged as an error.
LogLevel levelOfCoreLine(const QString& line) {
    if (line.contains(u"[Error]") || line.contains(u"[error]")) {
        return LogLevel::error;
    }
    if (line.contains(u"[Warning]") || line.contains(u"[warning]")) {
        return LogLevel::warning;
    }
    if (line.contains(u"[Debug]") || line.contains(u"[debug]")) {
        return LogLevel::debug;
    }
    return LogLevel::info;
}

// The runner writes the configuration again into the same folder and refuses one that others
// may change, so the folder is made owner-only whatever the umask (0775 under the umask 002 of
// desktops with a group per user). One that exists already is only tightened when it is ours.
bool makePrivateFolder(const QString& folder) {
    if (!QFileInfo(folder).isDir()) {
        QDir dir;
        // Only the last folder gets the owner-only mode; parents that are missing are made with
        // the default one. This mkdir also fails when the folder exists, hence the second look
        // below.
        const bool made = dir.mkpath(QFileInfo(folder).absolutePath()) &&
                          dir.mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Someone else may have made it meanwhile.
        if (!made && !QFileInfo(folder).isDir()) {
            return false;
        }
    }
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(folder);
    struct stat st {};
    // The mask clears just the write bits of group and others: 0775 becomes 0755, while 0700 never
    // gets here.
    if (::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        ::chmod(native.constData(), st.st_mode & 07755);
    }
#endif
    return true;
}

// The configuration holds the server's secrets: it is written owner-only into a temporary file
// that is then renamed over the old one, so a link at the path is replaced, never followed.
void writeConfigFile(const QString& path, const QByteArray& bytes) {
    if (!makePrivateFolder(QFileInfo(path).absolutePath())) {
        throw StoreIoError("The folder of \"" + QFileInfo(path).fileName() +
                           "\" could not be created.");
    }
    writeFileDurably(path, bytes);
}

}  // namespace

// An empty provider falls back to getXrayConfigPath. The channel and the scheduler are kept by
// reference and must outlive the controller.
XrayController::XrayController(MethodChannel& channel, Scheduler& scheduler,
                               ConfigPathProvider configPath, QObject* parent)
    : QObject(parent),
      channel_(channel),
      scheduler_(scheduler),
      configPath_(configPath ? std::move(configPath) : ConfigPathProvider(&getXrayConfigPath)) {}

XrayController::~XrayController() = default;

VpnStats XrayController::currentStats() const {
    VpnStats::Fields fields;
    fields.connected = connected_;
    fields.uploadRate = uploadRate_;
    fields.downloadRate = downloadRate_;
    if (connected_) {
        fields.serverLabel = kServerLabel;
    }
    // The elapsed time is worked out anew at each call, so publishing again is enough to move a
    // listener's clock on.
    if (connectedAt_) {
        fields.elapsed = scheduler_.now() - *connectedAt_;
    }
    return VpnStats(std::move(fields));
}

void XrayController::publishCurrent() {
    statsController_.publish(currentStats());
}

void XrayController::publishIdle() {
    statsController_.publish(VpnStats::idle());
}

void XrayController::startTicker() {
    ticker_ = scheduler_.periodic(kPollInterval, [this] { onTick(); });
}

// The session number is taken at the tick, which lets a late reply be told from one that belongs
// to the present connection.
void XrayController::onTick() {
    if (!connected_) {
        return;
    }
    // Neither poll is awaited: a runner slow to answer must not hold back the next tick.
    spawn(pollStats(session_), "XrayController stats poll");
    spawn(pollLogs(), "XrayController log poll");
}

// The controller counts as connected only after the runner has accepted the call; a failure before
// that throws to the caller and starts no ticker. The request is taken by value because it is read
// again after several waits.
QCoro::Task<void> XrayController::start(XrayStartRequest request) {
    const QPointer<XrayController> self(this);
    log().d(kLogTag, QStringLiteral("start() called, _connected=") + boolText(connected_));
    if (connected_) {
        log().w(kLogTag,
                QStringLiteral("start() while marked connected — stopping then continuing"));
        co_await stop();
        if (!self) {
            co_return;
        }
        co_await scheduler_.delay(kRestartPause);
        if (!self) {
            co_return;
        }
    }
    // Checked before anything is written, so an invalid configuration never replaces the file.
    if (!XrayUtils::validateXrayConfig(request.config)) {
        log().e(kLogTag, QStringLiteral("Config validation FAILED"));
        throw FormatError("Invalid xray config json");
    }
    log().d(kLogTag, QStringLiteral("Config valid (%1 chars)").arg(request.config.size()));

    const QString path = co_await configPath_();
    if (!self) {
        co_return;
    }
    configFilePath_ = path;
    writeConfigFile(path, request.config.toUtf8());
    log().d(kLogTag, QStringLiteral("Config written → ") + path);

    log().i(kLogTag, QStringLiteral("Invoking platform connect… server=%1 socks=%2")
                         .arg(request.serverAddress)
                         .arg(request.socksPort));
    ChannelMap arguments;
    arguments.set(vpn::arg::kConfig, request.config.toStdString());
    arguments.set(vpn::arg::kConfigPath, path.toStdString());
    arguments.set(vpn::arg::kServerAddress, request.serverAddress.toStdString());
    arguments.set(vpn::arg::kServerName, request.serverName.toStdString());
    arguments.set(vpn::arg::kSocksPort, channelNumber(request.socksPort));
    // Empty lists are left out altogether: the runner sees a missing key, not an empty list.
    if (request.dnsServers && !request.dnsServers->isEmpty()) {
        arguments.set(vpn::arg::kDnsServers, channelList(*request.dnsServers));
    }
    if (request.disallowedApps && !request.disallowedApps->isEmpty()) {
        arguments.set(vpn::arg::kDisallowedApps, channelList(*request.disallowedApps));
    }
    if (request.allowedApps && !request.allowedApps->isEmpty()) {
        arguments.set(vpn::arg::kAllowedApps, channelList(*request.allowedApps));
    }

    std::exception_ptr refusal;
    try {
        co_await invokeNative(channel_, vpn::method::kConnect, std::move(arguments));
    } catch (...) {
        refusal = std::current_exception();
    }
    // This comes before the check of `self` and uses only locals, so the file is erased even when
    // the controller went away during the call.
    if (refusal) {
        // The runner wipes the file on its own error paths; a runner that never got the call
        // (or failed before it reached the file) cannot, and the secrets must not stay.
        eraseFile(path);
        std::rethrow_exception(refusal);
    }
    if (!self) {
        co_return;
    }

    log().i(kLogTag, QStringLiteral("Platform connect returned OK"));
    // All state is set before publishCurrent, which reads it. With `hasSample_` false the first
    // poll only records the totals, and the new session number shuts out replies to questions
    // asked earlier.
    connected_ = true;
    connectedAt_ = scheduler_.now();
    missedReports_ = 0;
    uploadRate_ = downloadRate_ = 0;
    lastUpload_ = lastDownload_ = 0;
    lastSampleAt_.reset();
    hasSample_ = false;
    ++session_;
    publishCurrent();
    startTicker();
}

// The session is raised before any wait, so a poll or an adoption still under way cannot bring the
// old state back. No member is touched after the waits, so no QPointer is needed.
QCoro::Task<void> XrayController::stop() {
    ++session_;
    if (connected_) {
        log().i(kLogTag, QStringLiteral("Stopping VPN…"));
        connected_ = false;
        ticker_.cancel();
        connectedAt_.reset();
        lastUpload_ = lastDownload_ = 0;
        lastSampleAt_.reset();
        hasSample_ = false;
        // Listeners see the idle state at once, without waiting for the runner's answer.
        publishIdle();
        try {
            co_await invokeNative(channel_, vpn::method::kDisconnect);
        } catch (...) {
            // A runner that cannot disconnect has nothing left for us to undo.
        }
        log().i(kLogTag, QStringLiteral("VPN stopped"));
        co_return;
    }
    // The disconnect is sent even when nothing is marked connected, since the runner may hold a
    // tunnel that was never adopted.
    ticker_.cancel();
    try {
        co_await invokeNative(channel_, vpn::method::kDisconnect);
    } catch (...) {
    }
}

// Starts the single adoption attempt on the first call made while not connected, and tells whether
// none is under way. While connected, the attempt is not used up.
bool XrayController::adoptionSettled() {
    if (!adoptionTried_ && !connected_) {
        adoptionTried_ = true;
        // Set before the spawn, because adopt may run to its end there; set afterwards, the flag
        // would stay true for good.
        adoptionRunning_ = true;
        spawn(adopt(), "XrayController adoption");
    }
    return !adoptionRunning_;
}

QCoro::Task<void> XrayController::adopt() {
    const QPointer<XrayController> self(this);
    const std::uint64_t session = session_;
    std::optional<ChannelValue> reply;
    try {
        reply = co_await invokeNative(channel_, vpn::method::kGetStats);
    } catch (...) {
        // Any failure ends the attempt silently.
    }
    if (!self) {
        co_return;
    }
    adoptionRunning_ = false;
    const ChannelMap* map = reply ? reply->asMap() : nullptr;
    // A start or stop while the question was out decides the state; the old answer must not.
    if (map != nullptr && session == session_ && !connected_ &&
        integerAt(*map, vpn::stats::kIsConnected) == 1) {
        const std::int64_t started = integerAt(*map, vpn::stats::kStartedAt);
        const TimePoint now = scheduler_.now();
        connected_ = true;
        // The start time is in milliseconds since the epoch. A missing or zero one makes the
        // tunnel count from now.
        connectedAt_ = started >= 1 ? TimePoint(milliseconds(started)) : now;
        missedReports_ = 0;
        uploadRate_ = downloadRate_ = 0;
        // Unlike in start, the totals serve as a first sample, so the next poll gives the rate
        // since the adoption and not one made of everything sent before it.
        lastUpload_ = integerAt(*map, vpn::stats::kUpload);
        lastDownload_ = integerAt(*map, vpn::stats::kDownload);
        lastSampleAt_ = now;
        hasSample_ = true;
        ++session_;
        log().i(kLogTag, QStringLiteral("Adopted existing native VPN session"));
        publishCurrent();
        startTicker();
    }
    // Published after failure as well as success, or those waiting would hang, and only once the
    // state is final, as they read it on waking.
    adoptionDone_.publish(true);
}

QCoro::Task<bool> XrayController::isConnected() {
    const QPointer<XrayController> self(this);
    // Subscribed before the question is asked, so an adoption that ends in between is not missed.
    Broadcast<bool>::Subscription done = adoptionDone_.subscribe();
    if (!adoptionSettled()) {
        auto next = done.next();
        co_await next;
        if (!self) {
            co_return false;
        }
    }
    co_return bool(connected_);
}

QCoro::AsyncGenerator<VpnStats> XrayController::stats() {
    const QPointer<XrayController> self(this);
    {
        // Waited for through a subscription, not a task: this generator may be dropped while it
        // waits, and a task would later resume it.
        Broadcast<bool>::Subscription done = adoptionDone_.subscribe();
        if (!adoptionSettled()) {
            auto next = done.next();
            co_await next;
            if (!self) {
                co_return;
            }
        }
    }
    // Read only after the adoption has settled, so a tunnel just adopted starts the stream as
    // connected.
    Broadcast<VpnStats>::Subscription updates =
        statsController_.subscribe(connected_ ? currentStats() : VpnStats::idle());
    for (;;) {
        auto next = updates.next();
        std::optional<VpnStats> value = co_await next;
        // No value means the broadcast has ended, and the stream ends with it. The loop uses its
        // own subscription and no member, so it needs no check of `self`.
        if (!value) {
            co_return;
        }
        co_yield *value;
    }
}

// Turns one reply into rates or into the end of the connection. A reply that cannot be read is no
// sign of a lost tunnel: the last known stats are published again.
QCoro::Task<void> XrayController::pollStats(std::uint64_t session) {
    const QPointer<XrayController> self(this);
    std::optional<ChannelValue> reply;
    try {
        reply = co_await invokeNative(channel_, vpn::method::kGetStats);
    } catch (...) {
        // Published below as the current stats, like a reply that is not a map.
    }
    // `self` is tested first, as reading `session_` needs a living controller.
    if (!self || session != session_) {
        co_return;
    }
    const ChannelMap* map = reply ? reply->asMap() : nullptr;
    if (map == nullptr) {
        publishCurrent();
        co_return;
    }
    const ChannelValue* errorValue = map->find(vpn::stats::kError);
    // An absent or null error means none; one that is neither null nor text makes the whole reply
    // unreadable.
    if (errorValue != nullptr && !errorValue->isNull() && errorValue->asText() == nullptr) {
        publishCurrent();
        co_return;
    }
    const QString error = errorValue != nullptr && errorValue->asText() != nullptr
                              ? QString::fromStdString(*errorValue->asText())
                              : QString();
    // An error text ends the connection at once, with neither the grace time nor the count of
    // reports used below.
    if (!error.isEmpty() && connected_) {
        log().e(kLogTag, QStringLiteral("Service error detected: ") + error);
        connected_ = false;
        ticker_.cancel();
        hasSample_ = false;
        ++session_;
        publishIdle();
        co_return;
    }

    const std::int64_t reported = integerAt(*map, vpn::stats::kIsConnected);
    const TimePoint now = scheduler_.now();
    // A report of "down" is ignored during the grace time after connecting and not even counted.
    // After that, kDownReportsToGiveUp of them are needed with no report of "up" in between.
    // Without a start time the age is 0, which lies within the grace time.
    if (reported == 0 && connected_) {
        const auto since = connectedAt_ ? now - *connectedAt_ : std::chrono::microseconds(0);
        if (since < kDownReportGrace) {
            publishCurrent();
            co_return;
        }
        ++missedReports_;
        if (missedReports_ < kDownReportsToGiveUp) {
            publishCurrent();
            co_return;
        }
        // The runner already reports the tunnel gone; there is nothing to tell it.
        log().i(kLogTag, QStringLiteral("Native service disconnected (notification or system)"));
        connected_ = false;
        ticker_.cancel();
        connectedAt_.reset();
        missedReports_ = 0;
        hasSample_ = false;
        ++session_;
        publishIdle();
        co_return;
    }

    // One report of "up" starts the count again, while unreadable replies leave it as it is.
    if (reported != 0) {
        missedReports_ = 0;
    }
    const std::int64_t upload = integerAt(*map, vpn::stats::kUpload);
    const std::int64_t download = integerAt(*map, vpn::stats::kDownload);
    // The first sample has nothing to be compared with, so it leaves the rates alone and only
    // becomes the base for the next.
    if (!hasSample_ || !lastSampleAt_) {
        hasSample_ = true;
    } else {
        const double seconds =
            static_cast<double>(duration_cast<milliseconds>(now - *lastSampleAt_).count()) / 1000.0;
        // Two replies within the same millisecond give 0 seconds; the old rates then stay, which
        // avoids a division by zero. 1500 ms count as 1.5 seconds.
        if (seconds > 0) {
            uploadRate_ = rate(upload, lastUpload_, seconds);
            downloadRate_ = rate(download, lastDownload_, seconds);
        }
    }
    // The base moves on with each sample, so a rate covers only the time since the last one.
    lastUpload_ = upload;
    lastDownload_ = download;
    lastSampleAt_ = now;
    publishCurrent();
}

// No member is used after the wait, so neither `self` nor the session is checked, and lines that
// arrive after a stop are still logged.
QCoro::Task<void> XrayController::pollLogs() {
    std::optional<ChannelValue> reply;
    try {
        reply = co_await invokeNative(channel_, vpn::method::kGetXrayLogs);
    } catch (...) {
        // The runner does not offer core lines; its not-implemented reply lands here.
        reply.reset();
    }
    const ChannelList* lines = reply ? reply->asList() : nullptr;
    if (lines == nullptr) {
        co_return;
    }
    for (const ChannelValue& element : *lines) {
        const std::string* text = element.asText();
        // An element that is empty or no text is passed over without losing the lines after it.
        if (text == nullptr || text->empty()) {
            continue;
        }
        const QString line = QString::fromStdString(*text);
        log().addXrayLine(levelOfCoreLine(line), line);
    }
}

}  // namespace orvane
