/*
 * Pins how JSON text from outside is parsed and how values are turned back into text. The parser
 * comes in two forms that must agree on what they refuse: one returns an empty optional, the other
 * throws FormatError. Many tests parse a text and compare its compact dump, so key order, repeated
 * keys and depth are checked through the output. The last part covers textForm, a looser display
 * form that is not JSON.
 */
#include "app/core/utils/json.h"

#include "app/core/utils/errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace orvane {
namespace {

// Writes the opening text depth times, then inner, then the closing text as often: nested(2, "[",
// "]") gives "[[0]]". The size is reserved up front because one caller asks for a million levels.
std::string nested(int depth, const std::string& open, const std::string& close,
                   const std::string& inner = "0") {
    std::string text;
    text.reserve(static_cast<std::size_t>(depth) * (open.size() + close.size()) + inner.size());
    for (int i = 0; i < depth; ++i) {
        text += open;
    }
    text += inner;
    for (int i = 0; i < depth; ++i) {
        text += close;
    }
    return text;
}

TEST(UntrustedJson, KeepsKeyOrderThroughParseAndCompactDump) {
    const std::string text =
        R"({ "z": 1, "a": { "y": [1, 2.5, "x"], "b": null },
            "m": "Привет 😀", "e": {}, "l": [], "t": true })";
    const auto value = tryParseUntrustedJson(text);
    // ASSERT leaves the test on failure, so an empty optional is not dereferenced below.
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(toCompactJson(*value),
              R"({"z":1,"a":{"y":[1,2.5,"x"],"b":null},"m":"Привет 😀","e":{},"l":[],"t":true})");
}

TEST(UntrustedJson, RepeatedKeyTakesLastValueInFirstPlace) {
    const auto value = tryParseUntrustedJson(R"({"a":1,"b":{"x":1},"a":[3],"b":2})");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(toCompactJson(*value), R"({"a":[3],"b":2})");
}

TEST(Json, ResetKeyKeepsItsPlace) {
    Json value;
    value["b"] = 1;
    value["a"] = 2;
    value["c"] = 3;
    // Assigning to an existing key replaces its value without moving it, so "b" stays ahead of
    // "a"; a map sorted by key would put "a" first.
    value["b"] = "again";
    EXPECT_EQ(toCompactJson(value), R"({"b":"again","a":2,"c":3})");
}

TEST(Json, CompactDumpReplacesInvalidUtf8InsteadOfThrowing) {
    Json value = Json::object();
    // The literal is split because a hex escape takes in every hex digit after it: "\xFFb" would
    // be one escape, not a byte followed by the letter b.
    value["bad"] = std::string(
        "a\xFF"
        "b\xC3");
    value["good"] = "é\t\"";
    // Both the stray FF and the lead byte C3 cut off by the end of the string become U+FFFD (EF BF
    // BD), while the valid "é" passes through unescaped.
    EXPECT_EQ(toCompactJson(value),
              "{\"bad\":\"a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD\",\"good\":\"é\\t\\\"\"}");
}

TEST(UntrustedJson, NestingUpToTheLimitIsAcceptedAndBeyondRefused) {
    struct Shape {
        const char* name;
        std::string open;
        std::string close;
        int levelsPerStep;
    };
    const Shape shapes[] = {
        {"arrays", "[", "]", 1},
        {"objects", "{\"k\":", "}", 1},
        {"mixed", "[{\"k\":", "}]", 2},  // two levels per step
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        // Brings each shape to exactly 512 levels: the mixed one takes 512 / 2 = 256 steps. The
        // innermost 0 is a scalar and adds no level, whereas "[0]" below makes 513.
        const int steps = 512 / shape.levelsPerStep;
        const std::string atLimit = nested(steps, shape.open, shape.close);
        const auto accepted = tryParseUntrustedJson(atLimit);
        ASSERT_TRUE(accepted.has_value());
        EXPECT_EQ(toCompactJson(*accepted), atLimit);

        // One more level, in the innermost position.
        const std::string beyond = nested(steps, shape.open, shape.close, "[0]");
        EXPECT_FALSE(tryParseUntrustedJson(beyond).has_value());
        EXPECT_THROW(parseUntrustedJson(beyond), FormatError);
    }
    // The limit is the caller's to choose.
    EXPECT_TRUE(tryParseUntrustedJson("[[1],{\"a\":2}]", 2).has_value());
    EXPECT_FALSE(tryParseUntrustedJson("[[[1]]]", 2).has_value());
    // An empty array still counts as one level, so a limit of 0 leaves room for scalars alone.
    EXPECT_FALSE(tryParseUntrustedJson("[]", 0).has_value());
    EXPECT_TRUE(tryParseUntrustedJson("\"flat\"", 0).has_value());
}

TEST(UntrustedJson, RefusesAMillionLevelsWithoutBuildingThem) {
    const std::string deep(1'000'000, '[');
    EXPECT_FALSE(tryParseUntrustedJson(deep).has_value());
    // Unlike the run of open brackets above, this text is well formed, so depth is the one reason
    // to refuse it. Recursing once per level here could exhaust the stack.
    const std::string deepObjects = nested(1'000'000, "{\"a\":", "}");
    EXPECT_FALSE(tryParseUntrustedJson(deepObjects).has_value());
}

TEST(UntrustedJson, RefusesMalformedText) {
    // The entries are std::string with explicit lengths because a plain C string would end at the
    // NUL byte and turn "[1]\0" into the valid "[1]".
    const std::string cases[] = {
        "",
        "   ",
        "{",
        "[1,]",
        "{'a':1}",
        "{\"a\" 1}",
        "NaN",
        "01",
        "[1] x",  // trailing garbage
        "{} {}",
        "1 2",
        "[]]",
        "\"a\xC3\x28\"",          // invalid UTF-8 in a string
        "\"\xC0\x80\"",           // overlong
        "\"\xED\xA0\x80\"",       // surrogate code point
        "\"\\uD800\"",            // unpaired surrogate escape
        "\"tab\there\"",          // raw control character
        std::string("[1]\0", 4),  // a NUL byte does not end the text
        std::string("[1]\0]", 5),
        std::string("\"a\0\"", 4),
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(tryParseUntrustedJson(text).has_value());
        EXPECT_THROW(parseUntrustedJson(text), FormatError);
    }
    try {
        parseUntrustedJson("{");
        // Without this, a call that returned normally would let the test pass with the message
        // unchecked.
        FAIL() << "no error";
    } catch (const FormatError& error) {
        EXPECT_STREQ(error.what(), "The text is not valid JSON");
    }
    try {
        // The brackets are balanced and 600 levels exceed the default limit, so the message must
        // name the depth and not bad syntax.
        parseUntrustedJson(nested(600, "[", "]"));
        FAIL() << "no error";
    } catch (const FormatError& error) {
        EXPECT_STREQ(error.what(), "The JSON is nested too deeply");
    }
}

TEST(UntrustedJson, IntegersBeyondSigned64BitsBecomeDoubles) {
    const Json value = parseUntrustedJson(
        " [9223372036854775807, -9223372036854775808, 9223372036854775808, 1e2, 7]\n");
    // The third number is 2^63, one past the signed maximum. A double holds it exactly, yet
    // textForm prints the shortest digits that identify it and fills up with zeros, hence
    // 9223372036854776000.0. 1e2 is a double because of its exponent and shows as 100.0.
    ASSERT_EQ(value.size(), 5u);
    EXPECT_TRUE(value[0].is_number_integer());
    EXPECT_EQ(value[0].get<std::int64_t>(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(value[1].get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
    EXPECT_TRUE(value[2].is_number_float());
    EXPECT_EQ(value[2].get<double>(), 9223372036854775808.0);
    EXPECT_EQ(textForm(value),
              "[9223372036854775807, -9223372036854775808, "
              "9223372036854776000.0, 100.0, 7]");
}

TEST(TextForm, PrintsValuesTheWayTheyWereAlwaysShown) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        Json value;
        const char* text;
    };
    // Strings appear without quotes at any depth, and whole doubles keep ".0" to differ from
    // integers. Plain digits are used up to 1e20 and down to 0.000001; 1e21 and 1e-7 switch to an
    // exponent. The largest unsigned 64-bit value stays an integer here because it is stored
    // directly and not parsed from text.
    const Case cases[] = {
        {"plain text", "plain text"},
        {"", ""},
        {"\xEF\xBB\xBFmark", "\xEF\xBB\xBFmark"},  // a leading byte-order mark is text
        {42, "42"},
        {-7, "-7"},
        {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
        {true, "true"},
        {false, "false"},
        {nullptr, "null"},
        {1.0, "1.0"},
        {100.0, "100.0"},
        {-1.5, "-1.5"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {123.456, "123.456"},
        {1234567.125, "1234567.125"},
        {9007199254740992.0, "9007199254740992.0"},
        {1e20, "100000000000000000000.0"},
        {1.5e20, "150000000000000000000.0"},
        {1e21, "1e+21"},
        {1.25e21, "1.25e+21"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {0.000001, "0.000001"},
        {0.00001234, "0.00001234"},
        {1.5e-7, "1.5e-7"},
        {1e-7, "1e-7"},
        {5e-324, "5e-324"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {nan, "NaN"},
        {inf, "Infinity"},
        {-inf, "-Infinity"},
        {Json::array(), "[]"},
        {Json::object(), "{}"},
        {Json::array({1, "a", Json::array({true, nullptr}), Json{{"k", 1.0}}}),
         "[1, a, [true, null], {k: 1.0}]"},
        {Json{{"b", "x y"}, {"a", Json::array()}, {"é", Json{{"n", -2}}}},
         "{b: x y, a: [], é: {n: -2}}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(textForm(c.value).toStdString(), c.text);
    }
}

}  // namespace
}  // namespace orvane
