/*
 * Converts between text and its percent-encoded form by way of UTF-8 bytes, since one character
 * may need several escapes. Decoding gathers the bytes of escapes and of literal characters in one
 * buffer and checks them as UTF-8 only at the end; encoding turns the text into bytes first and
 * then decides byte by byte.
 */
#include "app/core/utils/percent_encoding.h"

#include "app/core/utils/utf8.h"

#include <QByteArray>

namespace orvane {

namespace {

// The -1 for any other character lies outside 0 to 15, so callers can test for a negative result.
int hexValue(char16_t c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Takes a byte, not a character: bytes from 0x80 up are not in the set, so every byte of a
// non-ASCII character gets escaped.
bool isUnreserved(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        return true;
    }
    switch (c) {
        case '-':
        case '_':
        case '.':
        case '!':
        case '~':
        case '*':
        case '\'':
        case '(':
        case ')':
            return true;
        default:
            return false;
    }
}

}  // namespace

std::optional<QString> percentDecode(QStringView text, bool plusAsSpace) {
    // Most pieces of a link hold no escape at all; they decode to themselves unless they hold an
    // unpaired surrogate, which has no UTF-8 form.
    if (!text.contains(u'%') && !(plusAsSpace && text.contains(u'+'))) {
        return text.isValidUtf16() ? std::optional(text.toString()) : std::nullopt;
    }
    QByteArray bytes;
    bytes.reserve(text.size());
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const char16_t c = text[i].unicode();
        if (c == '%') {
            // Both digits must lie inside the text; "%4" at the end is refused here.
            if (i + 2 >= n) {
                return std::nullopt;
            }
            const int high = hexValue(text[i + 1].unicode());
            const int low = hexValue(text[i + 2].unicode());
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            // "%41" gives 4 * 16 + 1 = 65, the byte for "A".
            bytes.push_back(static_cast<char>(high * 16 + low));
            i += 3;
            continue;
        }
        if (c == '+' && plusAsSpace) {
            bytes.push_back(' ');
            ++i;
            continue;
        }
        // A run of literal characters is encoded in one go; the encoder would quietly replace an
        // unpaired surrogate, so those are refused here first.
        const qsizetype runStart = i;
        while (i < n) {
            const char16_t u = text[i].unicode();
            if (u == '%' || (u == '+' && plusAsSpace)) {
                break;
            }
            if (QChar::isHighSurrogate(u) && i + 1 < n &&
                QChar::isLowSurrogate(text[i + 1].unicode())) {
                i += 2;
                continue;
            }
            if (QChar::isSurrogate(u)) {
                return std::nullopt;
            }
            ++i;
        }
        // The run holds at least one character, because the branches above took the escapes and
        // the plus signs; the outer loop therefore moves forward on every pass.
        bytes.append(encodeUtf8(text.sliced(runStart, i - runStart)));
    }
    // Validity can only be judged on the whole buffer: in "%D0%96" neither byte is a character
    // alone, but together they are "Ж".
    return decodeUtf8Strict(bytes);
}

QString percentEncodeComponent(QStringView text) {
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    const QByteArray bytes = encodeUtf8(text);
    QString out;
    out.reserve(bytes.size());
    for (const char byte : bytes) {
        // A plain char may be signed, and shifting a negative one would index before the digit
        // table. The byte 0x2F becomes "%2F".
        const auto c = static_cast<unsigned char>(byte);
        if (isUnreserved(c)) {
            out.append(QChar(c));
        } else {
            out.append(QChar('%'));
            out.append(QChar(kHexDigits[c >> 4]));
            out.append(QChar(kHexDigits[c & 0x0F]));
        }
    }
    return out;
}

}  // namespace orvane
