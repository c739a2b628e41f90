/*
 * Splits a URI into its parts, checks and normalises the host, and decodes query strings. The
 * split works from the outside in: scheme, fragment, query, then the authority, and what remains
 * is the path. Scheme and host come out in lower case and the host with its escapes decoded, while
 * user info, path, query and fragment are kept as written, so their readers must decode them. A
 * single bad part makes the whole URI invalid; query decoding, in contrast, keeps a malformed
 * piece as it stands.
 */
#include "app/core/utils/uri_parts.h"

#include "app/core/utils/percent_encoding.h"
#include "app/core/utils/text.h"

namespace orvane {

namespace {

bool isAsciiLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

bool isHexDigit(char16_t c) {
    return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool isControl(char16_t c) {
    return c < 0x20 || c == 0x7F;
}

bool isUnreservedOrSubDelim(char16_t c) {
    if (isAsciiLetter(c) || isDigit(c)) {
        return true;
    }
    switch (c) {
        case u'-':
        case u'.':
        case u'_':
        case u'~':
        case u'!':
        case u'$':
        case u'&':
        case u'\'':
        case u'(':
        case u')':
        case u'*':
        case u'+':
        case u',':
        case u';':
        case u'=':
            return true;
        default:
            return false;
    }
}

// A name host may be written in any script (it is kept as written, not punycoded), but once its
// escapes are decoded it must not hold a delimiter, a blank or a control character: such a host
// would change meaning when written into a configuration.
std::optional<QString> normaliseRegName(QStringView host) {
    // The first pass looks at the host as written and lets "%" through, as an escape may follow.
    for (const QChar c : host) {
        const char16_t u = c.unicode();
        if (u < 0x80 && u != u'%' && !isUnreservedOrSubDelim(u)) {
            return std::nullopt;
        }
    }
    std::optional<QString> decoded = percentDecode(host);
    if (!decoded) {
        return std::nullopt;
    }
    // Decoding can bring forbidden characters back, so the check is repeated: "a%2Fb" passes the
    // first loop and is refused here as "a/b". An escaped "%" is refused as well.
    for (qsizetype i = 0; i < decoded->size(); ++i) {
        const char16_t u = decoded->at(i).unicode();
        if (u < 0x80) {
            if (!isUnreservedOrSubDelim(u)) {
                return std::nullopt;
            }
        } else if (isTrimmableSpace(u)) {
            return std::nullopt;
        }
    }
    return decoded->toLower();
}

bool isIpv4(QStringView text) {
    int parts = 0;
    qsizetype i = 0;
    while (true) {
        const qsizetype start = i;
        int value = 0;
        // At most three digits are read, which keeps the value below 1000. A fourth digit is then
        // refused below because it is not a dot.
        while (i < text.size() && isDigit(text[i].unicode()) && i - start < 3) {
            value = value * 10 + (text[i].unicode() - u'0');
            ++i;
        }
        const qsizetype length = i - start;
        // Refuses an empty part, a part above 255 and a leading zero: "0" is allowed, "01" is not.
        if (length == 0 || value > 255 || (length > 1 && text[start] == u'0')) {
            return false;
        }
        ++parts;
        if (i == text.size()) {
            return parts == 4;
        }
        if (text[i] != u'.' || parts == 4) {
            return false;
        }
        ++i;
    }
}

// Counts the 16-bit pieces of one side of "::"; -1 when a piece is malformed. An IPv4 tail
// counts as two pieces and is allowed only at the very end.
int countIpv6Pieces(QStringView side, bool mayEndInIpv4) {
    // An empty side is legal, as before the gap in "::1" or on both sides in "::".
    if (side.isEmpty()) {
        return 0;
    }
    int pieces = 0;
    const auto groups = side.split(u':');
    for (qsizetype g = 0; g < groups.size(); ++g) {
        const QStringView group = groups[g];
        if (mayEndInIpv4 && g == groups.size() - 1 && group.contains(u'.')) {
            if (!isIpv4(group)) {
                return -1;
            }
            pieces += 2;
            continue;
        }
        // A stray single colon shows up as an empty group, so "1:" is malformed.
        if (group.isEmpty() || group.size() > 4) {
            return -1;
        }
        for (const QChar c : group) {
            if (!isHexDigit(c.unicode())) {
                return -1;
            }
        }
        ++pieces;
    }
    return pieces;
}

bool isIpv6(QStringView text) {
    const qsizetype gap = text.indexOf(u"::");
    if (gap < 0) {
        // Without a gap all eight pieces must be written out.
        return countIpv6Pieces(text, true) == 8;
    }
    const QStringView head = text.left(gap);
    const QStringView tail = text.mid(gap + 2);
    if (tail.contains(u"::")) {
        return false;
    }
    // Only the tail reaches the end of the address, so only there may an IPv4 part stand.
    const int headPieces = countIpv6Pieces(head, false);
    const int tailPieces = countIpv6Pieces(tail, true);
    return headPieces >= 0 && tailPieces >= 0 && headPieces + tailPieces <= 7;
}

// The inside of "[...]": an IPv6 address with an optional "%25" zone, or an IPvFuture literal.
std::optional<QString> normaliseIpLiteral(QStringView literal) {
    if (!literal.isEmpty() && (literal[0] == u'v' || literal[0] == u'V')) {
        const qsizetype dot = literal.indexOf(u'.');
        // A dot at 2 or later leaves room for at least one hex digit after the "v", and something
        // must follow the dot. A missing dot gives -1 and fails the same test.
        if (dot < 2 || dot + 1 >= literal.size()) {
            return std::nullopt;
        }
        for (const QChar c : literal.mid(1, dot - 1)) {
            if (!isHexDigit(c.unicode())) {
                return std::nullopt;
            }
        }
        for (const QChar c : literal.mid(dot + 1)) {
            if (!isUnreservedOrSubDelim(c.unicode()) && c != u':') {
                return std::nullopt;
            }
        }
        return literal.toString().toLower();
    }
    QStringView address = literal;
    QString zone;
    if (const qsizetype percent = literal.indexOf(u'%'); percent >= 0) {
        // The "%" that starts a zone must itself be escaped, and the zone must not be empty.
        if (!literal.mid(percent).startsWith(u"%25") || percent + 3 >= literal.size()) {
            return std::nullopt;
        }
        address = literal.left(percent);
        std::optional<QString> decoded = normaliseRegName(literal.mid(percent + 3));
        if (!decoded) {
            return std::nullopt;
        }
        // The zone is stored with a plain "%": "fe80::1%25eth0" becomes "fe80::1%eth0". It went
        // through the name rules, so it is in lower case too.
        zone = u'%' + *decoded;
    }
    if (!isIpv6(address)) {
        return std::nullopt;
    }
    return address.toString().toLower() + zone;
}

}  // namespace

// Zero means that no port was given and the scheme has no default here. The scheme must already be
// in lower case, as splitUri leaves it.
std::uint16_t portOrSchemeDefault(QStringView scheme, std::optional<std::uint16_t> port) {
    if (port) {
        return *port;
    }
    if (scheme == u"http") {
        return 80;
    }
    if (scheme == u"https") {
        return 443;
    }
    return 0;
}

std::uint16_t UriParts::portOrDefault() const {
    return portOrSchemeDefault(scheme, port);
}

std::optional<UriParts> splitUri(QStringView text) {
    for (const QChar c : text) {
        if (isControl(c.unicode())) {
            return std::nullopt;
        }
    }
    const qsizetype colon = text.indexOf(u':');
    // Covers both a missing colon and one at the very start, so text[0] is read only when there is
    // a scheme.
    if (colon <= 0 || !isAsciiLetter(text[0].unicode())) {
        return std::nullopt;
    }
    for (qsizetype i = 1; i < colon; ++i) {
        const char16_t c = text[i].unicode();
        if (!isAsciiLetter(c) && !isDigit(c) && c != u'+' && c != u'-' && c != u'.') {
            return std::nullopt;
        }
    }
    UriParts parts;
    parts.scheme = text.left(colon).toString().toLower();
    QStringView rest = text.mid(colon + 1);

    // The fragment goes first because a "?" after "#" belongs to it: "a:b#c?d" has the fragment
    // "c?d" and no query. Both go before the authority is read, so an "@", ":" or "/" inside them
    // cannot shift the host.
    if (const qsizetype hash = rest.indexOf(u'#'); hash >= 0) {
        parts.fragment = rest.mid(hash + 1).toString();
        rest = rest.left(hash);
    }
    if (const qsizetype question = rest.indexOf(u'?'); question >= 0) {
        parts.query = rest.mid(question + 1).toString();
        rest = rest.left(question);
    }

    // Without "//" there is no host or port and everything left is the path: "mailto:a@b" has the
    // path "a@b".
    if (rest.startsWith(u"//")) {
        parts.hasAuthority = true;
        rest = rest.mid(2);
        const qsizetype slash = rest.indexOf(u'/');
        QStringView authority = slash < 0 ? rest : rest.left(slash);
        // The path keeps its leading slash.
        rest = slash < 0 ? QStringView() : rest.mid(slash);
        // Control characters are refused above already.
        for (const QChar c : authority) {
            if (c == u' ' || (c.unicode() >= 0x80 && isTrimmableSpace(c.unicode()))) {
                return std::nullopt;
            }
        }
        // The last "@": a password written without escaping its "@" still leaves the host intact.
        if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0) {
            parts.userInfo = authority.left(at).toString();
            authority = authority.mid(at + 1);
        }
        QStringView host = authority;
        QStringView port;
        bool hasPort = false;
        // The colons of an IPv6 address are not port separators, so the closing bracket is found
        // first and only a ":" directly after it starts a port.
        if (authority.startsWith(u'[')) {
            const qsizetype close = authority.indexOf(u']');
            if (close < 0) {
                return std::nullopt;
            }
            const QStringView after = authority.mid(close + 1);
            if (!after.isEmpty()) {
                if (after[0] != u':') {
                    return std::nullopt;
                }
                hasPort = true;
                port = after.mid(1);
            }
            // The brackets are dropped: "[::1]:8080" gives the host "::1". Code that writes the
            // host back into a URI has to add them again.
            std::optional<QString> literal = normaliseIpLiteral(authority.mid(1, close - 1));
            if (!literal) {
                return std::nullopt;
            }
            parts.host = std::move(*literal);
        } else {
            // An IPv6 address without brackets fails: "::1" is cut at its last colon, and the host
            // ":" that remains is refused.
            if (const qsizetype portColon = authority.lastIndexOf(u':'); portColon >= 0) {
                host = authority.left(portColon);
                port = authority.mid(portColon + 1);
                hasPort = true;
            }
            std::optional<QString> name = normaliseRegName(host);
            if (!name) {
                return std::nullopt;
            }
            parts.host = std::move(*name);
        }
        // A colon with nothing after it, as in "host:", leaves the port unset.
        if (hasPort && !port.isEmpty()) {
            std::uint32_t value = 0;
            for (const QChar c : port) {
                if (!isDigit(c.unicode())) {
                    return std::nullopt;
                }
                value = value * 10 + (c.unicode() - u'0');
                // Testing after every digit keeps the value small enough that the next
                // multiplication cannot overflow, however long the port is. Leading zeros are
                // accepted.
                if (value > 65535) {
                    return std::nullopt;
                }
            }
            parts.port = static_cast<std::uint16_t>(value);
        }
    }
    parts.path = rest.toString();
    return parts;
}

QueryParameters decodeQueryParameters(QStringView query) {
    // A piece that cannot be decoded is kept whole as written, so the value "50%" survives instead
    // of being lost; a "+" in such a piece also stays a plus.
    const auto decode = [](QStringView piece) {
        std::optional<QString> decoded = percentDecode(piece, true);
        return decoded ? std::move(*decoded) : piece.toString();
    };
    QueryParameters parameters;
    parameters.reserve(query.count(u'&') + 1);
    // The loop splits before it decodes, so an escaped "&" or "=" inside a value is not taken for
    // a separator. A start equal to the size is still valid and gives one last empty pair, which
    // the key check skips.
    for (qsizetype start = 0; start <= query.size();) {
        qsizetype end = query.indexOf(u'&', start);
        if (end < 0) {
            end = query.size();
        }
        const QStringView pair = query.sliced(start, end - start);
        start = end + 1;
        // Only the first "=" separates: "k=a=b" gives the key "k" and the value "a=b".
        const qsizetype equals = pair.indexOf(u'=');
        const QStringView key = equals < 0 ? pair : pair.left(equals);
        // Drops the empty pairs left by "&&" and pairs such as "=x". A key without "=" is kept
        // with an empty value.
        if (key.isEmpty()) {
            continue;
        }
        parameters.insert(decode(key), equals < 0 ? QString() : decode(pair.mid(equals + 1)));
    }
    return parameters;
}

}  // namespace orvane
