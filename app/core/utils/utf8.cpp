#include "app/core/utils/utf8.h"

#include <cstddef>

namespace orvane {

namespace {

std::string_view bytesOf(QByteArrayView bytes) {
    return {bytes.data(), static_cast<std::size_t>(bytes.size())};
}

std::u16string_view unitsOf(QStringView text) {
    return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

std::optional<QString> decode(QByteArrayView bytes, bool replaceMalformed) {
    // UTF-16 never needs more units than UTF-8 has bytes.
    QString out(bytes.size(), Qt::Uninitialized);
    char16_t* dst = reinterpret_cast<char16_t*>(out.data());
    char16_t* const begin = dst;
    if (!utf8codec::decodeToUtf16(bytesOf(bytes), replaceMalformed,
                                  [&dst](char16_t unit) { *dst++ = unit; })) {
        return std::nullopt;
    }
    out.truncate(dst - begin);
    return out;
}

}  // namespace

bool isValidUtf8(QByteArrayView bytes) noexcept {
    return utf8codec::isValid(bytesOf(bytes));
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
    utf8codec::appendUtf16(out, unitsOf(text), true);
    return out;
}

}  // namespace orvane
