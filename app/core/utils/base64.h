#pragma once

// Strict Base64. Share links and codes come in both alphabets, sometimes mixed, but a text that
// is not exactly a Base64 form is refused instead of being decoded to partial bytes.

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

#include <optional>
#include <string>
#include <string_view>

namespace orvane {

enum class Base64Alphabet { standard, urlSafe };

// Accepts "+/" and "-_" in any mix. The length must be a multiple of four, "=" may only be one of
// the last two characters, the unused bits before padding must be zero, and no white space is
// allowed. The empty text is the empty byte string.
std::optional<QByteArray> decodeBase64(std::string_view text);
// Any character outside ASCII makes the text invalid.
std::optional<QByteArray> decodeBase64(QStringView text);

// For readers that accept unpadded input: appends "=" until the length is a multiple of four.
std::string padBase64(std::string_view text);

// Always padded.
std::string encodeBase64(QByteArrayView bytes, Base64Alphabet alphabet = Base64Alphabet::standard);

}  // namespace orvane
