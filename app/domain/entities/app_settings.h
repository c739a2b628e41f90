#pragma once

// Every user setting of the client in one immutable value, stored as one map under
// "app_settings" of the "settings" store. The proxy credentials are part of the value but never of
// the stored map: the settings state keeps them in the protected store.

#include "app/core/utils/json.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>

namespace orvane {

// The enumerations are stored by member name; the helpers below give the names, and read a name
// back as the member it names (none for a text that names no member).

enum class DnsPreset { system, cloudflare, google, quad9, adguard, custom };
enum class PingType { tcp, proxy, http };
enum class ServerSortMode { original, ping };
enum class SplitTunnelMode { off, excludeApps, includeApps };
// Stored as its text value, the level word of the core configuration's log block; each text value
// happens to equal the member's name.
enum class XrayLogLevel { none, warning, info, debug };

inline constexpr std::array kDnsPresets = {DnsPreset::system,  DnsPreset::cloudflare,
                                           DnsPreset::google,  DnsPreset::quad9,
                                           DnsPreset::adguard, DnsPreset::custom};
inline constexpr std::array kPingTypes = {PingType::tcp, PingType::proxy, PingType::http};
inline constexpr std::array kServerSortModes = {ServerSortMode::original, ServerSortMode::ping};
inline constexpr std::array kSplitTunnelModes = {SplitTunnelMode::off, SplitTunnelMode::excludeApps,
                                                 SplitTunnelMode::includeApps};
inline constexpr std::array kXrayLogLevels = {XrayLogLevel::none, XrayLogLevel::warning,
                                              XrayLogLevel::info, XrayLogLevel::debug};

QString memberName(DnsPreset value);
QString memberName(PingType value);
QString memberName(ServerSortMode value);
QString memberName(SplitTunnelMode value);
QString memberName(XrayLogLevel value);
QString textValue(XrayLogLevel value);

std::optional<DnsPreset> dnsPresetFromName(QStringView name);
std::optional<PingType> pingTypeFromName(QStringView name);
std::optional<ServerSortMode> serverSortModeFromName(QStringView name);
std::optional<SplitTunnelMode> splitTunnelModeFromName(QStringView name);
std::optional<XrayLogLevel> xrayLogLevelFromName(QStringView name);
std::optional<XrayLogLevel> xrayLogLevelFromTextValue(QStringView text);

class AppSettings {
  public:
    // What a new installation tests latency through the proxy with.
    static inline const QString kDefaultPingTestUrl =
        QStringLiteral("https://www.gstatic.com/generate_204");
    // Earlier versions stored this as their default; it does not answer 204, so reading it (or
    // any plain-http address of its host) gives the current default instead.
    static inline const QString kFormerPingTestUrl = QStringLiteral("https://cp.cloudflare.com/");
    static inline const QString kFormerPingTestHttpPrefix =
        QStringLiteral("http://cp.cloudflare.com");
    // A test URL as the checks use it: trimmed; blank and the former default give the default.
    static QString normalisedPingTestUrl(const std::optional<QString>& stored);

    static inline const QString kDefaultPresetId = QStringLiteral("global_proxy");

    // The all-defaults value is what runs until the store has been read. It has multiplexing on,
    // while a stored map without "enableMux" reads as off.
    struct Fields {
        DnsPreset dnsPreset = DnsPreset::system;
        QString customDnsServers = QStringLiteral("1.1.1.1");
        bool enableBuiltinGeoRouting = true;
        std::int64_t socksPort = 10808;
        std::int64_t httpPort = 10809;
        bool socksInboundEnabled = true;
        bool httpInboundEnabled = true;
        bool allowLan = false;
        bool allowInsecureSubscriptions = false;
        bool autoUpdateSubscriptions = false;
        bool autoConnectOnLaunch = false;
        bool autoStart = false;
        bool autoFailoverEnabled = true;
        bool proxyAuthEnabled = false;
        QString proxyUsername{};
        QString proxyPassword{};
        PingType pingType = PingType::tcp;
        QString pingTestUrl = kDefaultPingTestUrl;
        ServerSortMode serverSortMode = ServerSortMode::original;
        bool usePreset = false;
        QStringList activePresetIds = {kDefaultPresetId};
        bool bridgeEnabled = false;
        std::optional<QString> bridgeServerId{};
        bool enableAdBlock = false;
        bool enableMux = true;
        std::int64_t muxConcurrency = 8;
        std::int64_t muxXudpConcurrency = 8;
        QString muxXudpProxyUdp443 = QStringLiteral("reject");
        bool enableFragment = false;
        QString fragmentPackets = QStringLiteral("tlshello");
        std::int64_t fragmentLengthMin = 100;
        std::int64_t fragmentLengthMax = 200;
        std::int64_t fragmentIntervalMin = 10;
        std::int64_t fragmentIntervalMax = 20;
        XrayLogLevel logLevel = XrayLogLevel::warning;
        SplitTunnelMode splitTunnelMode = SplitTunnelMode::off;
        QStringList splitTunnelAppPackages{};

        friend bool operator==(const Fields&, const Fields&) = default;
    };

    // For copyWith: each field given replaces the old value, each field left out keeps it.
    // bridgeServerId can only be emptied through clearBridgeServerId, which wins over a
    // bridgeServerId given with it.
    struct Changes {
        std::optional<DnsPreset> dnsPreset{};
        std::optional<QString> customDnsServers{};
        std::optional<bool> enableBuiltinGeoRouting{};
        std::optional<std::int64_t> socksPort{};
        std::optional<std::int64_t> httpPort{};
        std::optional<bool> socksInboundEnabled{};
        std::optional<bool> httpInboundEnabled{};
        std::optional<bool> allowLan{};
        std::optional<bool> allowInsecureSubscriptions{};
        std::optional<bool> autoUpdateSubscriptions{};
        std::optional<bool> autoConnectOnLaunch{};
        std::optional<bool> autoStart{};
        std::optional<bool> autoFailoverEnabled{};
        std::optional<bool> proxyAuthEnabled{};
        std::optional<QString> proxyUsername{};
        std::optional<QString> proxyPassword{};
        std::optional<PingType> pingType{};
        std::optional<QString> pingTestUrl{};
        std::optional<ServerSortMode> serverSortMode{};
        std::optional<bool> usePreset{};
        std::optional<QStringList> activePresetIds{};
        std::optional<bool> bridgeEnabled{};
        std::optional<QString> bridgeServerId{};
        std::optional<bool> enableAdBlock{};
        std::optional<bool> enableMux{};
        std::optional<std::int64_t> muxConcurrency{};
        std::optional<std::int64_t> muxXudpConcurrency{};
        std::optional<QString> muxXudpProxyUdp443{};
        std::optional<bool> enableFragment{};
        std::optional<QString> fragmentPackets{};
        std::optional<std::int64_t> fragmentLengthMin{};
        std::optional<std::int64_t> fragmentLengthMax{};
        std::optional<std::int64_t> fragmentIntervalMin{};
        std::optional<std::int64_t> fragmentIntervalMax{};
        std::optional<XrayLogLevel> logLevel{};
        std::optional<SplitTunnelMode> splitTunnelMode{};
        std::optional<QStringList> splitTunnelAppPackages{};
        bool clearBridgeServerId = false;
    };

    AppSettings() = default;
    explicit AppSettings(Fields fields) : f_(std::move(fields)) {}

    // Reads a stored map. A present value of the wrong kind throws TypeError and the whole read
    // fails; absent or null gives the default. Enumeration names that match no member fall back to
    // their default silently. Reads the legacy single "activePresetId" when "activePresetIds" is
    // missing, and replaces a blank or former default latency-test URL with the current one.
    static AppSettings fromMap(const Json& map);
    // 35 keys in field order; the proxy credentials are left out.
    [[nodiscard]] Json toMap() const;
    [[nodiscard]] AppSettings copyWith(const Changes& changes) const;

    [[nodiscard]] const Fields& fields() const { return f_; }

    DnsPreset dnsPreset() const { return f_.dnsPreset; }
    // Comma-separated resolver addresses, used with DnsPreset::custom.
    const QString& customDnsServers() const { return f_.customDnsServers; }
    bool enableBuiltinGeoRouting() const { return f_.enableBuiltinGeoRouting; }
    std::int64_t socksPort() const { return f_.socksPort; }
    std::int64_t httpPort() const { return f_.httpPort; }
    bool socksInboundEnabled() const { return f_.socksInboundEnabled; }
    bool httpInboundEnabled() const { return f_.httpInboundEnabled; }
    bool allowLan() const { return f_.allowLan; }
    bool allowInsecureSubscriptions() const { return f_.allowInsecureSubscriptions; }
    bool autoUpdateSubscriptions() const { return f_.autoUpdateSubscriptions; }
    bool autoConnectOnLaunch() const { return f_.autoConnectOnLaunch; }
    bool autoStart() const { return f_.autoStart; }
    bool autoFailoverEnabled() const { return f_.autoFailoverEnabled; }
    bool proxyAuthEnabled() const { return f_.proxyAuthEnabled; }
    const QString& proxyUsername() const { return f_.proxyUsername; }
    const QString& proxyPassword() const { return f_.proxyPassword; }
    PingType pingType() const { return f_.pingType; }
    const QString& pingTestUrl() const { return f_.pingTestUrl; }
    ServerSortMode serverSortMode() const { return f_.serverSortMode; }
    bool usePreset() const { return f_.usePreset; }
    // In activation order.
    const QStringList& activePresetIds() const { return f_.activePresetIds; }
    bool bridgeEnabled() const { return f_.bridgeEnabled; }
    const std::optional<QString>& bridgeServerId() const { return f_.bridgeServerId; }
    bool enableAdBlock() const { return f_.enableAdBlock; }
    bool enableMux() const { return f_.enableMux; }
    std::int64_t muxConcurrency() const { return f_.muxConcurrency; }
    std::int64_t muxXudpConcurrency() const { return f_.muxXudpConcurrency; }
    // "reject", "allow" or "skip" as the screens offer them; passed on to the core as it is.
    const QString& muxXudpProxyUdp443() const { return f_.muxXudpProxyUdp443; }
    bool enableFragment() const { return f_.enableFragment; }
    const QString& fragmentPackets() const { return f_.fragmentPackets; }
    std::int64_t fragmentLengthMin() const { return f_.fragmentLengthMin; }
    std::int64_t fragmentLengthMax() const { return f_.fragmentLengthMax; }
    std::int64_t fragmentIntervalMin() const { return f_.fragmentIntervalMin; }
    std::int64_t fragmentIntervalMax() const { return f_.fragmentIntervalMax; }
    XrayLogLevel logLevel() const { return f_.logLevel; }
    SplitTunnelMode splitTunnelMode() const { return f_.splitTunnelMode; }
    // Full executable paths.
    const QStringList& splitTunnelAppPackages() const { return f_.splitTunnelAppPackages; }

    friend bool operator==(const AppSettings&, const AppSettings&) = default;

  private:
    Fields f_;
};

}  // namespace orvane
