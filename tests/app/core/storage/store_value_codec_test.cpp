/*
 * Pins the binary form of stored values from both sides: which bytes encodeStoreValue() produces,
 * and what decodeStoreValue() makes of given bytes. A value is a type byte followed by its data,
 * with counts and doubles little-endian; lists and maps nest further values. The first test runs
 * both ways over one table. The later ones feed the decoder bytes that the encoder doesn't
 * produce: out-of-range numbers, further types, and damaged input that must end in
 * StoreFormatError.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

#include "app/core/storage/store_value_codec.h"

namespace orvane {
namespace {

QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

// The encoder writes into an array given by the caller; it starts empty here, so the result is the
// value's bytes alone.
QByteArray encoded(const Json& value) {
    QByteArray out;
    encodeStoreValue(value, out);
    return out;
}

TEST(StoreValueCodecTest, WritesTheNarrowestTypeForEachValue) {
    struct Case {
        const char* what;
        Json value;
        const char* bytes;
    };
    // Integer 1 is type 01 plus the double 1.0, 3ff0000000000000 with its lowest byte first. The
    // text "hé" has count 3 because counts are in UTF-8 bytes. A list of one kind stores its
    // elements without type bytes; a mixed list, one with null or an empty one uses 0a, where each
    // element brings its own type. A map alternates full values for name and content.
    const Case cases[] = {
        {"null", nullptr, "00"},
        {"integer as double", 1, "01000000000000f03f"},
        {"double", 1.5, "02000000000000f83f"},
        {"true", true, "0301"},
        {"text", "hé",
         "0403000000"
         "68c3a9"},
        {"bytes", Json::binary({1, 2}), "05020000000102"},
        {"integer list", Json::array({1, -1}),
         "0602000000"
         "000000000000f03f"
         "000000000000f0bf"},
        {"double list", Json::array({0.5}),
         "0701000000"
         "000000000000e03f"},
        {"boolean list", Json::array({true, false}), "08020000000100"},
        {"text list", Json::array({"a", ""}),
         "0902000000"
         "0100000061"
         "00000000"},
        {"mixed list", Json::array({"a", 1}),
         "0a02000000"
         "040100000061"
         "01000000000000f03f"},
        {"list with null", Json::array({"a", nullptr}),
         "0a02000000"
         "040100000061"
         "00"},
        {"empty list", Json::array(), "0a00000000"},
        {"map", Json{{"k", false}},
         "0b01000000"
         "04010000006b"
         "0300"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(encoded(c.value).toHex(), hex(c.bytes).toHex());
        // Decoding starts from the table's bytes and not from the encoder's output, so the same
        // mistake on both sides can't cancel out.
        const Json back = decodeStoreValue(hex(c.bytes));
        EXPECT_EQ(back, c.value);
        // Equality alone would accept 1.0 for 1, so the kind of number is checked separately.
        EXPECT_EQ(back.type(), c.value.type());
    }
}

TEST(StoreValueCodecTest, IntegersTravelAsDoublesAndClamp) {
    const std::int64_t twoTo53 = std::int64_t{1} << 53;
    // 9007199254740993 lies halfway between two doubles and rounds to the even one,
    // 9007199254740992.
    EXPECT_EQ(decodeStoreValue(encoded(twoTo53 + 1)), twoTo53);
    EXPECT_EQ(decodeStoreValue(encoded(-twoTo53)), -twoTo53);
    EXPECT_TRUE(decodeStoreValue(encoded(2.0)).is_number_float()) << "a double stays a double";

    // Builds an integer value, type 1, around an arbitrary double, lowest byte first. This reaches
    // fractions, huge numbers and NaN, which no encoded integer contains.
    auto storedInteger = [](double value) {
        QByteArray bytes(1, char(1));
        const auto bits = std::bit_cast<std::uint64_t>(value);
        for (int i = 0; i < 8; ++i) {
            bytes.append(static_cast<char>(bits >> (8 * i)));
        }
        return decodeStoreValue(bytes).get<std::int64_t>();
    };
    // Fractions are cut toward zero; rounding down would give -3. The values below can't be
    // converted with a plain cast, which C++ leaves undefined for NaN and for numbers out of
    // range, so the decoder has to settle them itself.
    EXPECT_EQ(storedInteger(-2.9), -2);
    EXPECT_EQ(storedInteger(1e300), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(storedInteger(-1e300), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(storedInteger(std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(StoreValueCodecTest, ReadsTheTypesTheProgramNeverWrites) {
    // Times come back as their milliseconds; big integers as clamped integers.
    EXPECT_EQ(decodeStoreValue(hex("10"
                                   "0000000000408f40")),
              1000);
    // This type has one more byte after the double. It must be consumed, or it would count as
    // trailing data and the value would be refused.
    EXPECT_EQ(decodeStoreValue(hex("12"
                                   "0000000000408f40"
                                   "01")),
              1000);
    // After the type comes a one-byte count and then the decimal digits as text: 3 for "-42".
    EXPECT_EQ(decodeStoreValue(QByteArray("\x11\x03-42", 5)), -42);
    // The literal is split after \x19 because a hex escape takes in all hex digits that follow it,
    // and the nines would become part of it. The count is 25 digits, so with two leading bytes the
    // size is 27.
    EXPECT_EQ(decodeStoreValue(QByteArray("\x11\x19"
                                          "9999999999999999999999999",
                                          27)),
              std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(decodeStoreValue(hex("0b01000000"
                                   "01000000000000f03f"
                                   "0401000000"
                                   "78")),
              (Json{{"1", "x"}}))
        << "a non-text map key becomes its text form";
    // Compared as text, since dump() also shows the order of the names.
    EXPECT_EQ(decodeStoreValue(hex("0b03000000"
                                   "040100000061"
                                   "01000000000000f03f"
                                   "040100000062"
                                   "010000000000000040"
                                   "040100000061"
                                   "010000000000000840"))
                  .dump(),
              R"({"a":3,"b":2})")
        << "a name given twice keeps its first place and its last value";
}

TEST(StoreValueCodecTest, RefusesMalformedValuesWithoutHugeAllocations) {
    // Counts must be weighed against the bytes that are left before memory is reserved: 04ffffffff
    // announces almost 4 GiB of text with nothing behind it.
    const char* malformed[] = {
        "",              // nothing
        "0c00000000",    // type 12 (references) is not supported
        "13",            // unknown type
        "0401000000",    // text shorter than its count
        "04ffffffff",    // a count far beyond the data
        "06ffffff7f00",  // list count that cannot fit
        "0b"
        "ffffffff",        // map count that cannot fit
        "0402000000c328",  // malformed UTF-8
        "0300"
        "00",        // trailing bytes
        "01000000",  // cut double
        "1102"
        "4x",  // not digits
    };
    for (const char* bytes : malformed) {
        SCOPED_TRACE(bytes);
        EXPECT_THROW(decodeStoreValue(hex(bytes)), StoreFormatError);
    }
    QByteArray deep;
    // Nests kMaxStoreValueDepth + 2 one-element lists around a final null. The value is complete
    // and well formed apart from its depth, so depth alone can cause the refusal.
    for (int i = 0; i <= kMaxStoreValueDepth + 1; ++i) {
        deep.append(hex("0a01000000"));
    }
    deep.append(char(0));
    EXPECT_THROW(decodeStoreValue(deep), StoreFormatError);
}

}  // namespace
}  // namespace orvane
