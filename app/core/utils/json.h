#pragma once

// JSON helpers. Values keep the order in which keys were first set, which is the order the stored
// definitions and generated configurations are written in.

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace orvane {

using Json = nlohmann::ordered_json;

inline constexpr int kDefaultJsonMaxDepth = 512;

// No white space between tokens, non-ASCII characters as they are, and invalid UTF-8 inside a
// string replaced instead of throwing.
std::string toCompactJson(const Json& value);

// For text from outside (and our own, which is read the same way). Refuses syntax errors,
// invalid UTF-8 in strings, anything after the value, and arrays or objects nested deeper than
// maxDepth, which is detected before the deep value is built: copying and writing values recurse.
// A repeated key takes the last value and keeps its first position. Integers beyond the signed
// 64-bit range are read as doubles.
std::optional<Json> tryParseUntrustedJson(std::string_view text,
                                          int maxDepth = kDefaultJsonMaxDepth);
// Throws FormatError.
Json parseUntrustedJson(std::string_view text, int maxDepth = kDefaultJsonMaxDepth);

// A value as text the way users and logs have always seen it: strings unquoted, doubles with ".0"
// when integral ("1.0", "1e+21", "NaN", "-Infinity"), lists as "[a, b]" and maps as "{k: v}".
QString textForm(const Json& value);

// The value under `key` of an object; null for an absent key and when `object` is no object, so
// readers treat absent and null alike.
const Json& jsonValueAt(const Json& object, std::string_view key);

// How an error names the kind of a value: "null", "a boolean", "an integer", "a real number",
// "a text", "a list", "a map".
const char* jsonKindName(const Json& value);

}  // namespace orvane
