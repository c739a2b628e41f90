/*
 * Turns sing-box JSON into server profiles. The parse and parseJson overloads end in one walk over
 * the document, which tells a list of whole configurations from a plain list of outbounds and from
 * a single object. Outbounds found there are sorted by their type, or handed to V2rayParser when
 * they are written the Xray way. toServerProfile then checks the endpoint, picks a name and asks
 * SingboxToXrayOutbound for the form to store. The walk counts servers against a trial budget
 * supplied by readWholeOrNothing.
 */
#include "app/core/parsers/singbox_parser.h"

#include "app/core/parsers/server_transport_label.h"
#include "app/core/parsers/singbox_to_xray_outbound.h"
#include "app/core/parsers/v2ray_parser.h"
#include "app/core/parsers/xray_outbound_remark_codec.h"
#include "app/core/utils/errors.h"
#include "app/core/utils/text.h"
#include "app/core/utils/utf8.h"
#include "app/core/utils/uuid.h"
#include "app/domain/entities/stored_map_fields.h"

#include <exception>
#include <string>
#include <string_view>

namespace orvane {

namespace {

bool isNonServerType(const QString& type) {
    return type == u"selector" || type == u"urltest" || type == u"loadbalance" ||
           type == u"load_balance" || type == u"direct" || type == u"block" || type == u"dns" ||
           type == u"tun";
}

// vmess, shadowsocks, ss and wireguard are listed here but neither converted by
// SingboxToXrayOutbound nor accepted by isStoredType, so their profiles carry no remark.
bool isServerType(const QString& type) {
    return type == u"vless" || type == u"vmess" || type == u"trojan" || type == u"shadowsocks" ||
           type == u"ss" || type == u"hysteria" || type == u"hysteria2" || type == u"tuic" ||
           type == u"wireguard" || type == u"socks" || type == u"socks5" || type == u"http" ||
           type == u"https";
}

// Types Xray may not read directly; the outbound itself is kept so that a later converter can
// still build it.
bool isStoredType(const QString& type) {
    return type == u"trojan" || type == u"hysteria" || type == u"hysteria2" || type == u"tuic" ||
           type == u"socks" || type == u"socks5" || type == u"http" || type == u"https";
}

QString textField(const Json& object, std::string_view key) {
    return stored::text(object, key).value_or(QString());
}

// The object elements of "outbounds"; absent and null are an empty list.
QList<const Json*> outboundsOf(const Json& parent) {
    // The pointers refer into parent, so the document must outlive the list; elements of other
    // kinds are skipped silently.
    QList<const Json*> objects;
    const auto it = parent.find("outbounds");
    if (it == parent.end() || it->is_null()) {
        return objects;
    }
    if (!it->is_array()) {
        throw TypeError(std::string("\"outbounds\" must be a list, not ") + jsonKindName(*it));
    }
    for (const Json& element : *it) {
        if (element.is_object()) {
            objects.append(&element);
        }
    }
    return objects;
}

std::optional<ServerProfile> parseFlatOutbound(const Json& outbound,
                                               const std::optional<QString>& remarks) {
    // A missing type reads as empty, which is neither a server nor a non-server type, so an Xray
    // outbound without one still reaches the protocol test. A type such as selector or direct
    // drops the entry before that test, whatever else it holds.
    const QString type = textField(outbound, "type").toLower();
    if (isNonServerType(type)) {
        return std::nullopt;
    }
    // Xray outbounds turn up inside sing-box lists that other tools assembled.
    if (!isBlank(textField(outbound, "protocol"))) {
        return V2rayParser::tryParseOutbound(outbound, remarks);
    }
    if (isServerType(type)) {
        return SingboxParser::toServerProfile(outbound, remarks);
    }
    return std::nullopt;
}

void appendCounted(QList<ServerProfile>& servers, ServerBudget& budget,
                   std::optional<ServerProfile> server) {
    if (server) {
        budget.take();
        servers.append(std::move(*server));
    }
}

void appendFlat(QList<ServerProfile>& servers, ServerBudget& budget,
                const QList<const Json*>& outbounds, const std::optional<QString>& remarks) {
    for (const Json* outbound : outbounds) {
        appendCounted(servers, budget, parseFlatOutbound(*outbound, remarks));
    }
}

QList<ServerProfile> parseDocument(const Json& root, ServerBudget& budget) {
    QList<ServerProfile> servers;
    // Only the first element decides this: when it is an object with an "outbounds" list, the
    // whole array is read as configurations, and a later element without that key adds nothing.
    if (V2rayParser::isRootArrayOfFullConfigs(root)) {
        for (const Json& element : root) {
            if (!element.is_object()) {
                continue;
            }
            if (V2rayParser::looksLikeFullXrayConfig(element)) {
                // A sing-box configuration with "dns" or "inbounds" also looks like an Xray one,
                // but its outbounds name no protocol, so the attempt gives nothing and the flat
                // reading below takes over.
                if (std::optional<ServerProfile> server =
                        V2rayParser::tryParseFullConfig(element)) {
                    appendCounted(servers, budget, std::move(server));
                    continue;
                }
            }
            appendFlat(servers, budget, outboundsOf(element),
                       trimText(textField(element, "remarks")));
        }
        return servers;
    }
    if (root.is_array()) {
        for (const Json& element : root) {
            if (element.is_object()) {
                appendCounted(servers, budget, parseFlatOutbound(element, std::nullopt));
            }
        }
        return servers;
    }
    // A lone object is read outbound by outbound even if it has routing or inbounds keys; a root
    // that is neither list nor object gives an empty list.
    if (root.is_object()) {
        appendFlat(servers, budget, outboundsOf(root), std::nullopt);
    }
    return servers;
}

}  // namespace

QList<ServerProfile> SingboxParser::parse(QStringView text) {
    ServerBudget budget;
    return parse(text, budget);
}

QList<ServerProfile> SingboxParser::parse(QStringView text, ServerBudget& budget) {
    const std::optional<Json> root = tryParseUntrustedJson(encodeUtf8String(text));
    return root ? parseJson(*root, budget) : QList<ServerProfile>();
}

QList<ServerProfile> SingboxParser::parseJson(const Json& root) {
    ServerBudget budget;
    return parseJson(root, budget);
}

QList<ServerProfile> SingboxParser::parseJson(const Json& root, ServerBudget& budget) {
    return readWholeOrNothing(budget,
                              [&root](ServerBudget& trial) { return parseDocument(root, trial); });
}

std::optional<ServerProfile> SingboxParser::toServerProfile(const Json& outbound,
                                                            const std::optional<QString>& remarks) {
    const QString type = textField(outbound, "type").toLower();
    const QString address = textField(outbound, "server");
    const std::int64_t port = V2rayParser::asPort(outbound.value("server_port", Json()));
    // asPort gives 0 for a port it cannot read, so one test covers missing, unreadable and
    // negative ports.
    if (address.isEmpty() || port < 1) {
        return std::nullopt;
    }

    const std::optional<QString> tag = stored::text(outbound, "tag");
    // Without a tag the address takes its place in the tests below, so remarks do not replace an
    // address unless it looks like a generic tag. With remarks "Berlin", tag "proxy" gives
    // "Berlin", "proxy-2" gives "Berlin (proxy-2)" and "de1" stays "de1".
    const QString tagWord = trimText(tag.value_or(address));
    QString name = tagWord.isEmpty() ? address : tagWord;
    if (const QString trimmed = trimText(remarks.value_or(QString())); !trimmed.isEmpty()) {
        if (V2rayParser::shouldPreferProfileRemarksForName(tagWord)) {
            name = trimmed;
        } else if (V2rayParser::tagLooksLikeIndexedProxy(tagWord)) {
            name = trimmed + QStringLiteral(" (") + tagWord + u')';
        }
    }

    std::optional<QString> remark;
    try {
        // A converted outbound wins; the original is kept only for stored types, for instance
        // tuic, https or a trojan entry without a password. A vless entry without a uuid is
        // neither, so it is listed without a remark.
        if (const std::optional<Json> converted = SingboxToXrayOutbound::tryConvert(outbound)) {
            remark = XrayOutboundRemarkCodec::encodeXrayOutbound(*converted);
        } else if (isStoredType(type)) {
            remark = XrayOutboundRemarkCodec::encodeSingboxOutbound(outbound);
        }
    } catch (const FormatError&) {
        // A value JSON cannot write: the server is listed but has no definition to connect with.
    }

    return ServerProfile({
        .id = newUuidV4(),
        .name = std::move(name),
        .protocol = type,
        .address = address,
        .port = port,
        .transport = ServerTransportLabel::fromSingboxOutbound(outbound),
        .remark = std::move(remark),
    });
}

}  // namespace orvane
