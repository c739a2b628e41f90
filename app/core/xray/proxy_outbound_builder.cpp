// How one stored server becomes one Xray outbound, and the decorations every server outbound
// gets (mux, socket options) plus the separate fragmenting hop.

#include "app/core/parsers/share_link_reader.h"
#include "app/core/parsers/singbox_to_xray_outbound.h"
#include "app/core/parsers/xhttp_stream_settings.h"
#include "app/core/parsers/xray_outbound_remark_codec.h"
#include "app/core/utils/errors.h"
#include "app/core/utils/percent_encoding.h"
#include "app/core/utils/text.h"
#include "app/core/xray/xray_config_builder.h"

#include <exception>
#include <string>

namespace orvane {

namespace {

std::string utf8(const QString& text) {
    return text.toStdString();
}

// The value must already be known to be a text; both callers test is_string before they come here.
QString fromJsonText(const Json& value) {
    return QString::fromStdString(value.get<std::string>());
}

// A text read from a stored definition; any other kind there is a broken definition.
QString requireText(const Json& value, const char* what) {
    if (!value.is_string()) {
        throw TypeError(std::string("Expected a text for \"") + what + "\", got " +
                        jsonKindName(value));
    }
    return fromJsonText(value);
}

// Absent and null read as empty; other kinds make the caller give up (the payload readers catch).
QString payloadText(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return {};
    }
    return requireText(*it, key);
}

// The first of the keys that is present and not null; the fallback when none is.
QString payloadFirst(const Json& object, std::initializer_list<const char*> keys,
                     const QString& fallback = {}) {
    for (const char* key : keys) {
        const auto it = object.find(key);
        // Only absent and null move on to the next key. An empty text counts as found and is
        // returned, so the fallback does not replace it.
        if (it != object.end() && !it->is_null()) {
            return requireText(*it, key);
        }
    }
    return fallback;
}

// A present parameter wins even when empty; only a missing one falls through to the next name.
QString param(const QueryParameters& params, std::initializer_list<const char*> names,
              const QString& fallback = {}) {
    for (const char* name : names) {
        const auto it = params.constFind(QString::fromLatin1(name));
        if (it != params.cend()) {
            return *it;
        }
    }
    return fallback;
}

// Pieces are trimmed in both modes. "h2, http/1.1," gives "h2", "http/1.1" and an empty third
// entry with keepEmpty, and just the first two without it.
Json splitAlpn(const QString& text, bool keepEmpty) {
    Json list = Json::array();
    for (const QString& piece : text.split(u',')) {
        const QString trimmed = trimText(piece);
        if (keepEmpty || !trimmed.isEmpty()) {
            list.push_back(utf8(trimmed));
        }
    }
    return list;
}

// Finds the value that becomes the user id of VLESS and VMess and the password of Trojan. VMess
// keeps it in the payload's "id", the others in the user part of the link. kZeroUuid stands in
// when there is no link or nothing usable in it, so callers need not handle a missing secret.
QString extractSecret(const std::optional<ShareLink>& link, const QString& protocol) {
    if (!link) {
        return XrayConfigBuilder::kZeroUuid;
    }
    if (protocol == u"vmess") {
        if (link->vmessPayload) {
            const auto id = link->vmessPayload->find("id");
            if (id != link->vmessPayload->end() && id->is_string()) {
                return fromJsonText(*id);
            }
        }
        return XrayConfigBuilder::kZeroUuid;
    }
    // A bad escape and an empty user part are treated alike: both fall through to kZeroUuid. The
    // whole user part is taken, including any ":" in it.
    if (const std::optional<QString> user = percentDecode(link->userInfo);
        user && !user->isEmpty()) {
        return *user;
    }
    return XrayConfigBuilder::kZeroUuid;
}

// Turns the parameters of a link into Xray's "streamSettings". No value means that the outbound
// needs no such block, not that the link is wrong. Most parameters that are missing or empty are
// left out, so that the core applies its own defaults.
std::optional<Json> uriStreamSettings(const ShareLink& link) {
    const QueryParameters& p = link.query;
    const QString security = param(p, {"security", "sec"}).toLower();
    QString network = param(p, {"type", "network", "net"}, QStringLiteral("tcp")).toLower();
    // Brings the spellings found in links to the ones tested further down. A transport outside
    // those branches is still written to "network" as it stands, but gets no settings block of its
    // own.
    if (network == u"websocket") {
        network = QStringLiteral("ws");
    } else if (network == u"http") {
        network = QStringLiteral("h2");
    } else if (network == u"splithttp") {
        network = QStringLiteral("xhttp");
    }
    // Plain TCP has nothing to configure. "type=tcp&security=none" ends here, while
    // "type=ws&security=none" goes on and gets a transport block without a "security" key.
    if (network == u"tcp" && security != u"tls" && security != u"reality") {
        return std::nullopt;
    }
    Json stream = Json::object();
    stream["network"] = utf8(network);
    if (security == u"reality") {
        stream["security"] = "reality";
        Json reality = Json::object();
        // Unlike the TLS branch, a fingerprint is written here in every case, with "chrome" for a
        // link that names none. An empty "fp=" stays empty, because param falls back only when the
        // name is missing.
        reality["fingerprint"] = utf8(param(p, {"fp"}, QStringLiteral("chrome")));
        reality["spiderX"] = utf8(param(p, {"spx"}, QStringLiteral("/")));
        const QString sni = param(p, {"sni", "peer"});
        if (!sni.isEmpty()) {
            reality["serverName"] = utf8(sni);
        }
        // Pairs the key in Xray's settings with the parameter name in the link: "pbk=abc" becomes
        // "publicKey": "abc". Empty values are dropped, so the key is then absent instead of
        // blank.
        for (const auto& [key, name] : {std::pair{"publicKey", "pbk"}, std::pair{"shortId", "sid"},
                                        std::pair{"dest", "dest"}}) {
            const QString value = param(p, {name});
            if (!value.isEmpty()) {
                reality[key] = utf8(value);
            }
        }
        stream["realitySettings"] = std::move(reality);
    } else if (security == u"tls") {
        stream["security"] = "tls";
        Json tls = Json::object();
        const QString sni = param(p, {"sni", "peer"});
        if (!sni.isEmpty()) {
            tls["serverName"] = utf8(sni);
        }
        const QString fp = param(p, {"fp"});
        if (!fp.isEmpty()) {
            tls["fingerprint"] = utf8(fp);
        }
        // Certificate checks are turned off only by the exact value "1"; "true" has no effect
        // here, though the hysteria reader accepts it for its own parameter.
        if (param(p, {"allowInsecure"}) == u"1") {
            tls["allowInsecure"] = true;
        }
        const QString alpn = param(p, {"alpn"});
        if (!alpn.isEmpty()) {
            tls["alpn"] = splitAlpn(alpn, true);
        }
        stream["tlsSettings"] = std::move(tls);
    }
    if (network == u"ws") {
        // The Host header falls back to the host of the link when the parameter is missing. A CDN
        // or web server in front of the proxy picks the site by this header.
        stream["wsSettings"] = Json{{"path", utf8(param(p, {"path"}, QStringLiteral("/")))},
                                    {"headers", {{"Host", utf8(param(p, {"host"}, link.host))}}}};
    } else if (network == u"grpc") {
        stream["grpcSettings"] =
            Json{{"serviceName", utf8(param(p, {"serviceName", "service-name"}))}};
    } else if (network == u"h2") {
        stream["httpSettings"] = Json{{"path", utf8(param(p, {"path"}, QStringLiteral("/")))},
                                      {"host", Json::array({utf8(param(p, {"host"}, link.host))})}};
    } else if (network == u"xhttp") {
        stream["xhttpSettings"] = XhttpStreamSettings::buildFromUriParams(p);
    }
    return stream;
}

// The counterpart of uriStreamSettings for the JSON payload of a VMess link. A field that holds
// something other than a text raises TypeError, which buildStreamSettings catches; the whole block
// is then dropped, not just that field.
std::optional<Json> vmessStreamSettings(const Json& v) {
    QString network = payloadFirst(v, {"net", "network"}, QStringLiteral("tcp"));
    network = network.toLower();
    if (network == u"websocket") {
        network = QStringLiteral("ws");
    } else if (network == u"splithttp") {
        network = QStringLiteral("xhttp");
    }
    // The payload names its security in the "tls" field, and only the value "tls" in any letter
    // case turns it on. With plain TCP, every other value ends in no stream block.
    const QString security = payloadText(v, "tls").toLower();
    if (network == u"tcp" && security != u"tls") {
        return std::nullopt;
    }
    Json stream = Json::object();
    stream["network"] = utf8(network);
    if (security == u"tls") {
        stream["security"] = "tls";
        Json tls = Json::object();
        // The host field stands in for a missing or null "sni". An empty "sni" stops the search,
        // and the server name is then left out.
        const QString sni = payloadFirst(v, {"sni", "host"});
        if (!sni.isEmpty()) {
            tls["serverName"] = utf8(sni);
        }
        const QString fp = payloadText(v, "fp");
        if (!fp.isEmpty()) {
            tls["fingerprint"] = utf8(fp);
        }
        const QString alpn = payloadText(v, "alpn");
        if (!alpn.isEmpty()) {
            tls["alpn"] = splitAlpn(alpn, true);
        }
        stream["tlsSettings"] = std::move(tls);
    }
    // "/" replaces only a missing or null path. An empty one comes through unchanged, which is why
    // the xhttp branch checks for it again.
    const QString path = payloadFirst(v, {"path"}, QStringLiteral("/"));
    const QString host = payloadText(v, "host");
    if (network == u"ws") {
        Json ws = Json::object();
        ws["path"] = utf8(path);
        // There is no fallback to the link's host as in the URI form: without a host in the
        // payload, the header is left to the core.
        if (!host.isEmpty()) {
            ws["headers"] = Json{{"Host", utf8(host)}};
        }
        stream["wsSettings"] = std::move(ws);
    } else if (network == u"grpc") {
        // VMess payloads have no field of their own for the gRPC service name; by convention it
        // travels in "path".
        stream["grpcSettings"] = Json{{"serviceName", utf8(path)}};
    } else if (network == u"h2") {
        Json http = Json::object();
        http["path"] = utf8(path);
        if (!host.isEmpty()) {
            http["host"] = Json::array({utf8(host)});
        }
        stream["httpSettings"] = std::move(http);
    } else if (network == u"xhttp") {
        Json xhttp = Json::object();
        xhttp["path"] = utf8(path.isEmpty() ? QStringLiteral("/") : path);
        if (!host.isEmpty()) {
            xhttp["host"] = utf8(host);
        }
        const QString mode = payloadText(v, "mode");
        if (!mode.isEmpty()) {
            xhttp["mode"] = utf8(mode);
        }
        stream["xhttpSettings"] = std::move(xhttp);
    }
    return stream;
}

// The protocol of the stored server and the kind of link must agree. A VMess payload under another
// protocol gives nothing, and so does a "vmess" server whose link has no payload. Errors in the
// parameters also end as no value, so one odd link does not stop the building of a configuration
// that holds other servers.
std::optional<Json> buildStreamSettings(const std::optional<ShareLink>& link,
                                        const QString& protocol) {
    if (!link) {
        return std::nullopt;
    }
    try {
        if (protocol == u"vmess") {
            return link->vmessPayload ? vmessStreamSettings(*link->vmessPayload) : std::nullopt;
        }
        return link->vmessPayload ? std::nullopt : uriStreamSettings(*link);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Only a link written with "://" lends its parameters to the user.
Json buildVlessUser(const std::optional<ShareLink>& link, bool writtenAsLink,
                    const QString& secret) {
    // "none" is the encryption unless the link names another. The flow key is added only when it
    // has a value, so a user without a flow has no key at all instead of an empty one.
    Json user = Json::object();
    user["id"] = utf8(secret);
    user["encryption"] = "none";
    if (link && writtenAsLink) {
        const QString encryption = trimText(param(link->query, {"encryption"}));
        if (!encryption.isEmpty()) {
            user["encryption"] = utf8(encryption);
        }
        const QString flow = trimText(param(link->query, {"flow"}));
        if (!flow.isEmpty()) {
            user["flow"] = utf8(flow);
        }
    }
    return user;
}

// Splits "method:password" at the first ":" when that colon is not the first character.
std::optional<std::pair<QString, QString>> splitMethodPassword(const QString& text) {
    // "aes-256-gcm:pa:ss" gives the method "aes-256-gcm" and the password "pa:ss", since later
    // colons belong to the password. ":pw" is refused because the method would be empty;
    // "aes-256-gcm:" passes with an empty password.
    const qsizetype colon = text.indexOf(u':');
    if (colon <= 0) {
        return std::nullopt;
    }
    return std::pair{text.left(colon), text.mid(colon + 1)};
}

// Base64 is tried first, then the percent-encoded plain form. "YTpi" decodes to "a:b", which gives
// method "a" and password "b". A text that decodes but does not split still gets its second chance
// as plain text. When both fail, or the link is not an "ss" one, the default method comes back
// with an empty password.
std::pair<QString, QString> extractSsCredentials(const std::optional<ShareLink>& link) {
    const std::pair<QString, QString> defaults{QStringLiteral("chacha20-ietf-poly1305"), QString()};
    if (!link || link->scheme != u"ss") {
        return defaults;
    }
    // The newer form writes them in Base64, which some generators leave out.
    if (const std::optional<QString> decoded = decodeShareLinkBase64Text(link->userInfo)) {
        if (auto split = splitMethodPassword(*decoded)) {
            return *split;
        }
    }
    if (const std::optional<QString> plain = percentDecode(link->userInfo)) {
        if (auto split = splitMethodPassword(*plain)) {
            return *split;
        }
    }
    return defaults;
}

// Looks for the user and password in two places: first in the user part of a link, then in a
// remark that is a JSON object. An empty pair means that the proxy is used without a login.
std::pair<QString, QString> extractProxyAuth(const std::optional<QString>& remark,
                                             const std::optional<ShareLink>& link) {
    if (!remark) {
        return {};
    }
    if (link && !link->userInfo.isEmpty() && remark->contains(QStringLiteral("://"))) {
        if (std::optional<std::pair<QString, QString>> credentials = link->credentials()) {
            return *std::move(credentials);
        }
    }
    // Both names are read before anything is returned. If either holds something other than a
    // text, the exception discards the pair, so a user is not returned without its broken
    // password.
    if (remark->startsWith(u'{')) {
        try {
            const std::optional<Json> json = tryParseUntrustedJson(utf8(*remark));
            if (json && json->is_object()) {
                const QString user = payloadFirst(*json, {"username", "user"});
                const QString pass = payloadFirst(*json, {"password", "pass"});
                return {trimText(user), trimText(pass)};
            }
        } catch (const std::exception&) {
        }
    }
    return {};
}

// Address and port come from the stored server, not from its link, so the stored values decide
// where the outbound connects.
Json serverEntry(const ServerProfile& server) {
    Json entry = Json::object();
    entry["address"] = utf8(server.address());
    entry["port"] = server.port();
    return entry;
}

// The "users" list is written only when there is a user name; a password on its own is ignored. An
// empty password next to a name is kept.
Json credentialedServers(const ServerProfile& server, const std::optional<ShareLink>& link) {
    const auto [user, pass] = extractProxyAuth(server.remark(), link);
    Json entry = serverEntry(server);
    if (!user.isEmpty()) {
        entry["users"] = Json::array({Json{{"user", utf8(user)}, {"pass", utf8(pass)}}});
    }
    return Json{{"servers", Json::array({std::move(entry)})}};
}

// Adapts an outbound taken from a stored definition to what the core expects. "hysteria2" in any
// letter case becomes "hysteria", the same name that buildHysteria2OutboundFromShareUri writes. A
// protocol that is neither null nor a text raises TypeError. It works on a copy, so the decoded
// definition stays as it was.
Json normalizeEmbeddedOutbound(const Json& outbound) {
    Json copy = outbound;
    const auto protocol = copy.find("protocol");
    if (protocol != copy.end() && !protocol->is_null() &&
        requireText(*protocol, "protocol").compare(u"hysteria2", Qt::CaseInsensitive) == 0) {
        *protocol = "hysteria";
    }
    const auto stream = copy.find("streamSettings");
    if (stream != copy.end() && stream->is_object()) {
        *stream = XhttpStreamSettings::normalizeStreamSettings(*stream);
    }
    return copy;
}

// Puts the stored address and port into an outbound that came with its own. They go into every
// entry of "vnext" and "servers", or straight into "settings" when neither list is there, as in
// the flat form used for hysteria. An outbound without a "settings" object is returned unchanged.
Json enforceServerAddress(const Json& outbound, const ServerProfile& server) {
    Json copy = outbound;
    const auto settingsIt = copy.find("settings");
    if (settingsIt == copy.end() || !settingsIt->is_object()) {
        return copy;
    }
    Json settings = *settingsIt;
    bool hadList = false;
    for (const char* key : {"vnext", "servers"}) {
        const auto it = settings.find(key);
        if (it == settings.end() || it->is_null()) {
            continue;
        }
        if (!it->is_array()) {
            throw TypeError(std::string("Expected a list for \"") + key + "\", got " +
                            jsonKindName(*it));
        }
        // Set for an empty list too, so "servers": [] stays empty and no address is added beside
        // it. A null list counts as missing.
        hadList = true;
        Json servers = Json::array();
        for (const Json& entry : *it) {
            // Entries that are not objects are left out of the rebuilt list, since they have no
            // place for an address.
            if (entry.is_object()) {
                Json server2 = entry;
                server2["address"] = utf8(server.address());
                server2["port"] = server.port();
                servers.push_back(std::move(server2));
            }
        }
        *it = std::move(servers);
    }
    if (!hadList) {
        settings["address"] = utf8(server.address());
        settings["port"] = server.port();
    }
    *settingsIt = std::move(settings);
    return copy;
}

// Gives an outbound its place in the new configuration. The tag it came with is replaced, because
// the routing rules refer to the new one.
Json mergeOutboundChainTags(const Json& outbound, const QString& tag,
                            const std::optional<QString>& proxyTag) {
    Json copy = outbound;
    copy["tag"] = utf8(tag);
    if (proxyTag) {
        copy["proxySettings"] = Json{{"tag", utf8(*proxyTag)}};
    } else {
        // A stored definition may point to an outbound of the configuration it was taken from.
        // That tag need not exist in this one, so the reference is removed when no chain is asked
        // for.
        copy.erase("proxySettings");
    }
    return copy;
}

bool isHysteriaLink(const QString& protocol, const std::optional<QString>& remark) {
    if (protocol != u"hysteria" && protocol != u"hysteria2" && protocol != u"hy2") {
        return false;
    }
    if (!remark || !remark->contains(QStringLiteral("://"))) {
        return false;
    }
    const QString lower = remark->toLower();
    return lower.startsWith(u"hysteria2:") || lower.startsWith(u"hy2:") ||
           lower.startsWith(u"hysteria:");
}

// Builds the flat hysteria outbound with the address, port and secret read from the link. Unlike
// the readers for other protocols, it throws when the link or its escapes are invalid instead of
// filling in defaults, so callers must be ready for TypeError.
Json buildHysteria2OutboundFromShareUri(const QString& text) {
    const std::optional<ShareLink> link = ShareLink::read(text);
    if (!link) {
        throw TypeError("The hysteria link is not a valid URI");
    }
    const QueryParameters& p = link->query;
    const std::optional<QString> user = percentDecode(link->userInfo);
    if (!user) {
        throw TypeError("The hysteria link holds an invalid percent escape");
    }
    QString secret = *user;
    // The user part comes first; "password" and then "auth" are consulted only when it is empty. A
    // failed decode has already thrown above and does not reach this fallback.
    if (secret.isEmpty()) {
        secret = param(p, {"password", "auth"});
    }
    const QString host = link->host;
    // Without a written port the link means 443. portOrDefault would not do here, as it knows only
    // http and https and gives 0 for other schemes.
    const int port = link->port ? *link->port : 443;
    // A blank name is treated like a missing one and replaced by the host, so "serverName" is
    // written in every case.
    QString serverName = trimText(param(p, {"sni", "peer"}));
    if (serverName.isEmpty()) {
        serverName = host;
    }
    const QString insecure = param(p, {"insecure"});
    const bool allowInsecure =
        insecure == u"1" || insecure == u"true" || param(p, {"skip-cert-verify"}) == u"1";
    Json tls = Json::object();
    tls["serverName"] = utf8(serverName);
    if (allowInsecure) {
        tls["allowInsecure"] = true;
    }
    const QString alpn = param(p, {"alpn"});
    if (!alpn.isEmpty()) {
        tls["alpn"] = splitAlpn(alpn, false);
    }
    Json out = Json::object();
    out["protocol"] = "hysteria";
    out["settings"] = Json{{"version", 2}, {"address", utf8(host)}, {"port", port}};
    Json stream = Json::object();
    stream["network"] = "hysteria";
    stream["security"] = "tls";
    stream["hysteriaSettings"] = Json{{"version", 2}, {"auth", utf8(secret)}};
    stream["tlsSettings"] = std::move(tls);
    out["streamSettings"] = std::move(stream);
    return out;
}

}  // namespace

// The argument must already be in lower case: "Freedom" would be taken for a server. These
// protocols handle traffic locally or send it out directly, without a proxy server at the other
// end.
bool XrayConfigBuilder::isNonServerOutboundProtocol(QStringView lowerProtocol) {
    return lowerProtocol == u"freedom" || lowerProtocol == u"blackhole" ||
           lowerProtocol == u"dns" || lowerProtocol == u"loopback" ||
           lowerProtocol == u"dokodemo-door";
}

// Picks the first outbound that leads to a server: from freedom, vless and vmess, in that order,
// it returns vless. Entries without a protocol are passed over, but one whose protocol is not a
// text raises TypeError. No value means that the list is missing or holds no server.
std::optional<Json> XrayConfigBuilder::primaryOutboundFromFull(const Json& fullConfig) {
    const auto outbounds = fullConfig.find("outbounds");
    if (outbounds == fullConfig.end() || !outbounds->is_array()) {
        return std::nullopt;
    }
    for (const Json& entry : *outbounds) {
        if (!entry.is_object()) {
            continue;
        }
        const auto protocol = entry.find("protocol");
        if (protocol == entry.end() || protocol->is_null()) {
            continue;
        }
        const QString lower = requireText(*protocol, "protocol").toLower();
        if (!lower.isEmpty() && !isNonServerOutboundProtocol(lower)) {
            return entry;
        }
    }
    return std::nullopt;
}

// Tries the richest stored form first: a full Xray configuration, an Xray outbound, a sing-box
// outbound, a hysteria link. If none applies, the outbound is assembled from the server's fields
// and its link. The first form that decodes closes the others off: a full configuration without a
// server outbound, or a sing-box one that cannot be converted, goes straight to the assembly
// below. The protocol must be in lower case, as it is compared exactly.
Json XrayConfigBuilder::buildProxyOutbound(const ServerProfile& server, const QString& protocol,
                                           const QString& tag,
                                           const std::optional<QString>& proxyTag) {
    const std::optional<QString>& remark = server.remark();
    if (const std::optional<Json> full = XrayOutboundRemarkCodec::decodeXrayFullConfig(remark)) {
        if (const std::optional<Json> primary = primaryOutboundFromFull(*full)) {
            // The stored address is not applied here; the outbound keeps the one written in the
            // full configuration.
            return mergeOutboundChainTags(normalizeEmbeddedOutbound(*primary), tag, proxyTag);
        }
    } else if (const std::optional<Json> outbound =
                   XrayOutboundRemarkCodec::decodeXrayOutbound(remark)) {
        return mergeOutboundChainTags(
            enforceServerAddress(normalizeEmbeddedOutbound(*outbound), server), tag, proxyTag);
    } else if (const std::optional<Json> singbox =
                   XrayOutboundRemarkCodec::decodeSingboxOutbound(remark)) {
        if (const std::optional<Json> converted = SingboxToXrayOutbound::tryConvert(*singbox)) {
            return mergeOutboundChainTags(enforceServerAddress(*converted, server), tag, proxyTag);
        }
    } else if (isHysteriaLink(protocol, remark)) {
        return mergeOutboundChainTags(buildHysteria2OutboundFromShareUri(*remark), tag, proxyTag);
    }

    // The remark may be missing or not a link at all. The helpers below accept an empty link, so
    // the server still gets an outbound from its address and port.
    const std::optional<ShareLink> link =
        remark && !remark->isEmpty() ? ShareLink::read(*remark) : std::nullopt;
    const QString secret = extractSecret(link, protocol);
    const std::optional<Json> stream = buildStreamSettings(link, protocol);
    Json out = Json::object();
    out["tag"] = utf8(tag);
    // Set only for VLESS, VMess and Trojan. For the other protocols the stream block is computed
    // but not written.
    bool withStream = false;
    if (protocol == u"vless") {
        Json entry = serverEntry(server);
        entry["users"] = Json::array(
            {buildVlessUser(link, remark && remark->contains(QStringLiteral("://")), secret)});
        out["protocol"] = "vless";
        out["settings"] = Json{{"vnext", Json::array({std::move(entry)})}};
        withStream = true;
    } else if (protocol == u"vmess") {
        Json entry = serverEntry(server);
        // "auto" lets the client choose the VMess cipher.
        entry["users"] = Json::array({Json{{"id", utf8(secret)}, {"security", "auto"}}});
        out["protocol"] = "vmess";
        out["settings"] = Json{{"vnext", Json::array({std::move(entry)})}};
        withStream = true;
    } else if (protocol == u"trojan") {
        Json entry = serverEntry(server);
        entry["password"] = utf8(secret);
        out["protocol"] = "trojan";
        out["settings"] = Json{{"servers", Json::array({std::move(entry)})}};
        withStream = true;
    } else if (protocol == u"ss" || protocol == u"shadowsocks") {
        const auto [method, password] = extractSsCredentials(link);
        Json entry = serverEntry(server);
        entry["method"] = utf8(method);
        entry["password"] = utf8(password);
        out["protocol"] = "shadowsocks";
        out["settings"] = Json{{"servers", Json::array({std::move(entry)})}};
    } else if (protocol == u"socks" || protocol == u"socks5") {
        out["protocol"] = "socks";
        out["settings"] = credentialedServers(server, link);
    } else if (protocol == u"http" || protocol == u"https") {
        out["protocol"] = "http";
        out["settings"] = credentialedServers(server, link);
    } else {
        // A protocol without a branch of its own is passed on under its own name with just the
        // address and port; whether it works is up to the core.
        out["protocol"] = utf8(protocol);
        out["settings"] = Json{{"servers", Json::array({serverEntry(server)})}};
    }
    if (proxyTag) {
        out["proxySettings"] = Json{{"tag", utf8(*proxyTag)}};
    }
    if (withStream && stream) {
        out["streamSettings"] = *stream;
    }
    return out;
}

// Any flow that is not blank counts, whatever its name, and one such user in any server is enough.
// Only the "vnext" form is searched, which is where this builder puts its VLESS users.
bool XrayConfigBuilder::usesXtlsFlow(const Json& outbound) {
    const auto settings = outbound.find("settings");
    if (settings == outbound.end() || !settings->is_object()) {
        return false;
    }
    const auto vnext = settings->find("vnext");
    if (vnext == settings->end() || !vnext->is_array()) {
        return false;
    }
    for (const Json& server : *vnext) {
        if (!server.is_object() || !server.contains("users") || !server["users"].is_array()) {
            continue;
        }
        for (const Json& user : server["users"]) {
            if (user.is_object() && user.contains("flow") && user["flow"].is_string() &&
                !isBlank(user["flow"].get<std::string>())) {
                return true;
            }
        }
    }
    return false;
}

// Call it once the outbound holds its users, because the flow is read from them; an XTLS flow does
// not work together with mux. When mux is not added, the outbound comes back untouched, including
// a "mux" block it may already carry. Otherwise that block is replaced as a whole.
Json XrayConfigBuilder::withMux(Json outbound, bool forLatencyProbe, const AppSettings& settings) {
    if (forLatencyProbe || !settings.enableMux() || usesXtlsFlow(outbound)) {
        return outbound;
    }
    Json mux = Json::object();
    mux["enabled"] = true;
    mux["concurrency"] = settings.muxConcurrency();
    mux["xudpConcurrency"] = settings.muxXudpConcurrency();
    mux["xudpProxyUDP443"] = utf8(settings.muxXudpProxyUdp443());
    outbound["mux"] = std::move(mux);
    return outbound;
}

// Adds keep-alive and no-delay to the socket options without overriding what a stored definition
// sets: a "tcpKeepAliveInterval" of 10 stays 10. Missing or null maps start empty, so an outbound
// without a stream block gets one. Any other kind throws, as writing over it would silently lose
// the definition.
Json XrayConfigBuilder::withStabilitySockopt(Json outbound) {
    Json stream = Json::object();
    if (const auto it = outbound.find("streamSettings"); it != outbound.end() && !it->is_null()) {
        if (!it->is_object()) {
            throw TypeError(std::string("Expected a map for \"streamSettings\", got ") +
                            jsonKindName(*it));
        }
        stream = *it;
    }
    Json sockopt = Json::object();
    if (const auto it = stream.find("sockopt"); it != stream.end() && !it->is_null()) {
        if (!it->is_object()) {
            throw TypeError(std::string("Expected a map for \"sockopt\", got ") +
                            jsonKindName(*it));
        }
        sockopt = *it;
    }
    if (!sockopt.contains("tcpKeepAliveInterval")) {
        // Seconds between keep-alive probes, which help an idle connection stay open through NAT
        // devices.
        sockopt["tcpKeepAliveInterval"] = 45;
    }
    if (!sockopt.contains("tcpNoDelay")) {
        sockopt["tcpNoDelay"] = true;
    }
    stream["sockopt"] = std::move(sockopt);
    outbound["streamSettings"] = std::move(stream);
    return outbound;
}

// Builds a direct outbound that sends the start of a connection in small pieces. Length and
// interval are written as ranges: 100 and 200 become "100-200". The limits are used as the
// settings give them, so the minimum must not exceed the maximum.
Json XrayConfigBuilder::buildFragmentFreedom(const AppSettings& settings) {
    Json fragment = Json::object();
    fragment["packets"] = utf8(settings.fragmentPackets());
    fragment["length"] = utf8(QStringLiteral("%1-%2")
                                  .arg(settings.fragmentLengthMin())
                                  .arg(settings.fragmentLengthMax()));
    fragment["interval"] = utf8(QStringLiteral("%1-%2")
                                    .arg(settings.fragmentIntervalMin())
                                    .arg(settings.fragmentIntervalMax()));
    Json out = Json::object();
    // A fixed tag, so a configuration can hold only one such hop, and an outbound that goes
    // through it must use this exact name.
    out["tag"] = "frag";
    out["protocol"] = "freedom";
    out["settings"] = Json{{"fragment", std::move(fragment)}};
    // Without no-delay the system could gather the small pieces into one packet again and undo the
    // splitting.
    out["streamSettings"] = Json{{"sockopt", Json{{"tcpNoDelay", true}}}};
    return out;
}

}  // namespace orvane
