#pragma once

// A small RFC 3986 splitter for links from outside. QUrl is not used on them: it refuses VMess
// payloads that hold "=", turns hosts into punycode and hides bad escapes. The parts come out as
// written (still percent-encoded) except the host, which is normalised, so each reader decides
// how strict to be with its own pieces.

#include <QHash>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace orvane {

struct UriParts {
    // Lower case.
    QString scheme;
    bool hasAuthority = false;
    // The text before the last "@" of the authority, still percent-encoded; empty when absent.
    QString userInfo;
    // Lower case, escapes decoded, without the brackets of an IP literal.
    QString host;
    // Only when the link writes one; "host:" counts as no port.
    std::optional<std::uint16_t> port;
    QString path;
    std::optional<QString> query;
    std::optional<QString> fragment;

    // The written port, else 80 for http, 443 for https, else 0.
    std::uint16_t portOrDefault() const;
};

// `port` when written, else 80 for http, 443 for https, else 0.
std::uint16_t portOrSchemeDefault(QStringView scheme, std::optional<std::uint16_t> port);

// None when the text is not a URI: no scheme, a control character or blank in the scheme or
// authority, a host with characters no host may hold or a bad escape, an unclosed or malformed
// IP literal, or a port that is not a number up to 65535. Blanks and other characters that
// RFC 3986 does not allow are tolerated in the path, query and fragment, where links from the
// wild often carry them.
std::optional<UriParts> splitUri(QStringView text);

using QueryParameters = QHash<QString, QString>;

// "a=1&b=2" with "+" as a blank; a later repeat of a key wins, an empty key is skipped, a key
// without "=" maps to "". A piece whose escapes do not decode is taken as written.
QueryParameters decodeQueryParameters(QStringView query);

}  // namespace orvane
