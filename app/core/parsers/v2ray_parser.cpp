/*
 * Reads Xray JSON into server profiles, from whole configurations, lists of outbounds or one
 * outbound. parse normalises the text and walks the document under a trial budget. Two readings
 * share the helpers here: toServerProfile makes a profile of a lone outbound and stores only that
 * outbound, while profileFromFullConfig picks one primary outbound for the endpoint and stores the
 * configuration whole. Hysteria outbounds are rewritten only on the first path. The port, name and
 * shape tests also serve the sing-box parser, so a change to them alters both imports.
 */
#include "app/core/parsers/v2ray_parser.h"

#include "app/core/parsers/json_import_text.h"
#include "app/core/parsers/server_limit.h"
#include "app/core/parsers/server_transport_label.h"
#include "app/core/parsers/xray_outbound_remark_codec.h"
#include "app/core/utils/errors.h"
#include "app/core/utils/text.h"
#include "app/core/utils/utf8.h"
#include "app/core/utils/uuid.h"
#include "app/domain/entities/stored_map_fields.h"

#include <QSet>

#include <cmath>
#include <exception>
#include <initializer_list>
#include <limits>
#include <string_view>

namespace orvane {

namespace {

bool hasKey(const Json& object, std::string_view key) {
    return object.is_object() && object.contains(key);
}

// A text field; absent and null read as empty, another kind throws TypeError.
QString textField(const Json& object, std::string_view key) {
    return stored::text(object, key).value_or(QString());
}

// Where other clients put a secret or a flag, any kind of value may stand; it is read as text.
QString anyAsText(const Json& value) {
    if (value.is_null()) {
        return {};
    }
    if (value.is_string()) {
        return decodeUtf8Lossy(value.get_ref<const std::string&>());
    }
    return textForm(value);
}

// Parts of an outbound that are broken but not needed are replaced by an empty object.
Json objectOrEmpty(const Json& parent, std::string_view key) {
    const Json& value = jsonValueAt(parent, key);
    return value.is_object() ? value : Json::object();
}

// The settings an endpoint is read from: absent is empty, anything but an object is an error.
Json settingsOf(const Json& outbound) {
    const Json& settings = jsonValueAt(outbound, "settings");
    if (settings.is_null()) {
        return Json::object();
    }
    if (!settings.is_object()) {
        throw TypeError(std::string("\"settings\" must be a map, not ") + jsonKindName(settings));
    }
    return settings;
}

// The elements of a list under key that are objects; absent and null are an empty list.
QList<const Json*> objectElements(const Json& parent, std::string_view key) {
    const Json& list = jsonValueAt(parent, key);
    QList<const Json*> objects;
    if (list.is_null()) {
        return objects;
    }
    if (!list.is_array()) {
        throw TypeError("\"" + std::string(key) + "\" must be a list, not " + jsonKindName(list));
    }
    for (const Json& element : list) {
        if (element.is_object()) {
            objects.append(&element);
        }
    }
    return objects;
}

QString protocolWord(const Json& outbound) {
    return textField(outbound, "protocol").toLower();
}

// The empty word needs its own test: isNonServerProtocol answers false for it, so a missing
// protocol would otherwise pass for a server.
bool isServerProtocol(const QString& word) {
    return !word.isEmpty() && !V2rayParser::isNonServerProtocol(word);
}

bool isHysteriaWord(const QString& word) {
    return word == u"hysteria" || word == u"hysteria2";
}

struct Endpoint {
    QString protocol;
    QString address;
    std::int64_t port = 0;
    std::optional<QString> transport;
};

// The first element of "vnext" or "servers" in the settings; none when the list is missing,
// empty or does not open with an object.
const Json* firstServerEntry(const Json& settings, std::string_view key) {
    const Json& list = jsonValueAt(settings, key);
    if (!list.is_array() || list.empty() || !list.front().is_object()) {
        return nullptr;
    }
    return &list.front();
}

// Hysteria outbounds of other clients name the endpoint "server" and "server_port".
std::optional<Endpoint> hysteriaEndpoint(const QString& word, const Json& settings,
                                         std::optional<QString> transport) {
    // coerceAddress accepts a text or an object and gives empty for the rest, which is when
    // "server" is tried.
    QString address = V2rayParser::coerceAddress(jsonValueAt(settings, "address"));
    if (address.isEmpty()) {
        address = trimText(textField(settings, "server"));
    }
    // Only 0, which asPort also gives for an absent or unreadable port, brings in "server_port"; a
    // negative port is kept and refused below, even if "server_port" holds 443.
    std::int64_t port = V2rayParser::asPort(jsonValueAt(settings, "port"));
    if (port == 0) {
        port = V2rayParser::asPort(jsonValueAt(settings, "server_port"));
    }
    if (address.isEmpty() || port < 1) {
        return std::nullopt;
    }
    if (!transport || transport->isEmpty()) {
        transport = QStringLiteral("QUIC");
    }
    return Endpoint{word, std::move(address), port, std::move(transport)};
}

// Each call draws a new random id, so reading the same document twice gives profiles that differ
// in id.
ServerProfile makeServer(QString name, Endpoint endpoint, QString remark) {
    return ServerProfile({
        .id = newUuidV4(),
        .name = std::move(name),
        .protocol = std::move(endpoint.protocol),
        .address = std::move(endpoint.address),
        .port = endpoint.port,
        .transport = std::move(endpoint.transport),
        .remark = std::move(remark),
    });
}

// The single-outbound rule.
std::optional<ServerProfile> toServerProfile(const Json& outbound,
                                             const std::optional<QString>& profileRemarks) {
    const QString word = protocolWord(outbound);
    if (!isServerProtocol(word)) {
        return std::nullopt;
    }
    const Json settings = settingsOf(outbound);

    // An outbound without a tag gets "Server", a name that shouldPreferProfileRemarksForName knows
    // as a placeholder, so remarks can still replace it. With remarks "Berlin", "proxy-2" becomes
    // "Berlin (proxy-2)" and "de1" is kept.
    QString name = trimText(textField(outbound, "tag"));
    if (name.isEmpty()) {
        name = QStringLiteral("Server");
    }
    if (const QString remarks = trimText(profileRemarks.value_or(QString())); !remarks.isEmpty()) {
        if (V2rayParser::shouldPreferProfileRemarksForName(name)) {
            name = remarks;
        } else if (V2rayParser::tagLooksLikeIndexedProxy(name)) {
            name = remarks + QStringLiteral(" (") + name + u')';
        }
    }

    // Only the stored form is rewritten for hysteria; the endpoint and transport label below are
    // read from the outbound as it came.
    const Json stored =
        isHysteriaWord(word) ? V2rayParser::normalizeHysteriaOutboundForXray(outbound) : outbound;
    QString remark;
    try {
        remark = XrayOutboundRemarkCodec::encodeXrayOutbound(stored);
    } catch (const AppError&) {
        // Something outside the parts the core needs cannot be written; keep only those.
        Json essentials = Json::object();
        for (const char* key : {"protocol", "settings", "streamSettings"}) {
            if (const auto it = stored.find(key); it != stored.end()) {
                essentials[key] = *it;
            }
        }
        try {
            remark = XrayOutboundRemarkCodec::encodeXrayOutbound(essentials);
        } catch (const AppError&) {
            return std::nullopt;
        }
    }

    std::optional<QString> transport = ServerTransportLabel::fromXrayOutbound(outbound);
    std::optional<Endpoint> endpoint;
    // "vnext" goes before "servers", and an object at the head of either list is taken even
    // without an address or port. entry points into the local settings copy, so the texts are
    // copied out before that copy goes.
    const Json* entry = firstServerEntry(settings, "vnext");
    if (entry == nullptr) {
        entry = firstServerEntry(settings, "servers");
    }
    if (entry != nullptr) {
        endpoint = Endpoint{word, textField(*entry, "address"),
                            V2rayParser::asPort(jsonValueAt(*entry, "port")), std::move(transport)};
    } else if (isHysteriaWord(word)) {
        endpoint = hysteriaEndpoint(word, settings, std::move(transport));
    }
    if (!endpoint) {
        return std::nullopt;
    }
    return makeServer(std::move(name), std::move(*endpoint), std::move(remark));
}

// Tags that a balancer spreads traffic over: such an outbound is one of several alternatives,
// not the one a configuration without a "proxy" tag means as its exit.
QSet<QString> balancerPoolTags(const Json& config) {
    QSet<QString> tags;
    const Json& routing = jsonValueAt(config, "routing");
    const Json& balancers = jsonValueAt(routing, "balancers");
    if (!routing.is_object() || !balancers.is_array()) {
        return tags;
    }
    for (const Json& balancer : balancers) {
        if (!balancer.is_object()) {
            continue;
        }
        const Json& selector = jsonValueAt(balancer, "selector").is_null()
                                   ? jsonValueAt(balancer, "outbounds")
                                   : jsonValueAt(balancer, "selector");
        if (!selector.is_array()) {
            continue;
        }
        for (const Json& tag : selector) {
            if (const QString text = trimText(anyAsText(tag)); !text.isEmpty()) {
                tags.insert(text);
            }
        }
    }
    return tags;
}

const Json* pickPrimaryOutbound(const QList<const Json*>& outbounds, const QSet<QString>& pool) {
    QList<const Json*> candidates;
    for (const Json* outbound : outbounds) {
        // An outbound without a protocol can be chosen here and is then refused by
        // endpointFromOutbound. That is how a sing-box configuration ends up with no profile from
        // this path.
        if (!V2rayParser::isNonServerProtocol(protocolWord(*outbound))) {
            candidates.append(outbound);
        }
    }
    // Three passes in falling preference: the tag "proxy", then the first tag outside the pool,
    // then simply the first candidate. With tags a, b, c and pool {a, b} the answer is c; if c is
    // pooled too, it is a.
    for (const Json* outbound : candidates) {
        if (trimText(textField(*outbound, "tag")) == u"proxy") {
            return outbound;
        }
    }
    for (const Json* outbound : candidates) {
        if (!pool.contains(trimText(textField(*outbound, "tag")))) {
            return outbound;
        }
    }
    return candidates.isEmpty() ? nullptr : candidates.front();
}

// Unlike a lone outbound, an entry without an address or port is passed over here.
const Json* usableServerEntry(const Json& settings, std::string_view key) {
    const Json* entry = firstServerEntry(settings, key);
    if (entry == nullptr || textField(*entry, "address").isEmpty() ||
        V2rayParser::asPort(jsonValueAt(*entry, "port")) <= 0) {
        return nullptr;
    }
    return entry;
}

std::optional<Endpoint> endpointFromOutbound(const Json& outbound) {
    const QString word = protocolWord(outbound);
    if (!isServerProtocol(word)) {
        return std::nullopt;
    }
    const Json settings = settingsOf(outbound);
    std::optional<QString> transport = ServerTransportLabel::fromXrayOutbound(outbound);
    // An unusable first entry in "vnext", say with port 0, does not end the search: "servers" is
    // tried next, and for hysteria the settings themselves.
    const Json* entry = usableServerEntry(settings, "vnext");
    if (entry == nullptr) {
        entry = usableServerEntry(settings, "servers");
    }
    if (entry != nullptr) {
        return Endpoint{word, textField(*entry, "address"),
                        V2rayParser::asPort(jsonValueAt(*entry, "port")), std::move(transport)};
    }
    if (isHysteriaWord(word)) {
        return hysteriaEndpoint(word, settings, std::move(transport));
    }
    return std::nullopt;
}

QList<ServerProfile> parseDocument(const Json& root, ServerBudget& budget) {
    QList<ServerProfile> servers;
    // In such an array each object gives at most one server, and one that gives none is skipped,
    // not read outbound by outbound as a root object is below. looksLikeFullXrayConfig is not
    // asked, so elements need neither routing nor inbounds.
    if (V2rayParser::isRootArrayOfFullConfigs(root)) {
        for (const Json& element : root) {
            if (!element.is_object()) {
                continue;
            }
            if (std::optional<ServerProfile> server = V2rayParser::profileFromFullConfig(element)) {
                budget.take();
                servers.append(std::move(*server));
            }
        }
        return servers;
    }
    if (root.is_array()) {
        for (const Json& element : root) {
            if (!element.is_object()) {
                continue;
            }
            if (std::optional<ServerProfile> server = toServerProfile(element, std::nullopt)) {
                budget.take();
                servers.append(std::move(*server));
            }
        }
        return servers;
    }
    if (!root.is_object()) {
        return servers;
    }
    // Read before the branches because the list and the single outbound both use it for names; a
    // remarks value that is not text throws here.
    const std::optional<QString> remarks = V2rayParser::profileRemarks(root);
    // One server stands for the whole configuration, and the return keeps its outbounds from being
    // listed again. If no profile comes out, control falls through and each outbound is tried
    // separately.
    if (V2rayParser::looksLikeFullXrayConfig(root)) {
        if (std::optional<ServerProfile> server = V2rayParser::profileFromFullConfig(root)) {
            budget.take();
            servers.append(std::move(*server));
            return servers;
        }
    }
    if (root.contains("outbounds")) {
        for (const Json* outbound : objectElements(root, "outbounds")) {
            if (std::optional<ServerProfile> server = toServerProfile(*outbound, remarks)) {
                budget.take();
                servers.append(std::move(*server));
            }
        }
    } else if (V2rayParser::looksLikeSingleOutbound(root)) {
        if (std::optional<ServerProfile> server = toServerProfile(root, remarks)) {
            budget.take();
            servers.append(std::move(*server));
        }
    }
    return servers;
}

}  // namespace

QList<ServerProfile> V2rayParser::parse(QStringView text) {
    ServerBudget budget;
    return parse(text, budget);
}

QList<ServerProfile> V2rayParser::parse(QStringView text, ServerBudget& budget) {
    // Normalising and parsing both happen inside the trial run, so text that is not JSON ends
    // there as an empty result, like a document without servers.
    return readWholeOrNothing(budget, [text](ServerBudget& trial) {
        const std::optional<Json> root =
            tryParseUntrustedJson(encodeUtf8String(JsonImportText::normalize(text)));
        return root ? parseDocument(*root, trial) : QList<ServerProfile>();
    });
}

std::optional<ServerProfile> V2rayParser::tryParseOutbound(
    const Json& outbound, const std::optional<QString>& profileRemarks) {
    return toServerProfile(outbound, profileRemarks);
}

// Adds the shape test that profileFromFullConfig leaves out; without it an object with nothing but
// an "outbounds" list could come back as one server.
std::optional<ServerProfile> V2rayParser::tryParseFullConfig(const Json& config) {
    if (!looksLikeFullXrayConfig(config)) {
        return std::nullopt;
    }
    return profileFromFullConfig(config);
}

std::optional<ServerProfile> V2rayParser::profileFromFullConfig(const Json& config) {
    const QList<const Json*> outbounds = objectElements(config, "outbounds");
    if (outbounds.isEmpty()) {
        return std::nullopt;
    }
    // The choice is final: if the primary outbound has no usable endpoint, no other candidate is
    // tried and the result is none.
    const Json* primary = pickPrimaryOutbound(outbounds, balancerPoolTags(config));
    if (primary == nullptr) {
        return std::nullopt;
    }
    std::optional<Endpoint> endpoint = endpointFromOutbound(*primary);
    if (!endpoint) {
        return std::nullopt;
    }
    // The configuration is stored as written: the core runs it whole, hysteria outbounds
    // included, so nothing is rewritten here.
    QString remark;
    try {
        remark = XrayOutboundRemarkCodec::encodeXrayFullConfig(config);
    } catch (const AppError&) {
        return std::nullopt;
    }
    // The name falls back from remarks to the primary tag to "Server". Two fallbacks are needed
    // because value_or covers only an absent tag, while a tag of spaces is present and trims to
    // nothing.
    QString name = profileRemarks(config).value_or(QString());
    if (name.isEmpty()) {
        name = trimText(stored::text(*primary, "tag").value_or(QStringLiteral("Server")));
    }
    if (name.isEmpty()) {
        name = QStringLiteral("Server");
    }
    return makeServer(std::move(name), std::move(*endpoint), std::move(remark));
}

bool V2rayParser::looksLikeFullXrayConfig(const Json& value) {
    if (!value.is_object() || !value.contains("outbounds")) {
        return false;
    }
    // One of these keys is enough, whatever its value. A bare {"outbounds": [...]} has none and is
    // therefore read as a list of separate servers.
    for (const char* key : {"routing", "dns", "inbounds", "remnawave", "burstObservatory"}) {
        if (value.contains(key)) {
            return true;
        }
    }
    return false;
}

bool V2rayParser::isRootArrayOfFullConfigs(const Json& value) {
    // Only the first element is examined, so an array that opens with a lone outbound is read as
    // outbounds throughout.
    return value.is_array() && !value.empty() && value.front().is_object() &&
           jsonValueAt(value.front(), "outbounds").is_array();
}

bool V2rayParser::looksLikeSingleOutbound(const Json& value) {
    // Checked here rather than through textField so that a protocol of another kind answers false
    // instead of throwing.
    const Json& protocol = jsonValueAt(value, "protocol");
    if (!protocol.is_string()) {
        return false;
    }
    const QString word = trimText(decodeUtf8Lossy(protocol.get_ref<const std::string&>()));
    return !word.isEmpty() && !isNonServerProtocol(word) &&
           (hasKey(value, "settings") || hasKey(value, "streamSettings"));
}

bool V2rayParser::isNonServerProtocol(QStringView protocol) {
    const QString word = protocol.toString().toLower();
    return word == u"freedom" || word == u"blackhole" || word == u"dns" || word == u"loopback";
}

std::optional<QString> V2rayParser::profileRemarks(const Json& object) {
    for (const char* key : {"remarks", "remark"}) {
        if (QString text = trimText(textField(object, key)); !text.isEmpty()) {
            return text;
        }
    }
    return std::nullopt;
}

std::int64_t V2rayParser::asPort(const Json& value) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    // Unsigned is tested first because is_number_integer is true for unsigned numbers too, and a
    // value above the signed maximum would wrap to a negative one.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        return number > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        // The fraction is cut towards zero, so 443.9 gives 443 and -0.5 gives 0.
        const double whole = std::trunc(value.get<double>());
        if (std::isnan(whole)) {
            return 0;
        }
        // Doubles reach integers beyond the range; clamp rather than overflow.
        if (whole >= 9.2233720368547758e18) {
            return kMax;
        }
        if (whole <= -9.2233720368547758e18) {
            return std::numeric_limits<std::int64_t>::min();
        }
        return static_cast<std::int64_t>(whole);
    }
    // Other kinds go through text: "443" and " 443 " give 443, while null, "443-500" and a text
    // number too large for 64 bits give 0, which callers treat as no port.
    bool ok = false;
    const std::int64_t number = trimText(anyAsText(value)).toLongLong(&ok, 10);
    return ok ? number : 0;
}

QString V2rayParser::coerceAddress(const Json& value) {
    if (value.is_string()) {
        return trimText(decodeUtf8Lossy(value.get_ref<const std::string&>()));
    }
    if (value.is_object()) {
        // The first part that is a text is final, even if blank; a part of another kind is passed
        // over.
        for (const char* key : {"domain", "ip", "address"}) {
            const Json& part = jsonValueAt(value, key);
            if (part.is_string()) {
                return trimText(decodeUtf8Lossy(part.get_ref<const std::string&>()));
            }
        }
    }
    return {};
}

bool V2rayParser::shouldPreferProfileRemarksForName(QStringView name) {
    // The three tags match in any letter case and with spaces around them, but "Server" only
    // exactly as this parser assigns it by default. A tag "server" is therefore kept as a chosen
    // name.
    const QString word = trimText(name).toLower();
    return word.isEmpty() || word == u"proxy" || word == u"auto" || word == u"outbound" ||
           name == u"Server";
}

bool V2rayParser::tagLooksLikeIndexedProxy(QStringView name) {
    const QString word = trimText(name);
    constexpr qsizetype kPrefix = 6;  // "proxy-"
    // The length test comes first since first() and sliced() need that many characters; it also
    // refuses a bare "proxy-". "Proxy-12" passes, "proxy-1a" does not.
    if (word.size() <= kPrefix || !equalsIgnoreCase(word.first(kPrefix), u"proxy-")) {
        return false;
    }
    for (const QChar c : QStringView(word).sliced(kPrefix)) {
        if (c < u'0' || c > u'9') {
            return false;
        }
    }
    return true;
}

// Works on a copy in this order: gather each value from its known spellings, write it under one,
// drop the spellings it replaces. For example {"server": "a.example", "server_port": 443,
// "password": "p"} in settings leaves version 2, address and port there, puts "p" into
// hysteriaSettings.auth, and gives a stream with security tls and serverName a.example.
Json V2rayParser::normalizeHysteriaOutboundForXray(const Json& outbound) {
    Json copy = outbound;
    copy["protocol"] = "hysteria";
    Json settings = objectOrEmpty(copy, "settings");
    QString address = coerceAddress(jsonValueAt(settings, "address"));
    // The same fallbacks as in hysteriaEndpoint; keep the two in step, or the stored outbound and
    // the listed endpoint would disagree.
    if (address.isEmpty()) {
        address = trimText(textField(settings, "server"));
    }
    std::int64_t port = asPort(jsonValueAt(settings, "port"));
    if (port == 0) {
        port = asPort(jsonValueAt(settings, "server_port"));
    }
    Json stream = objectOrEmpty(copy, "streamSettings");
    Json hysteria = objectOrEmpty(stream, "hysteriaSettings");

    QString auth;
    // Unlike in the sing-box converter, an empty value does not end the search. What already
    // stands in hysteriaSettings goes before settings.
    for (const auto& [source, key] :
         {std::pair{&hysteria, "auth"}, std::pair{&hysteria, "password"},
          std::pair{&settings, "auth"}, std::pair{&settings, "auth_str"},
          std::pair{&settings, "password"}}) {
        auth = anyAsText(jsonValueAt(*source, key));
        if (!auth.isEmpty()) {
            break;
        }
    }
    const bool insecure = jsonValueAt(settings, "insecure") == true ||
                          jsonValueAt(settings, "allowInsecure") == true ||
                          jsonValueAt(settings, "skip_cert_verify") == true ||
                          (hasKey(settings, "skip-cert-verify") &&
                           textForm(jsonValueAt(settings, "skip-cert-verify")) == u"1");

    settings["version"] = 2;
    if (!address.isEmpty()) {
        settings["address"] = encodeUtf8String(address);
    }
    if (port > 0) {
        settings["port"] = port;
    }
    // These can go only now that their values have been read into address, port, auth and
    // insecure; erase ignores keys that are not there.
    for (const char* key : {"server", "server_port", "auth", "auth_str", "password", "insecure",
                            "allowInsecure", "skip_cert_verify", "skip-cert-verify"}) {
        settings.erase(key);
    }

    hysteria["version"] = 2;
    if (!auth.isEmpty()) {
        hysteria["auth"] = encodeUtf8String(auth);
    }
    hysteria.erase("password");
    stream["hysteriaSettings"] = std::move(hysteria);

    if (isBlank(anyAsText(jsonValueAt(stream, "network")))) {
        stream["network"] = "hysteria";
    }

    Json tls = objectOrEmpty(stream, "tlsSettings");
    QString serverName;
    // settings was pruned above, but "sni" and "serverName" are not on that list, so they can
    // still be read. Empty names are passed over, and when none is left the address serves as the
    // server name.
    for (const auto& [source, key] :
         {std::pair{&tls, "serverName"}, std::pair{&tls, "server_name"},
          std::pair{&settings, "sni"}, std::pair{&settings, "serverName"}}) {
        const Json& value = jsonValueAt(*source, key);
        if (value.is_string() && !value.get_ref<const std::string&>().empty()) {
            serverName = decodeUtf8Lossy(value.get_ref<const std::string&>());
            break;
        }
    }
    if (serverName.isEmpty()) {
        serverName = address;
    }
    if (!serverName.isEmpty()) {
        tls["serverName"] = encodeUtf8String(serverName);
    }
    tls.erase("server_name");
    // Only ever switched on: an allowInsecure already present in the tls settings stays when the
    // flags in settings are unset.
    if (insecure) {
        tls["allowInsecure"] = true;
    }
    stream["tlsSettings"] = std::move(tls);

    // Hysteria runs over QUIC, which needs TLS, so a secret turns absent or "none" security into
    // tls. Another value stands, and without a secret nothing changes.
    const QString security = trimText(anyAsText(jsonValueAt(stream, "security"))).toLower();
    if (!auth.isEmpty() && (security.isEmpty() || security == u"none")) {
        stream["security"] = "tls";
    }
    // settings and stream were edited as copies, so nothing takes effect in the result until they
    // are put back.
    copy["settings"] = std::move(settings);
    copy["streamSettings"] = std::move(stream);
    return copy;
}

}  // namespace orvane
