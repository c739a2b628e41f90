#pragma once

// The value encoding of store frames: one type byte, then the type's data, little-endian.
//
// In memory a value is Json: null, booleans, integers (int64), doubles, texts, byte arrays
// (Json binary), lists and maps with text keys. Integers travel as IEEE doubles, so they are exact
// only up to 2^53 in magnitude; on reading, a double is truncated towards zero and clamped to the
// int64 range. Points in time (types 16 and 18) and big integers (17) read back as integers, which
// is how the program's records keep them anyway.

#include <QByteArray>

#include <cstdint>

#include "app/core/utils/errors.h"
#include "app/core/utils/json.h"

namespace orvane {

// A frame whose checksum was right but whose content makes no sense: the file is not one of ours
// or was written by a faulty program. Opening fails with this; the file is left alone.
class StoreFormatError : public FormatError {
  public:
    using FormatError::FormatError;
};

namespace store_type {
inline constexpr std::uint8_t null = 0;
inline constexpr std::uint8_t integer = 1;
inline constexpr std::uint8_t float64 = 2;
inline constexpr std::uint8_t boolean = 3;
inline constexpr std::uint8_t text = 4;
inline constexpr std::uint8_t bytes = 5;
inline constexpr std::uint8_t integerList = 6;
inline constexpr std::uint8_t float64List = 7;
inline constexpr std::uint8_t booleanList = 8;
inline constexpr std::uint8_t textList = 9;
inline constexpr std::uint8_t list = 10;
inline constexpr std::uint8_t map = 11;
inline constexpr std::uint8_t localTime = 16;
inline constexpr std::uint8_t bigInteger = 17;
inline constexpr std::uint8_t zonedTime = 18;
}  // namespace store_type

// Lists and maps nested deeper than this are refused on reading and on writing.
inline constexpr int kMaxStoreValueDepth = 512;

// Appends the encoding of `value`. Lists take the narrowest list type their elements allow:
// all texts → text list, all integers → integer list, all doubles → double list, all booleans →
// boolean list, anything else (a null, mixed kinds, nested values) and the empty list → the
// general list. Throws StoreFormatError for values nested too deeply or too large for a count.
void encodeStoreValue(const Json& value, QByteArray& out);

// Decodes one complete value filling exactly `data`. Throws StoreFormatError when the bytes are
// not exactly one well-formed value (unknown type byte, a count or length beyond the data,
// malformed UTF-8, nesting too deep, trailing bytes).
Json decodeStoreValue(QByteArrayView data);

// The integer a stored double stands for: truncated towards zero, clamped to int64, NaN as 0.
std::int64_t storedDoubleToInteger(double value) noexcept;

}  // namespace orvane
