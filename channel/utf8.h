#pragma once

// The one UTF-8 reader and writer of the program, without Qt, so that the runner and the
// application share it: strict where a malformed byte must spoil the text, lossy (one U+FFFD for
// each malformed stretch) where the text is shown or used whatever it holds.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::utf8codec {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// One step of decoding. length is 0 when the bytes at the start of the input do not form a
// well-formed sequence (overlong, surrogate, above U+10FFFF, truncated or a stray continuation).
struct Step {
    char32_t codePoint = 0;
    int length = 0;
};
Step decodeStep(std::string_view bytes) noexcept;

// For bytes that decodeStep refuses: the length of the longest start of a well-formed sequence,
// at least 1. One replacement character stands for that stretch, the practice the Unicode
// standard recommends and browsers follow.
std::size_t malformedLength(std::string_view bytes) noexcept;

bool isValid(std::string_view bytes) noexcept;

// Hands the UTF-16 units of `bytes` to `sink`, in order. A malformed stretch becomes one
// U+FFFD when `replaceMalformed`; otherwise decoding stops there and the answer is false.
template <typename EmitUnit>
bool decodeToUtf16(std::string_view bytes, bool replaceMalformed, EmitUnit&& sink) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[pos]);
        if (byte < 0x80) {
            sink(static_cast<char16_t>(byte));
            ++pos;
            continue;
        }
        const Step step = decodeStep(bytes.substr(pos));
        if (step.length == 0) {
            if (!replaceMalformed) {
                return false;
            }
            sink(static_cast<char16_t>(kReplacementCharacter));
            pos += malformedLength(bytes.substr(pos));
            continue;
        }
        if (step.codePoint >= 0x10000) {
            const char32_t offset = step.codePoint - 0x10000;
            sink(static_cast<char16_t>(0xD800 + (offset >> 10)));
            sink(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
        } else {
            sink(static_cast<char16_t>(step.codePoint));
        }
        pos += static_cast<std::size_t>(step.length);
    }
    return true;
}

// `bytes` as UTF-16, each malformed stretch as one U+FFFD.
std::u16string toUtf16Lossy(std::string_view bytes);

// Appends the UTF-8 form of a code point the caller has checked to be a scalar value.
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

// Appends the UTF-8 form of a UTF-16 text. An unpaired surrogate, which has no UTF-8 form, is
// written as U+FFFD when `replaceUnpaired`; otherwise encoding stops there and the answer is
// false.
template <typename Out>
bool appendUtf16(Out& out, std::u16string_view text, bool replaceUnpaired) {
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        // A run of ASCII, most of any text, goes in at once.
        std::size_t end = i;
        while (end < n && text[end] < 0x80) {
            ++end;
        }
        if (end > i) {
            const auto at = out.size();
            out.resize(at + static_cast<decltype(at)>(end - i));
            char* to = out.data() + at;
            for (; i < end; ++i) {
                *to++ = static_cast<char>(text[i]);
            }
            if (i == n) {
                break;
            }
        }
        const char16_t unit = text[i];
        char32_t cp = unit;
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            const bool paired =
                unit <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
            if (paired) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                ++i;
            } else if (replaceUnpaired) {
                cp = kReplacementCharacter;
            } else {
                return false;
            }
        }
        appendCodePoint(out, cp);
    }
    return true;
}

}  // namespace orvane::utf8codec
