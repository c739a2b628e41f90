#include "app/core/parsers/share_link_parser.h"

#include "app/core/parsers/proxy_outbound_codec.h"
#include "app/core/parsers/server_transport_label.h"
#include "app/core/parsers/xray_outbound_remark_codec.h"
#include "app/core/utils/base64.h"
#include "app/core/utils/percent_encoding.h"
#include "app/core/utils/text.h"
#include "app/core/utils/uri_parts.h"
#include "app/core/utils/utf8.h"
#include "app/core/utils/uuid.h"

#include <exception>
#include <initializer_list>
#include <stdexcept>
#include <string_view>

namespace orvane {

namespace {

bool isBase64Digit(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
           c == u'+' || c == u'/' || c == u'-' || c == u'_';
}

// Payloads of vmess and old ss links come in either alphabet, percent-escaped by some
// generators and often without their "=" padding.
std::optional<QString> decodeTolerantBase64Text(QStringView payload) {
    const std::optional<QString> unescaped = percentDecode(payload);
    if (!unescaped) {
        return std::nullopt;
    }
    std::string ascii;
    ascii.reserve(unescaped->size());
    for (const QChar c : *unescaped) {
        if (!isBase64Digit(c.unicode()) && c != u'=') {
            return std::nullopt;
        }
        ascii.push_back(static_cast<char>(c.unicode()));
    }
    const std::optional<QByteArray> bytes = decodeBase64(padBase64(ascii));
    if (!bytes) {
        return std::nullopt;
    }
    return decodeUtf8Strict(*bytes);
}

// The name after the last "#" of a link, none when that text is blank. A name whose escapes do
// not decode is shown as written rather than dropped.
std::optional<QString> nameFromFragment(QStringView link) {
    const qsizetype hash = link.lastIndexOf(u'#');
    if (hash < 0) {
        return std::nullopt;
    }
    const QStringView fragment = link.mid(hash + 1);
    if (isBlank(fragment)) {
        return std::nullopt;
    }
    QString spaced = fragment.toString();
    spaced.replace(u'+', u' ');
    if (std::optional<QString> decoded = percentDecode(spaced)) {
        return decoded;
    }
    return trimText(fragment);
}

ServerProfile makeServer(QString name, QString protocol, QString address, std::int64_t port,
                         std::optional<QString> transport, QString remark) {
    return ServerProfile({
        .id = newUuidV4(),
        .name = std::move(name),
        .protocol = std::move(protocol),
        .address = std::move(address),
        .port = port,
        .transport = std::move(transport),
        .remark = std::move(remark),
    });
}

std::optional<ServerProfile> parseStandard(const QString& link, const UriParts& uri) {
    const QueryParameters query = decodeQueryParameters(uri.query.value_or(QString()));
    return makeServer(nameFromFragment(link).value_or(uri.scheme.toUpper() + u' ' + uri.host),
                      uri.scheme, uri.host, uri.portOrDefault(),
                      ServerTransportLabel::fromShareLinkQuery(query), link);
}

std::optional<ServerProfile> parseHysteria(const QString& link, const UriParts& uri) {
    const QString protocol =
        uri.scheme == u"hysteria" ? QStringLiteral("hysteria") : QStringLiteral("hysteria2");
    return makeServer(nameFromFragment(link).value_or(uri.scheme.toUpper() + u' ' + uri.host),
                      protocol, uri.host, uri.port.value_or(443), std::nullopt, link);
}

// A port written as a number or as decimal text; none for anything else, including numbers
// that no port can be.
std::optional<std::int64_t> vmessPort(const Json& payload, std::string_view key) {
    const auto it = payload.find(key);
    if (it == payload.end()) {
        return std::nullopt;
    }
    std::int64_t value = -1;
    if (it->is_number_integer()) {
        value = it->get<std::int64_t>();
    } else if (it->is_string()) {
        const QString text = trimText(QString::fromUtf8(it->get_ref<const std::string&>()));
        bool ok = false;
        value = text.toLongLong(&ok, 10);
        if (!ok) {
            return std::nullopt;
        }
    }
    if (value < 0 || value > 65535) {
        return std::nullopt;
    }
    return value;
}

// A text under the first present key; throws for a present value of another kind, which
// rejects the link.
std::optional<QString> vmessText(const Json& payload,
                                 std::initializer_list<std::string_view> keys) {
    for (const std::string_view key : keys) {
        const auto it = payload.find(key);
        if (it == payload.end() || it->is_null()) {
            continue;
        }
        if (!it->is_string()) {
            throw std::invalid_argument("vmess field of another kind");
        }
        return QString::fromUtf8(it->get_ref<const std::string&>());
    }
    return std::nullopt;
}

std::optional<ServerProfile> parseVmess(const QString& link) {
    const std::optional<QString> text = decodeTolerantBase64Text(QStringView(link).mid(8));
    if (!text) {
        return std::nullopt;
    }
    const QByteArray utf8 = encodeUtf8(*text);
    const std::optional<Json> payload =
        tryParseUntrustedJson(std::string_view(utf8.constData(), utf8.size()));
    if (!payload || !payload->is_object() || payload->empty()) {
        return std::nullopt;
    }
    std::optional<std::int64_t> port = vmessPort(*payload, "port");
    if (!port) {
        port = vmessPort(*payload, "p");
    }
    QString name = vmessText(*payload, {"ps", "name"}).value_or(QStringLiteral("VMess"));
    QString address = vmessText(*payload, {"add", "address"}).value_or(QString());
    return makeServer(std::move(name), QStringLiteral("vmess"), std::move(address),
                      port.value_or(0), ServerTransportLabel::fromVmessJson(*payload), link);
}

std::optional<ServerProfile> parseShadowsocks(const QString& link) {
    QStringView rest = QStringView(link).mid(5);
    QString name = QStringLiteral("Shadowsocks");
    if (const qsizetype hash = rest.indexOf(u'#'); hash >= 0) {
        const std::optional<QString> decoded = percentDecode(rest.mid(hash + 1));
        if (!decoded) {
            return std::nullopt;
        }
        if (!decoded->isEmpty()) {
            name = *decoded;
        }
        rest = rest.left(hash);
    }
    QString address;
    std::int64_t port = 0;
    if (rest.contains(u'@')) {
        const std::optional<UriParts> uri = splitUri(QStringLiteral("ss://") + rest.toString());
        if (!uri) {
            return std::nullopt;
        }
        address = uri->host;
        port = uri->port.value_or(0);
    } else {
        // method:password@host:port as one Base64 text, so the port follows the last "@".
        const std::optional<QString> plain = decodeTolerantBase64Text(rest);
        if (!plain) {
            return std::nullopt;
        }
        const qsizetype at = plain->lastIndexOf(u'@');
        if (at < 1) {
            return std::nullopt;
        }
        const QStringList hostPort = plain->mid(at + 1).split(u':');
        if (hostPort.size() != 2) {
            return std::nullopt;
        }
        address = hostPort[0];
        bool ok = false;
        const uint value = hostPort[1].toUInt(&ok, 10);
        port = ok && value <= 65535 ? value : 0;
    }
    return makeServer(std::move(name), QStringLiteral("ss"), std::move(address), port, std::nullopt,
                      link);
}

std::optional<ServerProfile> parseProxy(const QString& link, const UriParts& uri, bool socks) {
    const std::uint16_t port = uri.portOrDefault();
    if (uri.host.isEmpty() || port == 0) {
        return std::nullopt;
    }
    QStringView userText(uri.userInfo);
    QStringView passwordText;
    if (const qsizetype colon = userText.indexOf(u':'); colon > 0) {
        passwordText = userText.mid(colon + 1);
        userText = userText.left(colon);
    }
    const std::optional<QString> user = percentDecode(userText);
    const std::optional<QString> password = percentDecode(passwordText);
    if (!user || !password) {
        return std::nullopt;
    }
    QString remark = link;
    try {
        const Json outbound = socks ? ProxyOutboundCodec::socks(uri.host, port, *user, *password)
                                    : ProxyOutboundCodec::http(uri.host, port, *user, *password);
        remark = XrayOutboundRemarkCodec::encodeXrayOutbound(outbound);
    } catch (const std::exception&) {
        // The link itself still describes the server.
    }
    const QString label = socks ? QStringLiteral("SOCKS ") : QStringLiteral("HTTP ");
    return makeServer(nameFromFragment(link).value_or(label + uri.host),
                      socks ? QStringLiteral("socks") : QStringLiteral("http"), uri.host, port,
                      std::nullopt, std::move(remark));
}

std::optional<ServerProfile> dispatch(const QString& link) {
    // vmess and ss payloads are read from the raw text, so an escaped "/" in a payload, which no
    // host may hold, does not cost the link.
    const QString head = link.left(link.indexOf(u"://")).toLower();
    if (head == u"vmess") {
        return parseVmess(link);
    }
    if (head == u"ss") {
        return parseShadowsocks(link);
    }
    const std::optional<UriParts> uri = splitUri(link);
    if (!uri) {
        return std::nullopt;
    }
    const QString& scheme = uri->scheme;
    if (scheme == u"vless" || scheme == u"trojan") {
        return parseStandard(link, *uri);
    }
    if (scheme == u"hysteria" || scheme == u"hysteria2" || scheme == u"hy2") {
        return parseHysteria(link, *uri);
    }
    if (scheme == u"socks" || scheme == u"socks5") {
        return parseProxy(link, *uri, true);
    }
    if (scheme == u"http" || scheme == u"https") {
        return parseProxy(link, *uri, false);
    }
    return std::nullopt;
}

}  // namespace

std::optional<ServerProfile> ShareLinkParser::parse(QStringView link) {
    const QString trimmed = trimText(link);
    if (trimmed.isEmpty() || !trimmed.contains(u"://")) {
        return std::nullopt;
    }
    try {
        return dispatch(trimmed);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QList<ServerProfile> ShareLinkParser::parseLines(QStringView text) {
    QList<ServerProfile> servers;
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != u'\n' && text[end] != u'\r') {
            ++end;
        }
        if (std::optional<ServerProfile> server = parse(text.mid(start, end - start))) {
            servers.append(std::move(*server));
        }
        start = end + 1;
    }
    return servers;
}

}  // namespace orvane
