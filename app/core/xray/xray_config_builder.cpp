// The connection configuration: inbounds, the outbound chain, routing and DNS.

#include "app/core/xray/xray_config_builder.h"

#include "app/core/log/log_service.h"
#include "app/core/parsers/xray_outbound_remark_codec.h"
#include "app/core/utils/errors.h"
#include "app/core/utils/text.h"
#include "app/core/xray/known_geo_categories.h"
#include "app/domain/entities/dns_settings.h"

#include <QSet>

#include <string>

namespace orvane {

namespace {

// Turns a server profile, an optional bridge profile, an optional routing preset and the app
// settings into one compact JSON text for the Xray core. buildXrayConfig drives the work: it picks
// between a whole configuration decoded from the server's remark and a chain built from the
// profiles, then adds inbounds, policy and DNS around the result. Outbounds and routing rules are
// built separately and meet only through tag strings such as "proxy", "bridge_input", "frag",
// "direct" and "block", so a tag renamed on one side must be renamed on the other. The helpers at
// the end clean user-entered domain, IP, port and process lists before they become rules. No state
// is kept between calls.
std::string utf8(const QString& text) {
    return text.toStdString();
}

// The switch alone is not enough: callers dereference the bridge once this returns true, so the
// presence check has to stay part of the answer.
bool isBridgeMode(const std::optional<ServerProfile>& bridge, const AppSettings& settings) {
    return settings.bridgeEnabled() && bridge.has_value();
}

QString bindAddress(const AppSettings& settings) {
    return settings.allowLan() ? QStringLiteral("0.0.0.0") : QStringLiteral("127.0.0.1");
}

// A half-filled pair counts as no credentials: with a user name but a blank password, the socks
// inbound says "noauth" and the http inbound gets no accounts.
bool proxyCredentialsApply(const AppSettings& settings) {
    return settings.proxyAuthEnabled() && !settings.proxyUsername().isEmpty() &&
           !settings.proxyPassword().isEmpty();
}

Json accounts(const AppSettings& settings) {
    return Json::array(
        {Json{{"user", utf8(settings.proxyUsername())}, {"pass", utf8(settings.proxyPassword())}}});
}

// The tun inbound listens on no port, hence the 0, and takes nothing from the settings. With
// autoRoute off the core is not asked to set up system routes itself.
Json buildTunInbound() {
    Json tunSettings = Json::object();
    tunSettings["network"] = "tcp,udp";
    tunSettings["mtu"] = 1400;
    tunSettings["autoRoute"] = false;
    tunSettings["strictRoute"] = false;
    tunSettings["endpointIndependentNat"] = true;
    tunSettings["stack"] = "gvisor";
    // Packets from a tun device carry only IP addresses, so domain rules depend on the name
    // sniffed from HTTP, TLS or QUIC. With routeOnly false the sniffed name also replaces the
    // destination, rather than serving for rule matching alone.
    Json sniffing = Json::object();
    sniffing["enabled"] = true;
    sniffing["destOverride"] = Json::array({"http", "tls", "quic"});
    sniffing["routeOnly"] = false;
    Json in = Json::object();
    in["tag"] = "tun";
    in["port"] = 0;
    in["protocol"] = "tun";
    in["settings"] = std::move(tunSettings);
    in["sniffing"] = std::move(sniffing);
    return in;
}

Json buildSocksInbound(const AppSettings& settings) {
    const bool auth = proxyCredentialsApply(settings);
    Json socksSettings = Json::object();
    socksSettings["udp"] = true;
    // For SOCKS this is the address the core reports to clients for UDP traffic, so it follows the
    // same LAN choice as the listen address below.
    socksSettings["ip"] = utf8(bindAddress(settings));
    socksSettings["auth"] = auth ? "password" : "noauth";
    if (auth) {
        socksSettings["accounts"] = accounts(settings);
    }
    Json in = Json::object();
    in["tag"] = "socks";
    in["listen"] = utf8(bindAddress(settings));
    in["port"] = settings.socksPort();
    in["protocol"] = "socks";
    in["settings"] = std::move(socksSettings);
    return in;
}

Json buildHttpInbound(const AppSettings& settings) {
    Json httpSettings = Json::object();
    httpSettings["allowTransparent"] = false;
    httpSettings["ip"] = utf8(bindAddress(settings));
    if (proxyCredentialsApply(settings)) {
        httpSettings["accounts"] = accounts(settings);
    }
    Json in = Json::object();
    in["tag"] = "http";
    in["listen"] = utf8(bindAddress(settings));
    in["port"] = settings.httpPort();
    in["protocol"] = "http";
    in["settings"] = std::move(httpSettings);
    return in;
}

// Suits protocols that work without settings, which is why freedom and blackhole are built here
// and servers are not.
Json fixedOutbound(const char* tag, const char* protocol) {
    Json out = Json::object();
    out["tag"] = tag;
    out["protocol"] = protocol;
    return out;
}

// An absent or null protocol gives an empty string, while a number or list throws TypeError and
// aborts the build. Lower-casing makes "Freedom" and "freedom" compare alike.
QString lowerProtocolOf(const Json& outbound) {
    const auto it = outbound.find("protocol");
    if (it == outbound.end() || it->is_null()) {
        return {};
    }
    if (!it->is_string()) {
        throw TypeError(std::string("Expected a text for \"protocol\", got ") + jsonKindName(*it));
    }
    return QString::fromStdString(it->get<std::string>()).toLower();
}

// Keeps the subscription's outbounds in their order and appends the helpers after them, because
// Xray sends traffic that matches no rule to the first outbound. For example, [proxy, direct]
// without fragmenting becomes [proxy, direct, block]. Entries that are not objects are skipped,
// and a missing list still yields direct and block.
Json buildConnectionOutboundsFromSubscriptionFull(const Json& full, const AppSettings& settings,
                                                  bool forLatencyProbe) {
    const bool fragmenting = settings.enableFragment() && !forLatencyProbe;
    Json result = Json::array();
    bool hasDirect = false;
    bool hasBlock = false;
    if (const auto outbounds = full.find("outbounds");
        outbounds != full.end() && outbounds->is_array()) {
        for (const Json& entry : *outbounds) {
            if (!entry.is_object()) {
                continue;
            }
            Json copy = entry;
            // Outbounds that lead to a server are made to dial through "frag", replacing a
            // proxySettings value they already had. The matching outbound is appended after the
            // loop under the same flag, so the two conditions must stay in step or the tag would
            // point at nothing.
            if (fragmenting &&
                !XrayConfigBuilder::isNonServerOutboundProtocol(lowerProtocolOf(copy))) {
                copy["proxySettings"] = Json{{"tag", "frag"}};
            }
            copy = XrayConfigBuilder::withStabilitySockopt(std::move(copy));
            // The tags must be read before the copy is moved into the result. The match is exact
            // and prevents a second outbound with the same tag from being added below.
            if (const auto tag = copy.find("tag"); tag != copy.end() && tag->is_string()) {
                hasDirect = hasDirect || *tag == "direct";
                hasBlock = hasBlock || *tag == "block";
            }
            result.push_back(std::move(copy));
        }
    }
    if (fragmenting) {
        result.push_back(XrayConfigBuilder::buildFragmentFreedom(settings));
    }
    if (!hasDirect) {
        result.push_back(fixedOutbound("direct", "freedom"));
    }
    if (!hasBlock) {
        result.push_back(fixedOutbound("block", "blackhole"));
    }
    return result;
}

// Absent, non-text and blank values all give nullopt, so callers never receive an empty tag. " a "
// is returned as "a".
std::optional<QString> trimmedTag(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    const QString tag = trimText(QString::fromStdString(it->get<std::string>()));
    return tag.isEmpty() ? std::nullopt : std::optional<QString>(tag);
}

// The first rule with a usable balancerTag wins, since that is the balancer the subscription
// really sends traffic to. Without one, the tag of the first declared balancer is used and later
// ones are not tried. nullopt tells the caller to route to a plain outbound.
std::optional<QString> balancerTagFromRouting(const Json& routing) {
    if (const auto rules = routing.find("rules"); rules != routing.end() && rules->is_array()) {
        for (const Json& rule : *rules) {
            if (rule.is_object()) {
                if (std::optional<QString> tag = trimmedTag(rule, "balancerTag")) {
                    return tag;
                }
            }
        }
    }
    if (const auto balancers = routing.find("balancers");
        balancers != routing.end() && balancers->is_array() && !balancers->empty() &&
        balancers->front().is_object()) {
        return trimmedTag(balancers->front(), "tag");
    }
    return std::nullopt;
}

// Keeps the subscription's domainStrategy and balancers but drops its rules, which are rebuilt
// from the app's own settings and preset. The old rules serve just to find the balancer. A routing
// or domainStrategy value of the wrong type throws TypeError, while null counts as absent.
Json buildRoutingFromSubscriptionFull(const Json& full, const std::optional<RoutingPreset>& preset,
                                      const AppSettings& settings) {
    Json routing = Json::object();
    if (const auto it = full.find("routing"); it != full.end() && !it->is_null()) {
        if (!it->is_object()) {
            throw TypeError(std::string("Expected a map for \"routing\", got ") +
                            jsonKindName(*it));
        }
        routing = *it;
    }
    const std::optional<QString> balancer = balancerTagFromRouting(routing);
    Json out = Json::object();
    out["domainStrategy"] = "IPIfNonMatch";
    if (const auto it = routing.find("domainStrategy"); it != routing.end() && !it->is_null()) {
        if (!it->is_string()) {
            throw TypeError(std::string("Expected a text for \"domainStrategy\", got ") +
                            jsonKindName(*it));
        }
        out["domainStrategy"] = *it;
    }
    if (const auto it = routing.find("balancers"); it != routing.end()) {
        out["balancers"] = *it;
    }
    // A balancer comes first, then the tag egressTagOfFull finds, then "proxy". A lone server
    // tagged "nl-1" therefore gives "nl-1", so the rules name an outbound that exists.
    const std::optional<QString> egress =
        balancer ? balancer
                 : XrayConfigBuilder::egressTagOfFull(full).value_or(QStringLiteral("proxy"));
    // Bridge mode is passed as false because a whole configuration is used only outside it. The
    // last argument makes the rules write the egress under "balancerTag" instead of "outboundTag".
    out["rules"] = XrayConfigBuilder::buildRoutingRules(settings.enableAdBlock(), false, preset,
                                                        settings, egress, balancer.has_value());
    return out;
}

// Balancer strategies that choose by measured latency or load read their results from these
// top-level sections, so they must travel with the copied balancers.
void addObservatory(Json& config, const Json& full) {
    for (const char* key : {"burstObservatory", "observatory"}) {
        if (const auto it = full.find(key); it != full.end() && it->is_object()) {
            config[key] = *it;
        }
    }
}

// Builds a rule with one matcher and one target. With "domain", ["domain:example.com"],
// "outboundTag" and "direct" it sends that domain straight out. The target key is a parameter
// because a balancer is named under a different key than an outbound.
Json fieldRule(const char* matcher, Json value, const char* targetKey, const QString& target) {
    Json rule = Json::object();
    rule["type"] = "field";
    rule[matcher] = std::move(value);
    rule[targetKey] = utf8(target);
    return rule;
}

// These names must equal the tags set by the three inbound builders, otherwise the closing rule
// would miss that inbound's traffic. Naming an inbound that is switched off does no harm, as no
// traffic carries its tag.
Json allInbounds() {
    return Json::array({"socks", "http", "tun"});
}

}  // namespace

// The remark is decoded here for routing and again inside buildConnectionOutbounds for the
// outbounds. Both apply the same test, a decoded configuration and no bridge mode, and must go on
// doing so, or the rules would name tags from one form while the outbounds come from the other.
QString XrayConfigBuilder::buildXrayConfig(const ServerProfile& server,
                                           const std::optional<ServerProfile>& bridge,
                                           const std::optional<RoutingPreset>& presetGiven,
                                           const AppSettings& settings) {
    // Dropping the preset when presets are switched off makes buildRoutingRules end in its
    // proxy-everything rule.
    const std::optional<RoutingPreset> preset =
        settings.usePreset() ? presetGiven : std::optional<RoutingPreset>();
    const bool bridgeMode = isBridgeMode(bridge, settings);
    const std::optional<Json> full = XrayOutboundRemarkCodec::decodeXrayFullConfig(server.remark());
    const bool useFull = full.has_value() && !bridgeMode;

    Json outbounds = buildConnectionOutbounds(bridge, server, settings);
    Json routing;
    if (useFull) {
        routing = buildRoutingFromSubscriptionFull(*full, preset, settings);
    } else {
        routing = Json::object();
        routing["domainStrategy"] = "IPIfNonMatch";
        routing["rules"] =
            buildRoutingRules(settings.enableAdBlock(), bridgeMode, preset, settings);
    }

    Json config = Json::object();
    config["log"] = Json{{"loglevel", utf8(memberName(settings.logLevel()))}};
    // The empty object is what turns the core's counters on; the statsOutbound and statsInbound
    // flags in the policy have nothing to count into without it.
    config["stats"] = Json::object();
    // Level 0 is the one Xray applies to users without a level of their own. The four times are in
    // seconds and bufferSize is in kilobytes per connection.
    Json level0 = Json::object();
    level0["handshake"] = 60;
    level0["connIdle"] = 300;
    level0["uplinkOnly"] = 300;
    level0["downlinkOnly"] = 300;
    level0["bufferSize"] = 512;
    Json system = Json::object();
    system["statsOutboundUplink"] = true;
    system["statsOutboundDownlink"] = true;
    system["statsInboundUplink"] = true;
    system["statsInboundDownlink"] = true;
    Json policy = Json::object();
    policy["levels"] = Json{{"0", std::move(level0)}};
    policy["system"] = std::move(system);
    config["policy"] = std::move(policy);
    if (useFull) {
        addObservatory(config, *full);
    }
    Json inbounds = Json::array({buildTunInbound()});
    if (settings.socksInboundEnabled()) {
        inbounds.push_back(buildSocksInbound(settings));
    }
    if (settings.httpInboundEnabled()) {
        inbounds.push_back(buildHttpInbound(settings));
    }
    config["inbounds"] = std::move(inbounds);
    config["outbounds"] = std::move(outbounds);
    config["routing"] = std::move(routing);
    config["dns"] = DnsSettings::xrayBlock(settings);
    return QString::fromStdString(toCompactJson(config));
}

// Builds the chain with the default outbound first. In bridge mode the server is tagged
// "bridge_input" and dials through "proxy", which is then the bridge, so traffic runs
// bridge_input, proxy, frag, network. Without a bridge the server itself is "proxy". A latency
// probe leaves fragmenting out.
Json XrayConfigBuilder::buildConnectionOutbounds(const std::optional<ServerProfile>& bridge,
                                                 const ServerProfile& server,
                                                 const AppSettings& settings,
                                                 bool forLatencyProbe) {
    const bool bridgeMode = isBridgeMode(bridge, settings);
    const bool fragmenting = settings.enableFragment() && !forLatencyProbe;
    if (!bridgeMode) {
        if (const std::optional<Json> full =
                XrayOutboundRemarkCodec::decodeXrayFullConfig(server.remark())) {
            return buildConnectionOutboundsFromSubscriptionFull(*full, settings, forLatencyProbe);
        }
    }
    // Only the hop that touches the network goes through "frag". In bridge mode that is the
    // bridge, and the server's connection travels inside it.
    const std::optional<QString> lastHop =
        fragmenting ? std::optional<QString>(QStringLiteral("frag")) : std::nullopt;
    Json result = Json::array();
    const std::optional<QString> serverHop =
        bridgeMode ? std::optional<QString>(QStringLiteral("proxy")) : lastHop;
    // This entry must stay first: Xray uses the first outbound for unmatched traffic, and in
    // bridge mode that has to be the start of the chain.
    result.push_back(withStabilitySockopt(withMux(
        buildProxyOutbound(server, server.protocol().toLower(),
                           bridgeMode ? QStringLiteral("bridge_input") : QStringLiteral("proxy"),
                           serverHop),
        forLatencyProbe, settings)));
    if (bridgeMode) {
        result.push_back(
            withStabilitySockopt(withMux(buildProxyOutbound(*bridge, bridge->protocol().toLower(),
                                                            QStringLiteral("proxy"), lastHop),
                                         forLatencyProbe, settings)));
    }
    if (fragmenting) {
        result.push_back(buildFragmentFreedom(settings));
    }
    result.push_back(fixedOutbound("direct", "freedom"));
    result.push_back(fixedOutbound("block", "blackhole"));
    return result;
}

// Xray takes the first rule that matches, so the order here is the precedence: ads, split
// tunnelling, the preset, then a closing rule that catches the rest. proxyEgressTag is ignored in
// bridge mode, where the entry is always "bridge_input".
Json XrayConfigBuilder::buildRoutingRules(bool enableAdBlock, bool bridgeMode,
                                          const std::optional<RoutingPreset>& preset,
                                          const AppSettings& settings,
                                          const std::optional<QString>& proxyEgressTag,
                                          bool useBalancer) {
    const QString proxyTarget = bridgeMode ? QStringLiteral("bridge_input")
                                           : proxyEgressTag.value_or(QStringLiteral("proxy"));
    const char* proxyKey = useBalancer ? "balancerTag" : "outboundTag";
    const QString direct = QStringLiteral("direct");
    const QString block = QStringLiteral("block");
    Json rules = Json::array();
    const auto closeToDirect = [&] {
        rules.push_back(fieldRule("inboundTag", allInbounds(), "outboundTag", direct));
    };

    // Standing first, this blocks ad domains even for programs that split tunnelling would send
    // direct.
    if (enableAdBlock) {
        rules.push_back(
            fieldRule("domain", Json::array({"geosite:category-ads-all"}), "outboundTag", block));
    }
    const QStringList programs = normalizeProcessRules(settings);
    Json programList = Json::array();
    for (const QString& program : programs) {
        programList.push_back(utf8(program));
    }
    // Listed programs are proxied and everything else goes direct, so the preset is never
    // consulted. An empty list falls through to the ordinary rules; otherwise choosing this mode
    // with nothing listed would leave no program proxied.
    if (settings.splitTunnelMode() == SplitTunnelMode::includeApps && !programs.isEmpty()) {
        rules.push_back(fieldRule("process", std::move(programList), proxyKey, proxyTarget));
        closeToDirect();
        return rules;
    }
    // Placed ahead of the preset, so an excluded program stays direct even for a destination the
    // preset blocks or proxies. The list can be moved here because the branch above has returned
    // if it used it.
    if (settings.splitTunnelMode() == SplitTunnelMode::excludeApps && !programs.isEmpty()) {
        rules.push_back(fieldRule("process", std::move(programList), "outboundTag", direct));
    }
    if (preset) {
        const RoutingPreset& p = *preset;
        // Empty lists add no rule in these three helpers, since a rule whose matcher has no values
        // would be invalid or match in unintended ways.
        const auto addDomains = [&](Json list, const char* key, const QString& target) {
            if (!list.empty()) {
                rules.push_back(fieldRule("domain", std::move(list), key, target));
            }
        };
        const auto addIps = [&](const QStringList& entries, const char* key,
                                const QString& target) {
            Json list = normalizeIpRules(entries);
            if (!list.empty()) {
                rules.push_back(fieldRule("ip", std::move(list), key, target));
            }
        };
        const auto addPorts = [&](const QStringList& entries, const char* key,
                                  const QString& target) {
            const QString ports = encodePortRules(entries);
            if (!entries.isEmpty() && !ports.isEmpty()) {
                rules.push_back(fieldRule("port", utf8(ports), key, target));
            }
        };
        if (settings.enableBuiltinGeoRouting() && p.bypassLan()) {
            rules.push_back(fieldRule("ip", Json::array({"geoip:private"}), "outboundTag", direct));
        }
        // Within the preset, block beats proxy and proxy beats direct. A domain listed under both
        // proxy and direct is proxied, because its proxy rule is met first.
        addDomains(encodeDomainRules(p.blockDomains(), p.blockDomainSuffixes()), "outboundTag",
                   block);
        addIps(p.blockIps(), "outboundTag", block);
        addPorts(p.blockPorts(), "outboundTag", block);
        addDomains(
            encodeDomainRules(p.proxyDomains(), p.proxyDomainSuffixes(), p.proxyDomainKeywords()),
            proxyKey, proxyTarget);
        addIps(p.proxyIps(), proxyKey, proxyTarget);
        addPorts(p.proxyPorts(), proxyKey, proxyTarget);
        addDomains(encodeDomainRules(p.directDomains(), p.directDomainSuffixes(),
                                     p.directDomainKeywords()),
                   "outboundTag", direct);
        addIps(p.directIps(), "outboundTag", direct);
        addPorts(p.directPorts(), "outboundTag", direct);
    }
    // Without a preset, or with a global one, the remainder is proxied; otherwise only what the
    // lists named is proxied and the rest goes direct.
    if (preset && !preset->globalProxy()) {
        closeToDirect();
    } else {
        rules.push_back(fieldRule("inboundTag", allInbounds(), proxyKey, proxyTarget));
    }
    return rules;
}

// Merges three lists into one matcher array in the order domains, suffixes, keywords. Domain
// "example.com", suffix "example.org" and keyword "shop" give "domain:example.com",
// "domain:example.org" and "keyword:shop". Only the first list may carry its own prefixes, as it
// alone passes through normalizeDomainToken.
Json XrayConfigBuilder::encodeDomainRules(const QStringList& domains, const QStringList& suffixes,
                                          const QStringList& keywords) {
    Json out = Json::array();
    for (const QString& domain : domains) {
        const QString token = normalizeDomainToken(domain);
        if (!token.isEmpty()) {
            out.push_back(utf8(token));
        }
    }
    // A blank suffix or keyword would match every domain.
    for (const auto& [list, prefix] :
         {std::pair{&suffixes, "domain:"}, std::pair{&keywords, "keyword:"}}) {
        for (const QString& entry : *list) {
            const QString trimmed = trimText(entry);
            if (!trimmed.isEmpty()) {
                out.push_back(prefix + utf8(trimmed));
            }
        }
    }
    return out;
}

// An empty result means the entry is to be left out. "example.com" becomes "domain:example.com",
// which also covers its subdomains, while an entry with a colon, such as "full:example.com", keeps
// the matcher the user chose.
QString XrayConfigBuilder::normalizeDomainToken(QStringView entry) {
    const QString token = trimText(entry);
    if (token.isEmpty()) {
        return token;
    }
    // Unknown categories are dropped with a warning because the core refuses a whole configuration
    // that names a category its geo data lacks.
    if (token.size() > 8 && token.left(8).compare(u"geosite:", Qt::CaseInsensitive) == 0) {
        if (isKnownGeositeToken(token)) {
            return token;
        }
        appLog().w(kLogTag, QStringLiteral("Dropping unknown geosite token: ") + token);
        return {};
    }
    if (token.contains(u':')) {
        return token;
    }
    return QStringLiteral("domain:") + token;
}

// Expects a token that starts with the eight characters of "geosite:". The attribute after "@" is
// not part of the category name, so "geosite:google@cn" is looked up as "GOOGLE".
bool XrayConfigBuilder::isKnownGeositeToken(QStringView token) {
    QStringView name = token.mid(8);
    const qsizetype at = name.indexOf(u'@');
    if (at >= 0) {
        name = name.left(at);
    }
    const QString upper = trimText(name).toUpper();
    return !upper.isEmpty() && isKnownGeositeCategory(utf8(upper));
}

Json XrayConfigBuilder::normalizeIpRules(const QStringList& entries) {
    Json out = Json::array();
    for (const QString& raw : entries) {
        const QString entry = trimText(raw);
        if (entry.isEmpty()) {
            continue;
        }
        if (entry.size() > 6 && entry.left(6).compare(u"geoip:", Qt::CaseInsensitive) == 0 &&
            !isKnownGeoipToken(entry)) {
            appLog().w(kLogTag, QStringLiteral("Dropping unknown geoip token: ") + entry);
            continue;
        }
        out.push_back(utf8(entry));
    }
    return out;
}

// Expects the six-character "geoip:" prefix. A leading "!" negates the match and is no part of the
// name, so "geoip:!cn" is looked up as "CN".
bool XrayConfigBuilder::isKnownGeoipToken(QStringView token) {
    QString name = trimText(token.mid(6));
    if (name.startsWith(u'!')) {
        name = trimText(QStringView(name).mid(1));
    }
    const QString upper = name.toUpper();
    return !upper.isEmpty() && isKnownGeoipCategory(utf8(upper));
}

// Xray takes ports as one comma-separated text rather than an array: " 80 ", "" and "1000-2000"
// become "80,1000-2000". The ranges are not validated, and a list of blanks gives an empty string,
// for which addPorts adds no rule.
QString XrayConfigBuilder::encodePortRules(const QStringList& entries) {
    QStringList kept;
    for (const QString& entry : entries) {
        const QString trimmed = trimText(entry);
        if (!trimmed.isEmpty()) {
            kept.push_back(trimmed);
        }
    }
    return kept.join(u',');
}

// Keeps the user's order and the first spelling of each program. "C:\Apps\A.exe" followed by
// "c:/apps/a.exe" leaves only "C:/Apps/A.exe".
QStringList XrayConfigBuilder::normalizeProcessRules(const AppSettings& settings) {
    QStringList out;
    QSet<QString> seen;
    for (const QString& raw : settings.splitTunnelAppPackages()) {
        QString entry = trimText(raw);
        if (entry.isEmpty()) {
            continue;
        }
        // Slashes are unified before the key is made, so two spellings of one path count as
        // duplicates. The case-folded key serves for comparison only; the output keeps its case.
        entry.replace(u'\\', u'/');
        const QString key = entry.toCaseFolded();
        if (seen.contains(key)) {
            continue;
        }
        seen.insert(key);
        out.push_back(entry);
    }
    return out;
}

// Checks that the text is JSON with an object at its root, not that the core would accept its
// contents. Exceptions are turned into false, so callers need no handler.
bool XrayUtils::validateXrayConfig(QStringView text) {
    try {
        const std::optional<Json> json = tryParseUntrustedJson(utf8(text.toString()));
        return json.has_value() && json->is_object();
    } catch (...) {
        return false;
    }
}

// Whole configurations name their egress freely; without an outbound tagged "proxy" the rules
// would point at nothing and the core would send everything direct.
std::optional<QString> XrayConfigBuilder::egressTagOfFull(const Json& full) {
    // nullopt here means the usual "proxy" tag is present and the caller's fallback is already
    // right. The comparison is exact, so "Proxy" does not count.
    if (const auto outbounds = full.find("outbounds");
        outbounds != full.end() && outbounds->is_array()) {
        for (const Json& entry : *outbounds) {
            if (entry.is_object() && entry.contains("tag") && entry["tag"] == "proxy") {
                return std::nullopt;
            }
        }
    }
    // A primary outbound with a missing or blank tag also gives nullopt, so the caller falls back
    // to "proxy" in that case too.
    const std::optional<Json> primary = XrayConfigBuilder::primaryOutboundFromFull(full);
    return primary ? trimmedTag(*primary, "tag") : std::nullopt;
}

}  // namespace orvane
