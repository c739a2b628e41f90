// The configurations of the latency core: local HTTP inbounds in front of the servers under test.

#include "app/core/async/in_parts.h"
#include "app/core/parsers/xray_outbound_remark_codec.h"
#include "app/core/utils/text.h"
#include "app/core/xray/xray_config_builder.h"
#include "app/domain/entities/dns_settings.h"

#include <string>
#include <vector>

namespace orvane {

namespace {

// Goes to partsFor as the share of servers per part. The name speaks of outbounds, but a part also
// carries the inbound and the rule of each of its servers.
constexpr std::size_t kOutboundsPerPart = 128;

Json fixedOutbound(const char* tag, const char* protocol) {
    Json out = Json::object();
    out["tag"] = tag;
    out["protocol"] = protocol;
    return out;
}

Json logBlock() {
    return Json{{"loglevel", "warning"}};
}

// Bound to the loopback address, so other machines cannot use the test port as a proxy.
Json httpInbound(const std::string& tag, int port) {
    Json in = Json::object();
    in["tag"] = tag;
    in["listen"] = "127.0.0.1";
    in["port"] = port;
    in["protocol"] = "http";
    in["settings"] = Json{{"allowTransparent", false}};
    return in;
}

// Ties one inbound to one outbound by tag. Both tags must match those in the same configuration
// exactly, or the traffic of that inbound will not reach the intended server.
Json routeRule(const std::string& inboundTag, const std::string& outboundTag) {
    Json rule = Json::object();
    rule["type"] = "field";
    rule["inboundTag"] = Json::array({inboundTag});
    rule["outboundTag"] = outboundTag;
    return rule;
}

}  // namespace

Json XrayConfigBuilder::buildProbeHttpInbound(int port) {
    return httpInbound("probe-http", port);
}

Json XrayConfigBuilder::buildDnsForProbe(const AppSettings& settings) {
    if (settings.dnsPreset() != DnsPreset::system) {
        return DnsSettings::xrayBlock(settings);
    }
    // "localhost" would hand names to the machine's resolver, which a running tunnel may have
    // taken over; the probe resolves on its own, over IPv4 only.
    Json dns = Json::object();
    dns["servers"] = Json::array({"1.1.1.1", "8.8.8.8"});
    dns["queryStrategy"] = "UseIPv4";
    return dns;
}

QString XrayConfigBuilder::buildLatencyTestConfig(const ServerProfile& server,
                                                  const std::optional<ServerProfile>& bridge,
                                                  int port, const AppSettings& settings) {
    // The setting alone is not enough: with no bridge passed in, the probe runs as in the plain
    // case and targets the server's own outbound.
    const bool bridgeMode = settings.bridgeEnabled() && bridge.has_value();
    std::string target = bridgeMode ? "bridge_input" : "proxy";
    if (!bridgeMode) {
        if (const std::optional<Json> full =
                XrayOutboundRemarkCodec::decodeXrayFullConfig(server.remark())) {
            // The probe must go where the connection would go, or it would time the direct path.
            target = XrayConfigBuilder::egressTagOfFull(*full)
                         .value_or(QStringLiteral("proxy"))
                         .toStdString();
        }
    }
    Json routing = Json::object();
    routing["domainStrategy"] = "AsIs";
    routing["rules"] = Json::array({routeRule("probe-http", target)});

    Json config = Json::object();
    config["log"] = logBlock();
    config["dns"] = buildDnsForProbe(settings);
    config["inbounds"] = Json::array({buildProbeHttpInbound(port)});
    config["outbounds"] = buildConnectionOutbounds(bridge, server, settings, true);
    config["routing"] = std::move(routing);
    return QString::fromStdString(toCompactJson(config));
}

// Server number i listens on basePort + i and is tied by the tags "in-i" and "p-i". With basePort
// 20000 the third server gets port 20002, "in-2" and "p-2". The caller finds a server's port by
// its position in the list, so that order must be kept, and the whole range of ports must be
// usable.
QString XrayConfigBuilder::buildMultiLatencyTestConfig(const std::vector<ServerProfile>& servers,
                                                       int basePort, const AppSettings& settings) {
    // Thousands of servers: the inbounds, outbounds and rules of each part are built and written
    // out side by side, then put together in server order, as the whole document would be.
    struct Written {
        // Each text holds JSON objects separated by commas, without the enclosing brackets, so
        // that parts can be joined as plain text.
        std::string inbounds;
        std::string outbounds;
        std::string rules;
    };
    const std::size_t parts = partsFor(servers.size(), kOutboundsPerPart);
    // Sized before the work starts and not resized after. Each part writes only to its own
    // element, which is why no lock is needed.
    std::vector<Written> written(parts);
    runInParts(parts, [&](std::size_t index) {
        const auto [from, to] = partRange(servers.size(), parts, index);
        Written& part = written[index];
        for (std::size_t i = from; i < to; ++i) {
            const ServerProfile& server = servers[i];
            // i is the position in the whole list, not in the part, so tags and ports do not
            // repeat from one part to the next.
            const std::string inTag = "in-" + std::to_string(i);
            const std::string outTag = "p-" + std::to_string(i);
            // Separates the entries inside a part only; the comma between two parts is added by
            // the join below.
            const char* comma = i == from ? "" : ",";
            part.inbounds += comma;
            part.inbounds += toCompactJson(httpInbound(inTag, basePort + static_cast<int>(i)));
            part.outbounds += comma;
            part.outbounds += toCompactJson(withStabilitySockopt(
                buildProxyOutbound(server, server.protocol().toLower(),
                                   QString::fromStdString(outTag), std::nullopt)));
            part.rules += comma;
            part.rules += toCompactJson(routeRule(inTag, outTag));
        }
    });
    // Joins one of the three lists over all parts in server order. Empty parts are passed over,
    // since a comma next to nothing would break the JSON.
    const auto joined = [&](std::string Written::*list) {
        std::string text;
        for (const Written& part : written) {
            if (!(part.*list).empty()) {
                text += text.empty() ? "" : ",";
                text += part.*list;
            }
        }
        return text;
    };
    const std::string outbounds = joined(&Written::outbounds);
    // Put together by hand, so every bracket and comma counts. The fixed outbounds follow the
    // servers; with no servers the comma before "direct" is left out and the list starts with it.
    std::string config =
        "{\"log\":" + toCompactJson(logBlock()) +
        ",\"dns\":" + toCompactJson(buildDnsForProbe(settings)) + ",\"inbounds\":[" +
        joined(&Written::inbounds) + "],\"outbounds\":[" + outbounds +
        (outbounds.empty() ? "" : ",") + toCompactJson(fixedOutbound("direct", "freedom")) + "," +
        toCompactJson(fixedOutbound("block", "blackhole")) +
        "],\"routing\":{\"domainStrategy\":\"AsIs\",\"rules\":[" + joined(&Written::rules) + "]}}";
    return QString::fromStdString(config);
}

// Has neither inbounds nor routing rules. The server's outbound stands first because Xray sends
// traffic that no rule matches to the first outbound; placing "direct" before it would bypass the
// server.
QString XrayConfigBuilder::buildOutboundProbeConfig(const ServerProfile& server) {
    Json outbounds = Json::array();
    outbounds.push_back(withStabilitySockopt(buildProxyOutbound(
        server, server.protocol().toLower(), QStringLiteral("proxy"), std::nullopt)));
    outbounds.push_back(fixedOutbound("direct", "freedom"));
    outbounds.push_back(fixedOutbound("block", "blackhole"));

    Json config = Json::object();
    config["log"] = logBlock();
    config["outbounds"] = std::move(outbounds);
    return QString::fromStdString(toCompactJson(config));
}

}  // namespace orvane
