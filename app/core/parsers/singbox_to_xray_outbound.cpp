/*
 * Rewrites one sing-box outbound as an Xray outbound. tryConvert picks a builder by the
 * lower-cased type; the builder reads the endpoint and credentials, gives none when a needed one
 * is missing, and assembles protocol and settings. The vless and trojan builders then attach a
 * stream made from two independent parts, the transport and the tls block, while the hysteria
 * builder makes its own stream and the socks and http ones leave the shape to ProxyOutboundCodec.
 * The input is only read; the result is a new value.
 */
#include "app/core/parsers/singbox_to_xray_outbound.h"

#include "app/core/parsers/proxy_outbound_codec.h"
#include "app/core/parsers/v2ray_parser.h"
#include "app/core/parsers/xhttp_stream_settings.h"
#include "app/core/utils/errors.h"
#include "app/core/utils/text.h"
#include "app/core/utils/utf8.h"
#include "app/domain/entities/stored_map_fields.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace orvane {

namespace {

// A value of another kind is treated like an absent one, so "tls": true counts as no tls block.
// The pointer refers into parent and lives no longer than it.
const Json* objectAt(const Json& parent, std::string_view key) {
    const Json& value = jsonValueAt(parent, key);
    return value.is_object() ? &value : nullptr;
}

// sing-box writers use snake_case and some camelCase; the first key that is present and not null
// is the one read, and it must hold a text. None when every key is absent.
std::optional<QString> firstText(const Json& object, std::initializer_list<std::string_view> keys) {
    for (const std::string_view key : keys) {
        // An empty text still ends the search: with "server_name" empty and "serverName" filled,
        // the second key is not looked at.
        if (!jsonValueAt(object, key).is_null()) {
            return stored::text(object, key);
        }
    }
    return std::nullopt;
}

QString textOf(const Json& object, std::initializer_list<std::string_view> keys) {
    return firstText(object, keys).value_or(QString());
}

Json utf8(const QString& text) {
    return encodeUtf8String(text);
}

struct Endpoint {
    QString address;
    std::int64_t port = 0;
};

// A negative port is as unusable as a missing one.
std::optional<Endpoint> endpointOf(const Json& outbound) {
    Endpoint endpoint{textOf(outbound, {"server"}),
                      V2rayParser::asPort(jsonValueAt(outbound, "server_port"))};
    if (endpoint.address.isEmpty() || endpoint.port < 1) {
        return std::nullopt;
    }
    return endpoint;
}

// The result is a list in either case, so a single text is split at commas: "h2, http/1.1" becomes
// ["h2", "http/1.1"], and blank pieces vanish. The caller must rule out null first, since null
// ends in the TypeError.
Json alpnList(const Json& tls) {
    const Json& alpn = jsonValueAt(tls, "alpn");
    Json list = Json::array();
    if (alpn.is_array()) {
        for (const Json& element : alpn) {
            list.push_back(element.is_string() ? element : utf8(textForm(element)));
        }
        return list;
    }
    if (!alpn.is_string()) {
        throw TypeError(std::string("\"alpn\" must be a list or a text, not ") +
                        jsonKindName(alpn));
    }
    for (const QString& piece : decodeUtf8Lossy(alpn.get_ref<const std::string&>()).split(u',')) {
        if (const QString word = trimText(piece); !word.isEmpty()) {
            list.push_back(utf8(word));
        }
    }
    return list;
}

// Empty when no fingerprint is named; plain TLS then leaves the entry out, whereas REALITY fills
// in chrome.
QString utlsFingerprint(const Json& tls) {
    const Json* utls = objectAt(tls, "utls");
    return utls != nullptr ? textOf(*utls, {"fingerprint"}) : QString();
}

Json tlsSettingsFromSingbox(const Json& tls) {
    Json settings = Json::object();
    if (const QString name = textOf(tls, {"server_name", "serverName"}); !name.isEmpty()) {
        settings["serverName"] = utf8(name);
    }
    // Only the boolean true turns this on; the number 1 or the text "true" compares unequal and
    // leaves the entry out.
    if (jsonValueAt(tls, "insecure") == true) {
        settings["allowInsecure"] = true;
    }
    // An empty text counts as no alpn at all, while an empty list is carried over as an empty
    // list.
    if (const Json& alpn = jsonValueAt(tls, "alpn");
        !alpn.is_null() && alpn != Json(std::string())) {
        settings["alpn"] = alpnList(tls);
    }
    if (const QString fingerprint = utlsFingerprint(tls); !fingerprint.isEmpty()) {
        settings["fingerprint"] = utf8(fingerprint);
    }
    return settings;
}

// Takes the server name and fingerprint from the tls block and the key material from its reality
// part; alpn and insecure of the tls block are not carried over.
Json realityFromSingbox(const Json& tls, const Json& reality) {
    Json settings = Json::object();
    if (const QString name = textOf(tls, {"server_name", "serverName"}); !name.isEmpty()) {
        settings["serverName"] = utf8(name);
    }
    if (const QString key = textOf(reality, {"public_key", "publicKey"}); !key.isEmpty()) {
        settings["publicKey"] = utf8(key);
    }
    if (const QString shortId = textOf(reality, {"short_id", "shortId"}); !shortId.isEmpty()) {
        settings["shortId"] = utf8(shortId);
    }
    const QString fingerprint = utlsFingerprint(tls);
    settings["fingerprint"] = utf8(fingerprint.isEmpty() ? QStringLiteral("chrome") : fingerprint);
    settings["spiderX"] =
        utf8(firstText(reality, {"spider_x", "spiderX"}).value_or(QStringLiteral("/")));
    return settings;
}

// The "security" entry and its settings object, in that order; an empty object for none.
Json singboxSecurityStream(const Json& outbound) {
    Json security = Json::object();
    const Json* tls = objectAt(outbound, "tls");
    // A tls block without "enabled": true is the same as none, even if it names a server. Callers
    // rely on the empty object to tell that there is no security.
    if (tls == nullptr || jsonValueAt(*tls, "enabled") != true) {
        return security;
    }
    // REALITY replaces plain TLS rather than adding to it; a reality block with "enabled" false
    // falls back to the tls settings.
    if (const Json* reality = objectAt(*tls, "reality");
        reality != nullptr && jsonValueAt(*reality, "enabled") == true) {
        security["security"] = "reality";
        security["realitySettings"] = realityFromSingbox(*tls, *reality);
    } else {
        security["security"] = "tls";
        security["tlsSettings"] = tlsSettingsFromSingbox(*tls);
    }
    return security;
}

// The outbound's own "transport" is ignored; the caller names the network. None tells the caller
// to keep the defaults it has already written.
std::optional<Json> singboxTlsOnlyStream(const Json& outbound, const char* network) {
    Json security = singboxSecurityStream(outbound);
    if (security.empty()) {
        return std::nullopt;
    }
    Json stream = Json::object();
    stream["network"] = network;
    stream.update(security);
    return stream;
}

// "path" as written, "/" only when the transport names none.
std::string transportPath(const Json& transport) {
    return utf8(firstText(transport, {"path"}).value_or(QStringLiteral("/")));
}

// The defaults describe plain tcp, which is what singboxStreamSettings keeps when the outbound has
// no transport. settingsKey means something only while settings is not null.
struct TransportSettings {
    std::string network = "tcp";
    std::string settingsKey;
    Json settings;  // null when the network takes none
};

TransportSettings transportSettings(const Json& transport) {
    QString type = textOf(transport, {"type"}).toLower();
    // An empty type names no transport, just as a missing one does.
    if (type.isEmpty()) {
        type = QStringLiteral("tcp");
    }
    TransportSettings result;
    // Read before the type is looked at, so a list of hosts throws even for a transport that has
    // no use for a host.
    const QString host = textOf(transport, {"host"});
    if (type == u"ws") {
        result.network = "ws";
        result.settingsKey = "wsSettings";
        result.settings = Json::object();
        result.settings["path"] = transportPath(transport);
        if (!host.isEmpty()) {
            result.settings["headers"] = Json::object({{"Host", utf8(host)}});
        }
    } else if (type == u"grpc") {
        result.network = "grpc";
        result.settingsKey = "grpcSettings";
        result.settings = Json::object();
        result.settings["serviceName"] = utf8(textOf(transport, {"service_name", "serviceName"}));
    } else if (type == u"http" || type == u"h2") {
        // The network stays tcp: the HTTP look comes from a tcp header, whose request takes lists.
        // Path "/a" and host "h.example" become path ["/a"] and headers.Host ["h.example"].
        Json request = Json::object();
        request["path"] = Json::array({transportPath(transport)});
        if (!host.isEmpty()) {
            request["headers"] = Json::object({{"Host", Json::array({utf8(host)})}});
        }
        Json header = Json::object();
        header["type"] = "http";
        header["request"] = std::move(request);
        result.settingsKey = "tcpSettings";
        result.settings = Json::object({{"header", std::move(header)}});
    } else if (type == u"xhttp" || type == u"splithttp") {
        result.network = "xhttp";
        result.settingsKey = "xhttpSettings";
        result.settings = XhttpStreamSettings::fromSingboxTransport(transport);
    } else {
        result.network = encodeUtf8String(type);
    }
    return result;
}

std::optional<Json> singboxStreamSettings(const Json& outbound) {
    const Json* transport = objectAt(outbound, "transport");
    TransportSettings settings;
    if (transport != nullptr) {
        settings = transportSettings(*transport);
    }
    Json security = singboxSecurityStream(outbound);
    if (transport == nullptr && security.empty()) {
        return std::nullopt;
    }
    // Plain tcp without security is Xray's default and needs no stream. Type http also has network
    // tcp, but its settings are not null, so the header is kept.
    if (settings.network == "tcp" && security.empty() && settings.settings.is_null()) {
        return std::nullopt;
    }
    Json stream = Json::object();
    stream["network"] = settings.network;
    stream.update(security);
    if (!settings.settings.is_null()) {
        stream[settings.settingsKey] = std::move(settings.settings);
    }
    return stream;
}

Json withStream(Json outbound, std::optional<Json> stream) {
    if (stream) {
        outbound["streamSettings"] = std::move(*stream);
    }
    return outbound;
}

std::optional<Json> vless(const Json& outbound) {
    const std::optional<Endpoint> endpoint = endpointOf(outbound);
    const QString id = textOf(outbound, {"uuid"});
    if (!endpoint || id.isEmpty()) {
        return std::nullopt;
    }
    Json user = Json::object();
    user["id"] = utf8(id);
    // Xray requires this entry for vless and rejects a user without it.
    user["encryption"] = "none";
    if (const QString flow = textOf(outbound, {"flow"}); !flow.isEmpty()) {
        user["flow"] = utf8(flow);
    }
    Json server = Json::object();
    server["address"] = utf8(endpoint->address);
    server["port"] = endpoint->port;
    server["users"] = Json::array({std::move(user)});
    Json result = Json::object();
    result["protocol"] = "vless";
    result["settings"] = Json::object({{"vnext", Json::array({std::move(server)})}});
    return withStream(std::move(result), singboxStreamSettings(outbound));
}

std::optional<Json> trojan(const Json& outbound) {
    const std::optional<Endpoint> endpoint = endpointOf(outbound);
    const QString password = textOf(outbound, {"password"});
    if (!endpoint || password.isEmpty()) {
        return std::nullopt;
    }
    // trojan keeps its secret on the server entry itself, in a "servers" list, where vless nests
    // users inside "vnext".
    Json server = Json::object();
    server["address"] = utf8(endpoint->address);
    server["port"] = endpoint->port;
    server["password"] = utf8(password);
    Json result = Json::object();
    result["protocol"] = "trojan";
    result["settings"] = Json::object({{"servers", Json::array({std::move(server)})}});
    return withStream(std::move(result), singboxStreamSettings(outbound));
}

std::optional<Json> hysteria2(const Json& outbound) {
    const std::optional<Endpoint> endpoint = endpointOf(outbound);
    // Clients write the secret as a number as often as a text; it is sent as text either way.
    QString auth;
    for (const char* key : {"password", "auth_str", "auth"}) {
        // The first key that is not null decides, even if its text is empty: "password": "" beside
        // a filled "auth" ends in none. The number 12345 is sent as "12345".
        if (const Json& value = jsonValueAt(outbound, key); !value.is_null()) {
            auth = value.is_string() ? decodeUtf8Lossy(value.get_ref<const std::string&>())
                                     : textForm(value);
            break;
        }
    }
    if (!endpoint || auth.isEmpty()) {
        return std::nullopt;
    }
    Json hysteria = Json::object();
    hysteria["version"] = 2;
    hysteria["auth"] = utf8(auth);
    Json stream = Json::object();
    stream["network"] = "hysteria";
    stream["security"] = "none";
    stream["hysteriaSettings"] = std::move(hysteria);
    // The tls stream comes second so that its "security" overwrites the "none" set above;
    // hysteriaSettings is untouched because the other stream has no such key.
    if (std::optional<Json> tls = singboxTlsOnlyStream(outbound, "hysteria")) {
        stream.update(*tls);
    }
    Json settings = Json::object();
    settings["version"] = 2;
    settings["address"] = utf8(endpoint->address);
    settings["port"] = endpoint->port;
    Json result = Json::object();
    result["protocol"] = "hysteria";
    result["settings"] = std::move(settings);
    result["streamSettings"] = std::move(stream);
    return result;
}

std::optional<Json> plainProxy(const Json& outbound, bool socks) {
    const std::optional<Endpoint> endpoint = endpointOf(outbound);
    if (!endpoint) {
        return std::nullopt;
    }
    // Missing credentials are no reason to refuse, since socks and http proxies can work without
    // them; the trimmed texts go to the codec, empty or not.
    const QString user = trimText(textOf(outbound, {"username", "user"}));
    const QString password = trimText(textOf(outbound, {"password", "pass"}));
    return socks ? ProxyOutboundCodec::socks(endpoint->address, endpoint->port, user, password)
                 : ProxyOutboundCodec::http(endpoint->address, endpoint->port, user, password);
}

}  // namespace

std::optional<Json> SingboxToXrayOutbound::tryConvert(const Json& outbound) {
    if (!outbound.is_object()) {
        return std::nullopt;
    }
    const QString type = textOf(outbound, {"type"}).toLower();
    if (type == u"vless") {
        return vless(outbound);
    }
    if (type == u"trojan") {
        return trojan(outbound);
    }
    if (type == u"hysteria2") {
        return hysteria2(outbound);
    }
    if (type == u"hysteria") {
        // Hysteria 1 without a secret is not something Xray's hysteria outbound can speak.
        if (!outbound.contains("password") && !outbound.contains("auth") &&
            !outbound.contains("auth_str")) {
            return std::nullopt;
        }
        // Only the presence of a key was tested above: "password": null passes that test and is
        // refused in hysteria2, which reads null as no secret.
        return hysteria2(outbound);
    }
    if (type == u"socks" || type == u"socks5") {
        return plainProxy(outbound, true);
    }
    if (type == u"http") {
        return plainProxy(outbound, false);
    }
    // Among the types left are vmess, shadowsocks, tuic, wireguard and https; SingboxParser
    // decides after this none whether to keep the sing-box form.
    return std::nullopt;
}

}  // namespace orvane
