/*
 * Turns a link query, a vmess payload, an Xray outbound or a sing-box outbound into one short text
 * naming network and security. The readers pick raw names out of their input and fold aliases to
 * one display spelling, so the same transport reads alike whatever it came from. For a saved
 * server, resolve() tries the stored label, then the outbound held in the remark, then the stored
 * text again, and subtitle() puts the protocol in front. Nothing here keeps state between calls,
 * and a value of an unexpected JSON kind is treated as absent rather than as an error.
 */
#include "app/core/parsers/server_transport_label.h"

#include "app/core/parsers/xray_outbound_remark_codec.h"
#include "app/core/utils/text.h"

#include <initializer_list>
#include <string_view>
#include <utility>

namespace orvane {

namespace {

// Also the mark of a complete label: resolve() returns a stored text holding it untouched. With
// another separator here, labels stored with this one would no longer be recognised that way.
const QString kSeparator = QStringLiteral(" \u00B7 ");

// Folds aliases, so "ws" and " WebSocket " both give "WS". A name not listed is shown in upper
// case rather than dropped; only blank text gives none.
std::optional<QString> networkName(QStringView text) {
    const QString network = trimText(text).toLower();
    if (network.isEmpty()) {
        return std::nullopt;
    }
    if (network == u"tcp" || network == u"raw") {
        return QStringLiteral("TCP");
    }
    if (network == u"ws" || network == u"websocket") {
        return QStringLiteral("WS");
    }
    if (network == u"grpc") {
        return QStringLiteral("gRPC");
    }
    if (network == u"http" || network == u"h2") {
        return QStringLiteral("H2");
    }
    if (network == u"kcp" || network == u"mkcp") {
        return QStringLiteral("mKCP");
    }
    if (network == u"quic") {
        return QStringLiteral("QUIC");
    }
    if (network == u"xhttp" || network == u"splithttp") {
        return QStringLiteral("XHTTP");
    }
    if (network == u"httpupgrade") {
        return QStringLiteral("HTTPUpgrade");
    }
    return network.toUpper();
}

// Unlike networkName(), this drops what it does not know, so "none" or a misspelt value adds
// nothing to the label.
std::optional<QString> securityName(QStringView text) {
    const QString security = trimText(text).toLower();
    if (security == u"tls") {
        return QStringLiteral("TLS");
    }
    if (security == u"reality") {
        return QStringLiteral("REALITY");
    }
    return std::nullopt;
}

// "WS" and "TLS" give "WS · TLS"; one part alone comes back without a separator, and two missing
// parts give none.
std::optional<QString> join(const std::optional<QString>& network,
                            const std::optional<QString>& security) {
    if (network && security) {
        return *network + kSeparator + *security;
    }
    return network ? network : security;
}

// A JSON text as a QString; none when the key is absent or holds another kind of value.
std::optional<QString> textAt(const Json& object, std::string_view key) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return QString::fromUtf8(it->get_ref<const std::string&>());
}

// The pointer leads into the given object, so it may be used only while that object lives
// unchanged. Null stands for an absent key and for a value of another kind alike.
const Json* objectAt(const Json& object, std::string_view key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(key);
    return it != object.end() && it->is_object() ? &*it : nullptr;
}

// JSON null counts as absent, but an empty object or text counts as present: "wsSettings": {} is
// enough to name the network.
bool isPresent(const Json& object, std::string_view key) {
    const auto it = object.find(key);
    return it != object.end() && !it->is_null();
}

// Only the JSON boolean counts; the text "true" or the number 1 does not.
bool isTrue(const Json& object, std::string_view key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// The lower-cased value of the first key present, even when that value is empty.
std::optional<QString> firstParameter(const QueryParameters& query,
                                      std::initializer_list<const char16_t*> keys) {
    for (const char16_t* key : keys) {
        const auto it = query.constFind(QString::fromUtf16(key));
        if (it != query.constEnd()) {
            return it->toLower();
        }
    }
    return std::nullopt;
}

// Has an answer for every stream, with "TCP" as the last resort, so a stream that reaches it gets
// a label.
QString xrayNetworkName(const Json& stream) {
    static constexpr std::pair<std::string_view, const char16_t*> kSettingsKeys[] = {
        {"wsSettings", u"WS"},           {"grpcSettings", u"gRPC"},
        {"kcpSettings", u"mKCP"},        {"xhttpSettings", u"XHTTP"},
        {"splithttpSettings", u"XHTTP"}, {"httpupgradeSettings", u"HTTPUpgrade"},
    };
    // A settings block outranks the "network" text: "network": "tcp" beside a wsSettings object
    // gives "WS". With several blocks present, the order of the table decides.
    for (const auto& [key, name] : kSettingsKeys) {
        if (isPresent(stream, key)) {
            return QString::fromUtf16(name);
        }
    }
    const QString network = textAt(stream, "network").value_or(QString()).toLower();
    if (network == u"hysteria") {
        return QStringLiteral("QUIC");
    }
    // Known names are settled here, apart from unknown ones, so that tcpSettings can outrank only
    // the latter. None of them is blank, so networkName() has a value to dereference.
    if (network == u"ws" || network == u"websocket" || network == u"grpc" || network == u"http" ||
        network == u"h2" || network == u"kcp" || network == u"mkcp" || network == u"quic" ||
        network == u"xhttp" || network == u"splithttp" || network == u"httpupgrade" ||
        network == u"tcp" || network == u"raw") {
        return *networkName(network);
    }
    // With "network": "foo", a tcpSettings block gives "TCP"; without the block the label is
    // "FOO".
    if (isPresent(stream, "tcpSettings")) {
        return QStringLiteral("TCP");
    }
    if (!network.isEmpty()) {
        return network.toUpper();
    }
    return QStringLiteral("TCP");
}

std::optional<QString> xraySecurityName(const Json& stream) {
    const QString security = textAt(stream, "security").value_or(QString()).toLower();
    if (security == u"reality") {
        return QStringLiteral("REALITY");
    }
    // A realitySettings block with at least one value that is not null means REALITY even when
    // "security" says "tls", which is why this comes before the TLS test. An empty block, or one
    // holding only nulls, does not count.
    if (const Json* reality = objectAt(stream, "realitySettings")) {
        for (const Json& value : *reality) {
            if (!value.is_null()) {
                return QStringLiteral("REALITY");
            }
        }
    }
    if (security == u"tls") {
        return QStringLiteral("TLS");
    }
    return std::nullopt;
}

}  // namespace

std::optional<QString> ServerTransportLabel::format(QStringView network, QStringView security) {
    return join(networkName(network), securityName(security));
}

std::optional<QString> ServerTransportLabel::fromShareLinkQuery(const QueryParameters& query) {
    const QString security = firstParameter(query, {u"security", u"sec"}).value_or(QString());
    // The default applies only when none of the keys is present. With "type=&security=tls" the
    // network stays empty and the label is "TLS" alone.
    const QString network =
        firstParameter(query, {u"type", u"network", u"net"}).value_or(QStringLiteral("tcp"));
    // The presence of pbk is enough, whatever its value and even beside security=tls.
    if (security == u"reality" || query.contains(QStringLiteral("pbk"))) {
        return format(network, u"REALITY");
    }
    if (security == u"tls") {
        return format(network, u"TLS");
    }
    return networkName(network);
}

std::optional<QString> ServerTransportLabel::fromVmessJson(const Json& vmess) {
    const QString security = textAt(vmess, "tls").value_or(QString()).toLower();
    std::optional<QString> network = textAt(vmess, "net");
    // Reached when "net" is absent or not a text; an empty "net" text is kept and names no
    // network.
    if (!network) {
        network = textAt(vmess, "network");
    }
    const QString networkText = network ? network->toLower() : QStringLiteral("tcp");
    if (security == u"tls") {
        return format(networkText, u"TLS");
    }
    return networkName(networkText);
}

std::optional<QString> ServerTransportLabel::fromXrayOutbound(const Json& outbound) {
    const Json* stream = objectAt(outbound, "streamSettings");
    // Without stream settings the network is not guessed as TCP; only the hysteria protocols,
    // which run over QUIC, still get a label.
    if (stream == nullptr || stream->empty()) {
        const QString protocol = textAt(outbound, "protocol").value_or(QString()).toLower();
        if (protocol == u"hysteria" || protocol == u"hysteria2") {
            return QStringLiteral("QUIC");
        }
        return std::nullopt;
    }
    return join(xrayNetworkName(*stream), xraySecurityName(*stream));
}

std::optional<QString> ServerTransportLabel::fromSingboxOutbound(const Json& outbound) {
    QString network = QStringLiteral("tcp");
    if (const Json* transport = objectAt(outbound, "transport")) {
        if (std::optional<QString> type = textAt(*transport, "type")) {
            network = type->toLower();
        }
    }
    if (const Json* tls = objectAt(outbound, "tls")) {
        if (const Json* reality = objectAt(*tls, "reality")) {
            // A public key marks REALITY even when "enabled" is false or missing. This also holds
            // when the outer tls block is not enabled, since that is tested afterwards.
            if (isTrue(*reality, "enabled") || isPresent(*reality, "public_key") ||
                isPresent(*reality, "pubkey")) {
                return format(network, u"REALITY");
            }
        }
        if (isTrue(*tls, "enabled")) {
            return format(network, u"TLS");
        }
    }
    return networkName(network);
}

std::optional<QString> ServerTransportLabel::resolve(const ServerProfile& server) {
    const QString stored = trimText(server.transport().value_or(QString()));
    if (stored.contains(kSeparator)) {
        return stored;
    }
    // The remark is tried as an Xray outbound first. Once it decodes as one, the sing-box form is
    // not tried, even if no label came out.
    if (const std::optional<Json> outbound =
            XrayOutboundRemarkCodec::decodeXrayOutbound(server.remark())) {
        std::optional<QString> label = fromXrayOutbound(*outbound);
        if (label && !label->isEmpty()) {
            return label;
        }
    } else if (const std::optional<Json> singbox =
                   XrayOutboundRemarkCodec::decodeSingboxOutbound(server.remark())) {
        std::optional<QString> label = fromSingboxOutbound(*singbox);
        if (label && !label->isEmpty()) {
            return label;
        }
    }
    if (stored.isEmpty()) {
        return std::nullopt;
    }
    const QString upper = stored.toUpper();
    // A stored text that names only the security gets a network: "tls" becomes "TCP · TLS". Other
    // texts are returned as stored, trimmed.
    if (upper == u"TLS" || upper == u"REALITY") {
        return format(u"TCP", stored);
    }
    return stored;
}

QString ServerTransportLabel::subtitle(const ServerProfile& server) {
    QString text = server.protocol().toUpper();
    // For protocol "vless" and label "WS · TLS" the row reads "VLESS · WS · TLS"; without a label
    // it is "VLESS" alone.
    if (const std::optional<QString> label = resolve(server); label && !label->isEmpty()) {
        text += kSeparator + *label;
    }
    return text;
}

}  // namespace orvane
