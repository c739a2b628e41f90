#include "channel/utf8.h"

namespace orvane::utf8codec {

namespace {

bool inRange(unsigned char byte, unsigned char low, unsigned char high) {
    return byte >= low && byte <= high;
}

// The second byte's range after a lead byte; the narrowed ranges after E0, ED, F0 and F4 are what
// exclude overlong forms, surrogates and values above U+10FFFF (the table of well-formed byte
// sequences in the Unicode standard). continuations is 0 for a byte that cannot lead.
struct Lead {
    int continuations = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
};

Lead leadOf(unsigned char b0) {
    if (inRange(b0, 0xC2, 0xDF)) {
        return {1, 0x80, 0xBF};
    }
    if (inRange(b0, 0xE0, 0xEF)) {
        return {2, static_cast<unsigned char>(b0 == 0xE0 ? 0xA0 : 0x80),
                static_cast<unsigned char>(b0 == 0xED ? 0x9F : 0xBF)};
    }
    if (inRange(b0, 0xF0, 0xF4)) {
        return {3, static_cast<unsigned char>(b0 == 0xF0 ? 0x90 : 0x80),
                static_cast<unsigned char>(b0 == 0xF4 ? 0x8F : 0xBF)};
    }
    // 80..BF cannot start a sequence; C0, C1 and F5..FF never occur.
    return {};
}

// How many bytes from the start form (the beginning of) a well-formed sequence.
std::size_t wellFormedPrefix(const unsigned char* p, std::size_t n, const Lead& lead) {
    std::size_t length = 1;
    for (int k = 0; k < lead.continuations && length < n; ++k) {
        if (!inRange(p[length], k == 0 ? lead.low : 0x80, k == 0 ? lead.high : 0xBF)) {
            break;
        }
        ++length;
    }
    return length;
}

}  // namespace

Step decodeStep(std::string_view bytes) noexcept {
    if (bytes.empty()) {
        return {};
    }
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char b0 = p[0];
    if (b0 < 0x80) {
        return {b0, 1};
    }
    const Lead lead = leadOf(b0);
    const auto length = static_cast<std::size_t>(lead.continuations) + 1;
    if (lead.continuations == 0 || wellFormedPrefix(p, bytes.size(), lead) != length) {
        return {};
    }
    // The lead keeps 5, 4 or 3 bits for sequences of 2, 3 or 4 bytes.
    char32_t cp = b0 & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        cp = (cp << 6) | (p[k] & 0x3F);
    }
    return {cp, static_cast<int>(length)};
}

std::size_t malformedLength(std::string_view bytes) noexcept {
    if (bytes.empty()) {
        return 0;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    return wellFormedPrefix(p, bytes.size(), leadOf(p[0]));
}

bool isValid(std::string_view bytes) noexcept {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const Step step = decodeStep(bytes.substr(pos));
        if (step.length == 0) {
            return false;
        }
        pos += static_cast<std::size_t>(step.length);
    }
    return true;
}

std::u16string toUtf16Lossy(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    decodeToUtf16(bytes, true, [&out](char16_t unit) { out.push_back(unit); });
    return out;
}

}  // namespace orvane::utf8codec
