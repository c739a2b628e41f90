/*
 * Turns a link from outside into an in-app path: the link is split, its query decoded, and the
 * value under "url" encoded again for the path's own query. The host then chooses between the two
 * modes of the add page. A routing link skips all of that and travels whole as one encoded value.
 * A failure at any step gives nullopt, so no half-built path gets out.
 */
#include "app/presentation/app/deep_links.h"

#include <QByteArray>

#include "app/core/routing/routing_profile_link.h"
#include "app/core/utils/percent_encoding.h"
#include "app/core/utils/uri_parts.h"

namespace orvane {

namespace {

bool isQueryUnreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

QString encodeQueryValue(QStringView text) {
    // Qt would write "?" for an unpaired surrogate; the replacement character says what happened.
    QString whole = text.toString();
    for (qsizetype i = 0; i < whole.size(); ++i) {
        const QChar c = whole[i];
        // A whole pair is stepped over at once; otherwise its low half would be looked at alone on
        // the next round and replaced.
        if (c.isHighSurrogate() && i + 1 < whole.size() && whole[i + 1].isLowSurrogate()) {
            ++i;
        } else if (c.isSurrogate()) {
            whole[i] = QChar::ReplacementCharacter;
        }
    }
    const QByteArray bytes = whole.toUtf8();
    QString out;
    out.reserve(bytes.size());
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : bytes) {
        if (c == ' ') {
            out += u'+';
        } else if (isQueryUnreserved(c)) {
            out += QLatin1Char(c);
        } else {
            // Unsigned, because a negative char would index outside kHex. "é" is the bytes C3 A9
            // and comes out as "%C3%A9".
            const auto byte = static_cast<unsigned char>(c);
            out += u'%';
            out += QLatin1Char(kHex[byte >> 4]);
            out += QLatin1Char(kHex[byte & 0xF]);
        }
    }
    return out;
}

std::optional<QString> decodeQueryValue(QStringView text) {
    return percentDecode(text, /*plusAsSpace=*/true);
}

std::optional<QHash<QString, QString>> decodeQuery(QStringView query) {
    QHash<QString, QString> values;
    for (const QStringView piece : query.split(u'&')) {
        if (piece.isEmpty()) {
            continue;
        }
        // The first "=" splits the piece, so "url=a=b" gives the key "url" and the value "a=b".
        const qsizetype equals = piece.indexOf(u'=');
        const std::optional<QString> key =
            decodeQueryValue(equals < 0 ? piece : piece.left(equals));
        const std::optional<QString> value = equals < 0 ? std::optional<QString>(QString())
                                                        : decodeQueryValue(piece.mid(equals + 1));
        if (!key || !value) {
            return std::nullopt;
        }
        if (!key->isEmpty()) {
            values.insert(*key, *value);
        }
    }
    return values;
}

std::optional<QString> deepLinkToAppPath(QStringView link) {
    if (RoutingProfileLink::isRoutingLink(link)) {
        return QStringLiteral("/import-routing?data=") + encodeQueryValue(link);
    }
    const std::optional<UriParts> uri = splitUri(link);
    if (!uri || !uri->query) {
        return std::nullopt;
    }
    const std::optional<QHash<QString, QString>> query = decodeQuery(*uri->query);
    if (!query || !query->contains(QStringLiteral("url"))) {
        return std::nullopt;
    }
    // Encoded anew so that the decoded text cannot break the path: "url=a%26b" decodes to "a&b",
    // whose bare "&" would end the value early.
    const QString url = encodeQueryValue(query->value(QStringLiteral("url")));
    if (uri->host == QStringLiteral("install-sub")) {
        return QStringLiteral("/add?url=") + url + QStringLiteral("&mode=sub");
    }
    if (uri->host == QStringLiteral("install-config")) {
        return QStringLiteral("/add?url=") + url + QStringLiteral("&mode=config");
    }
    return std::nullopt;
}

}  // namespace orvane
