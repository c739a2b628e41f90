/*
 * Converts between Base64 text and bytes. Decoding looks up six bits per character in a table
 * built at compile time, collects them in an integer and emits a byte whenever eight are ready; an
 * irregular text gives none, not the bytes decoded so far. The UTF-16 overload narrows its input
 * and hands it to the other one, so both keep the same rules. Encoding turns three bytes into four
 * digits and pads the remainder.
 */
#include "app/core/utils/base64.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace orvane {

namespace {

// Negative, so one sign test tells it from the values 0 to 63. "=" keeps this mark too, which is
// why padding anywhere but at the end is refused.
constexpr std::int8_t kInvalid = -1;

constexpr std::array<std::int8_t, 256> makeDecodeTable() {
    std::array<std::int8_t, 256> table{};
    for (auto& entry : table) {
        entry = kInvalid;
    }
    for (int i = 0; i < 26; ++i) {
        table['A' + i] = static_cast<std::int8_t>(i);
        table['a' + i] = static_cast<std::int8_t>(26 + i);
    }
    for (int i = 0; i < 10; ++i) {
        table['0' + i] = static_cast<std::int8_t>(52 + i);
    }
    table['+'] = 62;
    table['-'] = 62;
    table['/'] = 63;
    table['_'] = 63;
    return table;
}

constexpr auto kDecodeTable = makeDecodeTable();

constexpr char kStandardDigits[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlSafeDigits[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Plain char may be signed; without the cast a byte from 0x80 up would become a negative index.
int sextet(char c) {
    return kDecodeTable[static_cast<unsigned char>(c)];
}

}  // namespace

std::optional<QByteArray> decodeBase64(std::string_view text) {
    const std::size_t n = text.size();
    if (n % 4 != 0) {
        return std::nullopt;
    }
    if (n == 0) {
        return QByteArray();
    }
    std::size_t padding = 0;
    // The length is at least four here, so looking two characters back stays inside the text.
    if (text[n - 1] == '=') {
        padding = text[n - 2] == '=' ? 2 : 1;
    }
    const std::size_t dataChars = n - padding;

    // The size is exact, so the loop fills every byte: "QUI=" has three data characters, 18 bits,
    // and gives two bytes.
    QByteArray out(static_cast<qsizetype>(dataChars * 6 / 8), Qt::Uninitialized);
    char* write = out.data();
    std::uint32_t buffer = 0;
    int bits = 0;
    for (std::size_t i = 0; i < dataChars; ++i) {
        const int value = sextet(text[i]);
        if (value < 0) {
            return std::nullopt;
        }
        // Bits already written drift out at the top of the unsigned buffer; only the lowest `bits`
        // of them still count.
        buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            *write++ = static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    // Two or four bits are left over when the text was padded; a canonical encoder writes zeros.
    if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0) {
        // "QQ==" leaves four zero bits and gives "A"; "QR==" differs only in those bits and is
        // refused.
        return std::nullopt;
    }
    return out;
}

std::optional<QByteArray> decodeBase64(QStringView text) {
    std::string ascii(static_cast<std::size_t>(text.size()), '\0');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // Checked before narrowing, which would otherwise turn U+0141 into "A".
        if (c > 0x7F) {
            return std::nullopt;
        }
        ascii[static_cast<std::size_t>(i)] = static_cast<char>(c);
    }
    return decodeBase64(std::string_view(ascii));
}

std::string padBase64(std::string_view text) {
    std::string out(text);
    // A length one above a multiple of four gets three "=", which decodeBase64 still refuses.
    while (out.size() % 4 != 0) {
        out.push_back('=');
    }
    return out;
}

std::string encodeBase64(QByteArrayView bytes, Base64Alphabet alphabet) {
    const char* digits = alphabet == Base64Alphabet::urlSafe ? kUrlSafeDigits : kStandardDigits;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto n = static_cast<std::size_t>(bytes.size());
    std::string out;
    out.reserve((n + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as a sum because n - 3 would wrap around for inputs shorter than three bytes.
    for (; i + 3 <= n; i += 3) {
        const std::uint32_t group =
            (std::uint32_t(p[i]) << 16) | (std::uint32_t(p[i + 1]) << 8) | p[i + 2];
        out.push_back(digits[(group >> 18) & 0x3F]);
        out.push_back(digits[(group >> 12) & 0x3F]);
        out.push_back(digits[(group >> 6) & 0x3F]);
        out.push_back(digits[group & 0x3F]);
    }
    const std::size_t rest = n - i;
    // The shift leaves the unused bits zero, as decodeBase64 demands: the single byte "A" becomes
    // "QQ==", and "AB" below becomes "QUI=".
    if (rest == 1) {
        const std::uint32_t group = std::uint32_t(p[i]) << 16;
        out.push_back(digits[(group >> 18) & 0x3F]);
        out.push_back(digits[(group >> 12) & 0x3F]);
        out.append("==");
    } else if (rest == 2) {
        const std::uint32_t group = (std::uint32_t(p[i]) << 16) | (std::uint32_t(p[i + 1]) << 8);
        out.push_back(digits[(group >> 18) & 0x3F]);
        out.push_back(digits[(group >> 12) & 0x3F]);
        out.push_back(digits[(group >> 6) & 0x3F]);
        out.push_back('=');
    }
    return out;
}

}  // namespace orvane
