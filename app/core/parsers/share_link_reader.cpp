/*
 * Splits a share link into scheme, user information, host, port, query and fragment, or into a
 * JSON payload for vmess. ShareLink::read() looks at the text before "://": vmess and ss go to
 * readers of their own that work on the raw text, and the rest goes through splitUri(). Both forms
 * of ss link end in the same fields, so callers need not know which one was written. Input that
 * does not read gives an empty optional at each stage.
 */
#include "app/core/parsers/share_link_reader.h"

#include "app/core/utils/base64.h"
#include "app/core/utils/percent_encoding.h"
#include "app/core/utils/utf8.h"

#include <string>
#include <string_view>

namespace orvane {

namespace {

// Takes the digits of both the standard and the URL-safe alphabet, plus padding.
bool isBase64Digit(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
           c == u'+' || c == u'/' || c == u'-' || c == u'_' || c == u'=';
}

// Whether text is the lower-case ASCII word in any letter case. Unicode case folding would let
// other letters stand in for ASCII ones, which no scheme allows.
bool isAsciiWord(QStringView text, QStringView word) {
    if (text.size() != word.size()) {
        return false;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        char16_t c = text[i].unicode();
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
        if (c != word[i].unicode()) {
            return false;
        }
    }
    return true;
}

// Payloads of vmess and old ss links come in either alphabet, percent-escaped by some
// generators and often without their "=" padding.
std::optional<QByteArray> decodeTolerantBase64(QStringView payload) {
    // Declared outside the block because payload becomes a view into it and is read until the end
    // of the function.
    std::optional<QString> unescaped;
    if (payload.contains(u'%')) {
        unescaped = percentDecode(payload);
        if (!unescaped) {
            return std::nullopt;
        }
        payload = *unescaped;
    }
    const auto size = static_cast<std::size_t>(payload.size());
    // Rounds the length up to a multiple of four and fills it with "=", which supplies missing
    // padding: 6 characters give 8, the last two staying "=". A length of 8 stays 8.
    std::string ascii((size + 3) / 4 * 4, '=');
    for (std::size_t i = 0; i < size; ++i) {
        const char16_t c = payload[static_cast<qsizetype>(i)].unicode();
        if (!isBase64Digit(c)) {
            return std::nullopt;
        }
        // Loses nothing, since the test above lets only ASCII through.
        ascii[i] = static_cast<char>(c);
    }
    return decodeBase64(std::string_view(ascii));
}

std::optional<ShareLink> readVmess(QStringView text) {
    const std::optional<QByteArray> bytes = decodeTolerantBase64(text.mid(8));
    if (!bytes || !isValidUtf8(*bytes)) {
        return std::nullopt;
    }
    std::optional<Json> payload =
        tryParseUntrustedJson(std::string_view(bytes->constData(), bytes->size()));
    if (!payload || !payload->is_object()) {
        return std::nullopt;
    }
    ShareLink link;
    link.scheme = QStringLiteral("vmess");
    link.vmessPayload = std::move(payload);
    return link;
}

std::optional<ShareLink> readShadowsocks(QStringView text) {
    QStringView rest = text.mid(5);
    std::optional<QString> fragment;
    // The fragment is cut off first, so an "@" in the name cannot make an old-form link look like
    // the newer form.
    if (const qsizetype hash = rest.indexOf(u'#'); hash >= 0) {
        fragment = rest.mid(hash + 1).toString();
        rest = rest.left(hash);
    }
    if (rest.contains(u'@')) {
        std::optional<UriParts> uri = splitUri(text.left(5 + rest.size()));
        if (!uri) {
            return std::nullopt;
        }
        return ShareLink{
            .scheme = QStringLiteral("ss"),
            .userInfo = std::move(uri->userInfo),
            .host = std::move(uri->host),
            .port = uri->port,
            .query = decodeQueryParameters(uri->query.value_or(QString())),
            .fragment = std::move(fragment),
            .vmessPayload = std::nullopt,
        };
    }
    // method:password@host:port as one Base64 text, so the port follows the last "@" and an
    // IPv6 host cannot be written.
    const std::optional<QString> plain = decodeShareLinkBase64Text(rest);
    if (!plain) {
        return std::nullopt;
    }
    // The last "@" is used because a password may hold one: "method:p@ss@host:8388" splits before
    // "host". An "@" at the very start leaves no credentials and is rejected.
    const qsizetype at = plain->lastIndexOf(u'@');
    if (at < 1) {
        return std::nullopt;
    }
    const QStringView hostPort = QStringView(*plain).mid(at + 1);
    const qsizetype colon = hostPort.indexOf(u':');
    if (colon < 0 || hostPort.indexOf(u':', colon + 1) >= 0) {
        return std::nullopt;
    }
    ShareLink link{
        .scheme = QStringLiteral("ss"),
        .userInfo = QString::fromLatin1(encodeBase64(encodeUtf8(QStringView(*plain).left(at)))),
        .host = hostPort.left(colon).toString(),
        .port = std::nullopt,
        .query = {},
        .fragment = std::move(fragment),
        .vmessPayload = std::nullopt,
    };
    bool ok = false;
    const uint port = hostPort.mid(colon + 1).toUInt(&ok, 10);
    // A port that is no number or exceeds 65535 does not cost the link; port just stays empty.
    if (ok && port <= 65535) {
        link.port = static_cast<std::uint16_t>(port);
    }
    return link;
}

}  // namespace

std::optional<QString> decodeShareLinkBase64Text(QStringView text) {
    const std::optional<QByteArray> bytes = decodeTolerantBase64(text);
    return bytes ? decodeUtf8Strict(*bytes) : std::nullopt;
}

std::uint16_t ShareLink::portOrDefault() const {
    return portOrSchemeDefault(scheme, port);
}

std::optional<std::pair<QString, QString>> ShareLink::credentials() const {
    QStringView user(userInfo);
    QStringView password;
    // Splitting comes before decoding, so an escaped colon stays inside its part: "a%3Ab:c" gives
    // user "a:b" and password "c". Later colons belong to the password, and a text that opens with
    // ":" is taken whole as the user.
    if (const qsizetype colon = user.indexOf(u':'); colon > 0) {
        password = user.mid(colon + 1);
        user = user.left(colon);
    }
    std::optional<QString> decodedUser = percentDecode(user);
    std::optional<QString> decodedPassword = percentDecode(password);
    if (!decodedUser || !decodedPassword) {
        return std::nullopt;
    }
    return std::pair{*std::move(decodedUser), *std::move(decodedPassword)};
}

std::optional<ShareLink> ShareLink::read(QStringView text) {
    const qsizetype separator = text.indexOf(u"://");
    // Without "://" the head is empty and matches neither word, so the text goes on to splitUri().
    const QStringView head = separator < 0 ? QStringView() : text.first(separator);
    if (isAsciiWord(head, u"vmess")) {
        return readVmess(text);
    }
    if (isAsciiWord(head, u"ss")) {
        return readShadowsocks(text);
    }
    std::optional<UriParts> uri = splitUri(text);
    // Such a text ("ss:x://...") names the scheme without writing its payload.
    if (!uri || uri->scheme == u"vmess" || uri->scheme == u"ss") {
        return std::nullopt;
    }
    return ShareLink{
        .scheme = std::move(uri->scheme),
        .userInfo = std::move(uri->userInfo),
        .host = std::move(uri->host),
        .port = uri->port,
        .query = uri->query ? decodeQueryParameters(*uri->query) : QueryParameters(),
        .fragment = std::move(uri->fragment),
        .vmessPayload = std::nullopt,
    };
}

}  // namespace orvane
