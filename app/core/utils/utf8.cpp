/*
 * Converts between UTF-8 bytes and Qt's UTF-16 strings, with utf8codec doing the actual coding.
 * Validation and decoding first run one scan for ASCII, and such input skips the codec. The strict
 * and lossy decoders share a routine that differs only in a flag, and the encoders share the
 * codec's append call, so a surrogate is treated alike in all of them.
 */
#include "app/core/utils/utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace orvane {

namespace {

std::string_view bytesOf(QByteArrayView bytes) {
    return {bytes.data(), static_cast<std::size_t>(bytes.size())};
}

std::u16string_view unitsOf(QStringView text) {
    return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

// ORs all the bytes together and tests the top bits once at the end. Eleven bytes are read as one
// word and three single bytes. memcpy is used because the data may not be aligned for a 64-bit
// read.
bool isAscii(QByteArrayView bytes) noexcept {
    const char* p = bytes.data();
    qsizetype left = bytes.size();
    std::uint64_t high = 0;
    for (; left >= 8; p += 8, left -= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        high |= word;
    }
    for (; left > 0; ++p, --left) {
        high |= static_cast<unsigned char>(*p);
    }
    return (high & 0x8080808080808080ull) == 0;
}

std::optional<QString> decode(QByteArrayView bytes, bool replaceMalformed) {
    // Most text is ASCII, which is the same in Latin-1, and Qt widens that many bytes at a time.
    if (isAscii(bytes)) {
        return QString::fromLatin1(bytes);
    }
    // UTF-16 never needs more units than UTF-8 has bytes.
    QString out(bytes.size(), Qt::Uninitialized);
    char16_t* dst = reinterpret_cast<char16_t*>(out.data());
    char16_t* const begin = dst;
    if (!utf8codec::decodeToUtf16(bytesOf(bytes), replaceMalformed,
                                  [&dst](char16_t unit) { *dst++ = unit; })) {
        return std::nullopt;
    }
    // Drops the unused tail: "é" takes two bytes but one unit, so two becomes one.
    out.truncate(dst - begin);
    return out;
}

}  // namespace

bool isValidUtf8(QByteArrayView bytes) noexcept {
    // Most text is ASCII, checked eight bytes at a time.
    return isAscii(bytes) || utf8codec::isValid(bytesOf(bytes));
}

std::optional<QString> decodeUtf8Strict(QByteArrayView bytes) {
    return decode(bytes, false);
}

QString decodeUtf8Lossy(QByteArrayView bytes) {
    return *decode(bytes, true);
}

QByteArray encodeUtf8(QStringView text) {
    QByteArray out;
    out.reserve(text.size());
    utf8codec::appendUtf16(out, unitsOf(text), true);
    return out;
}

std::string encodeUtf8String(QStringView text) {
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    appendUtf8(out, text);
    return out;
}

void appendUtf8(std::string& out, QStringView text) {
    utf8codec::appendUtf16(out, unitsOf(text), true);
}

}  // namespace orvane
