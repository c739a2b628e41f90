#include "app/core/utils/utf8.h"

#include <cstddef>

namespace orvane {

namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

bool inRange(unsigned char byte, unsigned char low, unsigned char high) {
    return byte >= low && byte <= high;
}

// Writes the UTF-8 form of a code point the caller has checked to be a scalar value.
template <typename Out>
void appendCodePoint(Out& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

template <typename Out>
void encodeInto(Out& out, QStringView text) {
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80) {
            out.push_back(static_cast<char>(unit));
            continue;
        }
        char32_t cp = unit;
        if (QChar::isHighSurrogate(unit)) {
            if (i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
                cp = QChar::surrogateToUcs4(unit, text[i + 1].unicode());
                ++i;
            } else {
                cp = kReplacementCharacter;
            }
        } else if (QChar::isLowSurrogate(unit)) {
            cp = kReplacementCharacter;
        }
        appendCodePoint(out, cp);
    }
}

}  // namespace

// The ranges are those of the table of well-formed byte sequences in the Unicode standard; the
// narrowed second-byte ranges after E0, ED, F0 and F4 are what exclude overlong forms, surrogates
// and values above U+10FFFF.
Utf8Step decodeUtf8Step(std::string_view bytes) noexcept {
    if (bytes.empty()) {
        return {};
    }
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    const unsigned char b0 = p[0];
    if (b0 < 0x80) {
        return {b0, 1};
    }
    if (inRange(b0, 0xC2, 0xDF)) {
        if (n < 2 || !inRange(p[1], 0x80, 0xBF)) {
            return {};
        }
        return {(char32_t(b0 & 0x1F) << 6) | (p[1] & 0x3F), 2};
    }
    if (inRange(b0, 0xE0, 0xEF)) {
        const unsigned char low = b0 == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = b0 == 0xED ? 0x9F : 0xBF;
        if (n < 3 || !inRange(p[1], low, high) || !inRange(p[2], 0x80, 0xBF)) {
            return {};
        }
        return {(char32_t(b0 & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F), 3};
    }
    if (inRange(b0, 0xF0, 0xF4)) {
        const unsigned char low = b0 == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = b0 == 0xF4 ? 0x8F : 0xBF;
        if (n < 4 || !inRange(p[1], low, high) || !inRange(p[2], 0x80, 0xBF) ||
            !inRange(p[3], 0x80, 0xBF)) {
            return {};
        }
        return {(char32_t(b0 & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) |
                    (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F),
                4};
    }
    // 80..BF cannot start a sequence; C0, C1 and F5..FF never occur.
    return {};
}

bool isValidUtf8(QByteArrayView bytes) noexcept {
    const std::string_view rest(bytes.data(), static_cast<std::size_t>(bytes.size()));
    std::size_t pos = 0;
    while (pos < rest.size()) {
        if (static_cast<unsigned char>(rest[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const Utf8Step step = decodeUtf8Step(rest.substr(pos));
        if (step.length == 0) {
            return false;
        }
        pos += static_cast<std::size_t>(step.length);
    }
    return true;
}

namespace {

// The length of the longest start of a well-formed sequence at the front of bytes, at least 1:
// that is the stretch one replacement character stands for, the practice the Unicode standard
// recommends and browsers follow.
std::size_t maximalSubpartLength(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char b0 = p[0];
    int continuations = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (inRange(b0, 0xC2, 0xDF)) {
        continuations = 1;
    } else if (inRange(b0, 0xE0, 0xEF)) {
        continuations = 2;
        low = b0 == 0xE0 ? 0xA0 : 0x80;
        high = b0 == 0xED ? 0x9F : 0xBF;
    } else if (inRange(b0, 0xF0, 0xF4)) {
        continuations = 3;
        low = b0 == 0xF0 ? 0x90 : 0x80;
        high = b0 == 0xF4 ? 0x8F : 0xBF;
    }
    std::size_t length = 1;
    for (int k = 0; k < continuations && length < bytes.size(); ++k) {
        if (!inRange(p[length], k == 0 ? low : 0x80, k == 0 ? high : 0xBF)) {
            break;
        }
        ++length;
    }
    return length;
}

std::optional<QString> decode(QByteArrayView bytes, bool replaceMalformed) {
    const std::string_view rest(bytes.data(), static_cast<std::size_t>(bytes.size()));
    // UTF-16 never needs more units than UTF-8 has bytes.
    QString out(bytes.size(), Qt::Uninitialized);
    char16_t* dst = reinterpret_cast<char16_t*>(out.data());
    char16_t* const begin = dst;
    std::size_t pos = 0;
    while (pos < rest.size()) {
        const auto byte = static_cast<unsigned char>(rest[pos]);
        if (byte < 0x80) {
            *dst++ = byte;
            ++pos;
            continue;
        }
        const Utf8Step step = decodeUtf8Step(rest.substr(pos));
        if (step.length == 0) {
            if (!replaceMalformed) {
                return std::nullopt;
            }
            *dst++ = static_cast<char16_t>(kReplacementCharacter);
            pos += maximalSubpartLength(rest.substr(pos));
            continue;
        }
        if (QChar::requiresSurrogates(step.codePoint)) {
            *dst++ = QChar::highSurrogate(step.codePoint);
            *dst++ = QChar::lowSurrogate(step.codePoint);
        } else {
            *dst++ = static_cast<char16_t>(step.codePoint);
        }
        pos += static_cast<std::size_t>(step.length);
    }
    out.truncate(dst - begin);
    return out;
}

}  // namespace

std::optional<QString> decodeUtf8Strict(QByteArrayView bytes) {
    return decode(bytes, false);
}

QString decodeUtf8Lossy(QByteArrayView bytes) {
    return *decode(bytes, true);
}

QByteArray encodeUtf8(QStringView text) {
    QByteArray out;
    out.reserve(text.size());
    encodeInto(out, text);
    return out;
}

std::string encodeUtf8String(QStringView text) {
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    encodeInto(out, text);
    return out;
}

}  // namespace orvane
