#pragma once

// The one reading of a share link, shared by the import (which makes a server of it) and by the
// configuration builder (which makes the server's outbound of the stored link), so that both
// always see the same host, port, parameters and secrets.

#include "app/core/utils/json.h"
#include "app/core/utils/uri_parts.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <utility>

namespace orvane {

struct ShareLink {
    // Lower case.
    QString scheme;
    // Still percent-encoded. For a Shadowsocks link in the older form, whose method and password
    // come Base64-encoded together with the host, the method and password in standard Base64, as
    // the newer form writes them.
    QString userInfo;
    // Lower case, except the host of a Shadowsocks link in the older form, which is kept as
    // written.
    QString host;
    // Only when the link writes one that reads.
    std::optional<std::uint16_t> port;
    // Decoded.
    QueryParameters query;
    // As written, everything after the first "#"; a name is the text after the last one.
    std::optional<QString> fragment;
    // vmess links: the payload, a JSON object (possibly empty). Such links carry nothing else.
    std::optional<Json> vmessPayload;

    // The written port, else 80 for http, 443 for https, else 0.
    std::uint16_t portOrDefault() const;
    // User and password of a proxy link, split at the first ":" after the first character (with
    // none there the whole user information is the user) and percent-decoded; none when an
    // escape does not decode.
    std::optional<std::pair<QString, QString>> credentials() const;

    // vmess and ss links (by the text before "://", in any case) are read from their raw text,
    // so an escaped "/" in a payload, which no host may hold, does not cost the link; every
    // other text is split as a URI. None when the text does not read: a vmess payload that is
    // not a JSON object in Base64, an ss link whose Base64 or URI does not read, a text that is
    // not a URI, or one with the scheme vmess or ss that does not open with it and "://". Never
    // throws.
    static std::optional<ShareLink> read(QStringView text);
};

// Base64 as share links write it: either alphabet, percent-escaped characters undone first,
// missing "=" padding supplied; then strict UTF-8. None for any other character (white space
// included) or bytes that are not UTF-8.
std::optional<QString> decodeShareLinkBase64Text(QStringView text);

}  // namespace orvane
