/*
 * Trims and tests text for white space and compares it without regard to case, for both UTF-16 and
 * UTF-8 input. One function decides what counts as a space for both, except that bytes which are
 * not valid UTF-8 fall back to an ASCII-only rule. The byte versions check validity before they
 * walk over whole sequences, because the walk depends on it.
 */
#include "app/core/utils/text.h"

#include "app/core/utils/utf8.h"

#include <cstddef>

namespace orvane {

namespace {

// The range from tab to carriage return also covers line feed, vertical tab and form feed.
bool isAsciiSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string_view trimAsciiSpaces(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isAsciiSpace(text[begin])) {
        ++begin;
    }
    while (end > begin && isAsciiSpace(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

// Continuation bytes have the form 10xxxxxx, so the top two bits tell them from the first byte of
// a sequence.
bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Only for text already known to be valid UTF-8.
std::string_view trimUtf8Spaces(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end) {
        const Utf8Step step = decodeUtf8Step(text.substr(begin, end - begin));
        if (!isTrimmableSpace(step.codePoint)) {
            break;
        }
        begin += static_cast<std::size_t>(step.length);
    }
    while (end > begin) {
        // Going backwards, the first byte of the last character must be found before it can be
        // decoded. U+3000 is E3 80 80, so the start moves back over two continuation bytes to E3.
        std::size_t start = end - 1;
        while (start > begin && isContinuationByte(text[start])) {
            --start;
        }
        const Utf8Step step = decodeUtf8Step(text.substr(start, end - start));
        if (!isTrimmableSpace(step.codePoint)) {
            break;
        }
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace

bool isTrimmableSpace(char32_t c) noexcept {
    if (c <= 0x20) {
        // Other control characters, NUL among them, are not spaces and stop the trimming.
        return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    }
    switch (c) {
        case 0x0085:
        case 0x00A0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
        case 0xFEFF:
            return true;
        default:
            // The range ends before U+200B, so a zero-width space is kept.
            return c >= 0x2000 && c <= 0x200A;
    }
}

// Every trimmable character is in the Basic Multilingual Plane and no surrogate is one of them,
// so UTF-16 units can be tested one by one.
QString trimText(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmableSpace(text[begin].unicode())) {
        ++begin;
    }
    while (end > begin && isTrimmableSpace(text[end - 1].unicode())) {
        --end;
    }
    return text.sliced(begin, end - begin).toString();
}

// Empty text counts as blank.
bool isBlank(QStringView text) noexcept {
    for (const QChar c : text) {
        if (!isTrimmableSpace(c.unicode())) {
            return false;
        }
    }
    return true;
}

std::string trimText(std::string_view text) {
    if (!isValidUtf8(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())))) {
        return std::string(trimAsciiSpaces(text));
    }
    return std::string(trimUtf8Spaces(text));
}

bool isBlank(std::string_view text) {
    return trimText(text).empty();
}

bool equalsIgnoreCase(QStringView a, QStringView b) {
    if (a == b) {
        return true;
    }
    // Lower-casing is not full case folding: "Ж" equals "ж", but "ß" does not equal "SS".
    return a.toString().toLower() == b.toString().toLower();
}

}  // namespace orvane
