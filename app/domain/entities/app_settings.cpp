#include "app/domain/entities/app_settings.h"

#include "app/core/utils/text.h"
#include "app/core/utils/utf8.h"
#include "app/domain/entities/stored_map_fields.h"

#include <string>
#include <string_view>

namespace orvane {

namespace {

// Opens every field error, so a log tells which record failed.
constexpr std::string_view kFieldPrefix = "Settings: ";

template <typename E, std::size_t N>
std::optional<E> memberNamed(QStringView name, const std::array<E, N>& members) {
    for (const E member : members) {
        if (memberName(member) == name) {
            return member;
        }
    }
    return std::nullopt;
}

// A stored name of another kind, or one that names no member, gives the default: enumerations
// were never strict about what they read.
template <typename E, std::size_t N>
E readEnum(const Json& map, std::string_view key, const std::array<E, N>& members, E fallback) {
    const auto value = map.find(key);
    if (value == map.end() || !value->is_string()) {
        return fallback;
    }
    return memberNamed(decodeUtf8Lossy(value->get_ref<const std::string&>()), members)
        .value_or(fallback);
}

QStringList readActivePresetIds(const Json& map) {
    if (map.contains("activePresetIds")) {
        return stored::textList(map, "activePresetIds", kFieldPrefix)
            .value_or(QStringList{AppSettings::kDefaultPresetId});
    }
    if (auto legacy = stored::text(map, "activePresetId", kFieldPrefix)) {
        return {*legacy};
    }
    return {AppSettings::kDefaultPresetId};
}

std::string utf8(const QString& text) {
    return encodeUtf8String(text);
}

template <typename T>
void replace(T& field, const std::optional<T>& given) {
    if (given) {
        field = *given;
    }
}

}  // namespace

QString memberName(DnsPreset value) {
    switch (value) {
        case DnsPreset::system:
            return QStringLiteral("system");
        case DnsPreset::cloudflare:
            return QStringLiteral("cloudflare");
        case DnsPreset::google:
            return QStringLiteral("google");
        case DnsPreset::quad9:
            return QStringLiteral("quad9");
        case DnsPreset::adguard:
            return QStringLiteral("adguard");
        case DnsPreset::custom:
            return QStringLiteral("custom");
    }
    return {};
}

QString memberName(PingType value) {
    switch (value) {
        case PingType::tcp:
            return QStringLiteral("tcp");
        case PingType::proxy:
            return QStringLiteral("proxy");
        case PingType::http:
            return QStringLiteral("http");
    }
    return {};
}

QString memberName(ServerSortMode value) {
    switch (value) {
        case ServerSortMode::original:
            return QStringLiteral("original");
        case ServerSortMode::ping:
            return QStringLiteral("ping");
    }
    return {};
}

QString memberName(SplitTunnelMode value) {
    switch (value) {
        case SplitTunnelMode::off:
            return QStringLiteral("off");
        case SplitTunnelMode::excludeApps:
            return QStringLiteral("excludeApps");
        case SplitTunnelMode::includeApps:
            return QStringLiteral("includeApps");
    }
    return {};
}

QString memberName(XrayLogLevel value) {
    switch (value) {
        case XrayLogLevel::none:
            return QStringLiteral("none");
        case XrayLogLevel::warning:
            return QStringLiteral("warning");
        case XrayLogLevel::info:
            return QStringLiteral("info");
        case XrayLogLevel::debug:
            return QStringLiteral("debug");
    }
    return {};
}

QString textValue(XrayLogLevel value) {
    return memberName(value);
}

std::optional<DnsPreset> dnsPresetFromName(QStringView name) {
    return memberNamed(name, kDnsPresets);
}
std::optional<PingType> pingTypeFromName(QStringView name) {
    return memberNamed(name, kPingTypes);
}
std::optional<ServerSortMode> serverSortModeFromName(QStringView name) {
    return memberNamed(name, kServerSortModes);
}
std::optional<SplitTunnelMode> splitTunnelModeFromName(QStringView name) {
    return memberNamed(name, kSplitTunnelModes);
}
std::optional<XrayLogLevel> xrayLogLevelFromName(QStringView name) {
    return memberNamed(name, kXrayLogLevels);
}
std::optional<XrayLogLevel> xrayLogLevelFromTextValue(QStringView text) {
    for (const XrayLogLevel level : kXrayLogLevels) {
        if (textValue(level) == text) {
            return level;
        }
    }
    return std::nullopt;
}

AppSettings AppSettings::fromMap(const Json& map) {
    using namespace stored;
    requireMap(map, "settings record");
    const Fields d;
    Fields f;
    f.dnsPreset = readEnum(map, "dnsPreset", kDnsPresets, d.dnsPreset);
    f.customDnsServers = text(map, "customDnsServers", kFieldPrefix).value_or(d.customDnsServers);
    f.enableBuiltinGeoRouting =
        boolean(map, "enableBuiltinGeoRouting", kFieldPrefix).value_or(d.enableBuiltinGeoRouting);
    f.socksPort = integer(map, "socksPort", kFieldPrefix).value_or(d.socksPort);
    f.httpPort = integer(map, "httpPort", kFieldPrefix).value_or(d.httpPort);
    f.socksInboundEnabled =
        boolean(map, "socksInboundEnabled", kFieldPrefix).value_or(d.socksInboundEnabled);
    f.httpInboundEnabled =
        boolean(map, "httpInboundEnabled", kFieldPrefix).value_or(d.httpInboundEnabled);
    f.allowLan = boolean(map, "allowLan", kFieldPrefix).value_or(d.allowLan);
    f.allowInsecureSubscriptions = boolean(map, "allowInsecureSubscriptions", kFieldPrefix)
                                       .value_or(d.allowInsecureSubscriptions);
    f.autoUpdateSubscriptions =
        boolean(map, "autoUpdateSubscriptions", kFieldPrefix).value_or(d.autoUpdateSubscriptions);
    f.autoConnectOnLaunch =
        boolean(map, "autoConnectOnLaunch", kFieldPrefix).value_or(d.autoConnectOnLaunch);
    f.autoStart = boolean(map, "autoStart", kFieldPrefix).value_or(d.autoStart);
    f.autoFailoverEnabled =
        boolean(map, "autoFailoverEnabled", kFieldPrefix).value_or(d.autoFailoverEnabled);
    f.proxyAuthEnabled =
        boolean(map, "proxyAuthEnabled", kFieldPrefix).value_or(d.proxyAuthEnabled);
    // Older versions kept the credentials here; the settings state moves them out when it finds
    // them, so they are read but never written back.
    f.proxyUsername = text(map, "proxyUsername", kFieldPrefix).value_or(d.proxyUsername);
    f.proxyPassword = text(map, "proxyPassword", kFieldPrefix).value_or(d.proxyPassword);
    f.pingType = readEnum(map, "pingType", kPingTypes, d.pingType);
    f.pingTestUrl = AppSettings::normalisedPingTestUrl(text(map, "pingTestUrl", kFieldPrefix));
    f.serverSortMode = readEnum(map, "serverSortMode", kServerSortModes, d.serverSortMode);
    f.usePreset = boolean(map, "usePreset", kFieldPrefix).value_or(d.usePreset);
    f.activePresetIds = readActivePresetIds(map);
    f.bridgeEnabled = boolean(map, "bridgeEnabled", kFieldPrefix).value_or(d.bridgeEnabled);
    f.bridgeServerId = text(map, "bridgeServerId", kFieldPrefix);
    f.enableAdBlock = boolean(map, "enableAdBlock", kFieldPrefix).value_or(d.enableAdBlock);
    // Off when not stored, unlike the all-defaults value: a new installation starts without it.
    f.enableMux = boolean(map, "enableMux", kFieldPrefix).value_or(false);
    f.muxConcurrency = integer(map, "muxConcurrency", kFieldPrefix).value_or(d.muxConcurrency);
    f.muxXudpConcurrency =
        integer(map, "muxXudpConcurrency", kFieldPrefix).value_or(d.muxXudpConcurrency);
    f.muxXudpProxyUdp443 =
        text(map, "muxXudpProxyUdp443", kFieldPrefix).value_or(d.muxXudpProxyUdp443);
    f.enableFragment = boolean(map, "enableFragment", kFieldPrefix).value_or(d.enableFragment);
    f.fragmentPackets = text(map, "fragmentPackets", kFieldPrefix).value_or(d.fragmentPackets);
    f.fragmentLengthMin =
        integer(map, "fragmentLengthMin", kFieldPrefix).value_or(d.fragmentLengthMin);
    f.fragmentLengthMax =
        integer(map, "fragmentLengthMax", kFieldPrefix).value_or(d.fragmentLengthMax);
    f.fragmentIntervalMin =
        integer(map, "fragmentIntervalMin", kFieldPrefix).value_or(d.fragmentIntervalMin);
    f.fragmentIntervalMax =
        integer(map, "fragmentIntervalMax", kFieldPrefix).value_or(d.fragmentIntervalMax);
    // Unlike the other enumerations, a level of another kind is refused.
    if (const auto level = text(map, "logLevel", kFieldPrefix)) {
        f.logLevel = xrayLogLevelFromTextValue(*level).value_or(d.logLevel);
    }
    f.splitTunnelMode = readEnum(map, "splitTunnelMode", kSplitTunnelModes, d.splitTunnelMode);
    f.splitTunnelAppPackages =
        textList(map, "splitTunnelAppPackages", kFieldPrefix).value_or(QStringList());
    return AppSettings(std::move(f));
}

Json AppSettings::toMap() const {
    Json map = Json::object();
    map["dnsPreset"] = utf8(memberName(f_.dnsPreset));
    map["customDnsServers"] = utf8(f_.customDnsServers);
    map["enableBuiltinGeoRouting"] = f_.enableBuiltinGeoRouting;
    map["socksPort"] = f_.socksPort;
    map["httpPort"] = f_.httpPort;
    map["socksInboundEnabled"] = f_.socksInboundEnabled;
    map["httpInboundEnabled"] = f_.httpInboundEnabled;
    map["allowLan"] = f_.allowLan;
    map["allowInsecureSubscriptions"] = f_.allowInsecureSubscriptions;
    map["autoUpdateSubscriptions"] = f_.autoUpdateSubscriptions;
    map["autoConnectOnLaunch"] = f_.autoConnectOnLaunch;
    map["autoStart"] = f_.autoStart;
    map["autoFailoverEnabled"] = f_.autoFailoverEnabled;
    map["proxyAuthEnabled"] = f_.proxyAuthEnabled;
    map["pingType"] = utf8(memberName(f_.pingType));
    map["pingTestUrl"] = utf8(f_.pingTestUrl);
    map["serverSortMode"] = utf8(memberName(f_.serverSortMode));
    map["usePreset"] = f_.usePreset;
    map["activePresetIds"] = stored::textArray(f_.activePresetIds);
    map["bridgeEnabled"] = f_.bridgeEnabled;
    map["bridgeServerId"] = stored::textOrNull(f_.bridgeServerId);
    map["enableAdBlock"] = f_.enableAdBlock;
    map["enableMux"] = f_.enableMux;
    map["muxConcurrency"] = f_.muxConcurrency;
    map["muxXudpConcurrency"] = f_.muxXudpConcurrency;
    map["muxXudpProxyUdp443"] = utf8(f_.muxXudpProxyUdp443);
    map["enableFragment"] = f_.enableFragment;
    map["fragmentPackets"] = utf8(f_.fragmentPackets);
    map["fragmentLengthMin"] = f_.fragmentLengthMin;
    map["fragmentLengthMax"] = f_.fragmentLengthMax;
    map["fragmentIntervalMin"] = f_.fragmentIntervalMin;
    map["fragmentIntervalMax"] = f_.fragmentIntervalMax;
    map["logLevel"] = utf8(textValue(f_.logLevel));
    map["splitTunnelMode"] = utf8(memberName(f_.splitTunnelMode));
    map["splitTunnelAppPackages"] = stored::textArray(f_.splitTunnelAppPackages);
    return map;
}

AppSettings AppSettings::copyWith(const Changes& c) const {
    Fields f = f_;
    replace(f.dnsPreset, c.dnsPreset);
    replace(f.customDnsServers, c.customDnsServers);
    replace(f.enableBuiltinGeoRouting, c.enableBuiltinGeoRouting);
    replace(f.socksPort, c.socksPort);
    replace(f.httpPort, c.httpPort);
    replace(f.socksInboundEnabled, c.socksInboundEnabled);
    replace(f.httpInboundEnabled, c.httpInboundEnabled);
    replace(f.allowLan, c.allowLan);
    replace(f.allowInsecureSubscriptions, c.allowInsecureSubscriptions);
    replace(f.autoUpdateSubscriptions, c.autoUpdateSubscriptions);
    replace(f.autoConnectOnLaunch, c.autoConnectOnLaunch);
    replace(f.autoStart, c.autoStart);
    replace(f.autoFailoverEnabled, c.autoFailoverEnabled);
    replace(f.proxyAuthEnabled, c.proxyAuthEnabled);
    replace(f.proxyUsername, c.proxyUsername);
    replace(f.proxyPassword, c.proxyPassword);
    replace(f.pingType, c.pingType);
    replace(f.pingTestUrl, c.pingTestUrl);
    replace(f.serverSortMode, c.serverSortMode);
    replace(f.usePreset, c.usePreset);
    replace(f.activePresetIds, c.activePresetIds);
    replace(f.bridgeEnabled, c.bridgeEnabled);
    if (c.clearBridgeServerId) {
        f.bridgeServerId.reset();
    } else if (c.bridgeServerId) {
        f.bridgeServerId = c.bridgeServerId;
    }
    replace(f.enableAdBlock, c.enableAdBlock);
    replace(f.enableMux, c.enableMux);
    replace(f.muxConcurrency, c.muxConcurrency);
    replace(f.muxXudpConcurrency, c.muxXudpConcurrency);
    replace(f.muxXudpProxyUdp443, c.muxXudpProxyUdp443);
    replace(f.enableFragment, c.enableFragment);
    replace(f.fragmentPackets, c.fragmentPackets);
    replace(f.fragmentLengthMin, c.fragmentLengthMin);
    replace(f.fragmentLengthMax, c.fragmentLengthMax);
    replace(f.fragmentIntervalMin, c.fragmentIntervalMin);
    replace(f.fragmentIntervalMax, c.fragmentIntervalMax);
    replace(f.logLevel, c.logLevel);
    replace(f.splitTunnelMode, c.splitTunnelMode);
    replace(f.splitTunnelAppPackages, c.splitTunnelAppPackages);
    return AppSettings(std::move(f));
}

QString AppSettings::normalisedPingTestUrl(const std::optional<QString>& stored) {
    QString url = trimText(stored.value_or(QString()));
    if (url.isEmpty() || url == kFormerPingTestUrl || url.startsWith(kFormerPingTestHttpPrefix)) {
        return kDefaultPingTestUrl;
    }
    return url;
}

}  // namespace orvane
