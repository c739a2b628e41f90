/*
 * Unwraps a code layer by layer: white space and characters outside the alphabet go first, then
 * Base32 gives ASCII text, Base64 gives bytes, and strict UTF-8 gives the URL, which must be http
 * or https. The first layer that fails ends the call with a FormatError, so its message tells how
 * far the decoding got.
 */
#include "app/core/subscription/subscription_code.h"

#include "app/core/utils/base64.h"
#include "app/core/utils/errors.h"
#include "app/core/utils/text.h"
#include "app/core/utils/uri_parts.h"
#include "app/core/utils/utf8.h"

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <string>

namespace orvane {

namespace {

// The RFC 4648 alphabet "A"-"Z" then "2"-"7"; -1 for anything else.
int base32Index(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'A' && u <= u'Z') {
        return u - u'A';
    }
    if (u >= u'2' && u <= u'7') {
        return 26 + (u - u'2');
    }
    return -1;
}

// Codes are often typed without their padding, so the trailing bits that do not fill a byte are
// dropped instead of being checked.
QByteArray decodeBase32(const QString& letters) {
    QByteArray bytes;
    bytes.reserve(letters.size() * 5 / 8);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const QChar c : letters) {
        // The index must not be -1 here: cast to unsigned it would set every bit, so the caller
        // passes only characters that base32Index accepts.
        buffer = (buffer << 5) | static_cast<std::uint32_t>(base32Index(c));
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            bytes.append(static_cast<char>((buffer >> bits) & 0xFF));
        }
        // Keeps only the bits not yet written, fewer than eight. "MZ" is 12 and 25, the bits 01100
        // 11001: the first eight give 0x66 ("f") and the last two, 01, are dropped.
        buffer &= (1u << bits) - 1;
    }
    return bytes;
}

}  // namespace

QString decodeOrvaneSubscriptionCode(QStringView code) {
    QString compact;
    for (const QChar c : trimText(code)) {
        if (!isTrimmableSpace(c.unicode())) {
            compact.append(c);
        }
    }
    if (compact.isEmpty()) {
        throw FormatError("empty");
    }

    QString letters;
    for (const QChar c : compact.toUpper()) {
        // Upper-casing came first because the alphabet has only capitals. The digits 0, 1, 8 and 9
        // are dropped like punctuation, not read as similar letters.
        if (base32Index(c) >= 0) {
            letters.append(c);
        }
    }
    if (letters.isEmpty()) {
        throw FormatError("invalid base32");
    }

    const std::optional<QString> base64Text = decodeUtf8Strict(decodeBase32(letters));
    if (!base64Text) {
        throw FormatError("invalid utf-8");
    }
    const std::optional<QByteArray> urlBytes = decodeBase64(padBase64(base64Text->toStdString()));
    if (!urlBytes) {
        throw FormatError("invalid base64");
    }
    std::optional<QString> url = decodeUtf8Strict(*urlBytes);
    if (!url) {
        throw FormatError("invalid utf-8");
    }

    const std::optional<UriParts> split = splitUri(*url);
    if (!split || (split->scheme != u"http" && split->scheme != u"https")) {
        throw FormatError("not a subscription url");
    }
    return *url;
}

}  // namespace orvane
