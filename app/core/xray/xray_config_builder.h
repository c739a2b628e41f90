#pragma once

// The configuration the outside Xray core runs a connection with. The text is the interface to
// the core: key names, nesting, value types and key order are what the core and the latency
// tester expect, so every object is built by setting its keys in a fixed order.

#include "app/core/utils/json.h"
#include "app/domain/entities/app_settings.h"
#include "app/domain/entities/routing_preset.h"
#include "app/domain/entities/server_profile.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <vector>

namespace orvane {

class XrayConfigBuilder {
  public:
    static inline const QString kZeroUuid = QStringLiteral("00000000-0000-0000-0000-000000000000");
    static inline const QString kLogTag = QStringLiteral("XrayConfig");

    // The whole configuration as compact JSON. Undecodable stored definitions degrade to
    // defaults; a stored outbound or whole configuration holding a value of the wrong kind where
    // it is read throws TypeError.
    static QString buildXrayConfig(const ServerProfile& server,
                                   const std::optional<ServerProfile>& bridge,
                                   const std::optional<RoutingPreset>& preset,
                                   const AppSettings& settings);

    // ---- one server as one outbound ----

    // protocol is the server's protocol in lower case; proxyTag names the outbound this one
    // dials through.
    static Json buildProxyOutbound(const ServerProfile& server, const QString& protocol,
                                   const QString& tag, const std::optional<QString>& proxyTag);
    static Json withMux(Json outbound, bool forLatencyProbe, const AppSettings& settings);
    static Json withStabilitySockopt(Json outbound);
    static Json buildFragmentFreedom(const AppSettings& settings);
    static std::optional<Json> primaryOutboundFromFull(const Json& fullConfig);
    // The tag of a whole configuration's primary outbound when none of its outbounds is tagged
    // "proxy" (the rules must lead there, or everything would go direct); none otherwise.
    static std::optional<QString> egressTagOfFull(const Json& fullConfig);
    static bool isNonServerOutboundProtocol(QStringView lowerProtocol);
    static bool usesXtlsFlow(const Json& outbound);

    // ---- assembly ----

    static Json buildConnectionOutbounds(const std::optional<ServerProfile>& bridge,
                                         const ServerProfile& server, const AppSettings& settings,
                                         bool forLatencyProbe = false);
    static Json buildRoutingRules(bool enableAdBlock, bool bridgeMode,
                                  const std::optional<RoutingPreset>& preset,
                                  const AppSettings& settings,
                                  const std::optional<QString>& proxyEgressTag = std::nullopt,
                                  bool useBalancer = false);
    // Domains normalised, suffixes as "domain:", keywords as "keyword:"; empty results dropped.
    static Json encodeDomainRules(const QStringList& domains, const QStringList& suffixes,
                                  const QStringList& keywords = {});
    // Empty for an entry to drop (warned about when it names an unknown geosite category).
    static QString normalizeDomainToken(QStringView entry);
    static bool isKnownGeositeToken(QStringView token);
    static Json normalizeIpRules(const QStringList& entries);
    static bool isKnownGeoipToken(QStringView token);
    // "80,443,1000-2000"; empty when no entry is left.
    static QString encodePortRules(const QStringList& entries);
    static QStringList normalizeProcessRules(const AppSettings& settings);

    // ---- latency tests ----

    // One server (behind its bridge in bridge mode) reachable through a local HTTP inbound on
    // `port`. No mux and no fragmenting hop: a probe measures the server, not the decorations.
    static QString buildLatencyTestConfig(const ServerProfile& server,
                                          const std::optional<ServerProfile>& bridge, int port,
                                          const AppSettings& settings);
    // Server i behind the HTTP inbound on basePort + i, each on its own route, so one core
    // measures them all at once.
    static QString buildMultiLatencyTestConfig(const std::vector<ServerProfile>& servers,
                                               int basePort, const AppSettings& settings);
    // The outbounds alone, for a runner that measures by itself.
    static QString buildOutboundProbeConfig(const ServerProfile& server);
    static Json buildProbeHttpInbound(int port);
    static Json buildDnsForProbe(const AppSettings& settings);
};

class XrayUtils {
  public:
    // True only for text that parses as a JSON object. Never throws.
    static bool validateXrayConfig(QStringView text);
};

}  // namespace orvane
