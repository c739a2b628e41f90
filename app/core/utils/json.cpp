/*
 * Reads JSON text under a nesting limit and writes values either as compact JSON or as a display
 * form that is not meant to be parsed again. Both parse functions go through parseLimited, which
 * feeds the library's parse events to a builder made for that one call, and they differ only in
 * how they report failure. The display form is written by recursion over the value, with its own
 * layout for doubles. Values are not shared between calls, apart from one constant null that
 * stands in for absent keys.
 */
#include "app/core/utils/json.h"

#include "app/core/utils/errors.h"
#include "app/core/utils/utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

namespace orvane {

namespace {

// Kept apart from a plain success flag so that the throwing parser can word its message by the
// cause.
enum class ParseFailure { none, syntax, tooDeep };

// Builds the value like nlohmann's own DOM reader but stops the parse as soon as a container
// would open below the depth limit, so deep input costs neither stack nor memory.
class DepthLimitedBuilder {
  public:
    explicit DepthLimitedBuilder(int maxDepth) : maxDepth_(maxDepth) {}

    bool null() { return addScalar(Json(nullptr)); }
    bool boolean(bool value) { return addScalar(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return addScalar(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) {
        // 9223372036854775807 still fits and stays an integer; 9223372036854775808 becomes a
        // double and may lose its low digits. Code that reads integers as signed 64-bit values
        // therefore never meets a parsed one that would wrap.
        if (value > static_cast<Json::number_unsigned_t>(
                        std::numeric_limits<Json::number_integer_t>::max())) {
            return addScalar(Json(static_cast<Json::number_float_t>(value)));
        }
        return addScalar(Json(value));
    }
    bool number_float(Json::number_float_t value, const Json::string_t& /*raw*/) {
        return addScalar(Json(value));
    }
    bool string(Json::string_t& value) { return addScalar(Json(std::move(value))); }
    bool binary(Json::binary_t& value) { return addScalar(Json::binary(std::move(value))); }

    bool start_object(std::size_t /*size*/) { return open(Json::object()); }
    bool key(Json::string_t& name) {
        // The name waits here until its value arrives. A nested object may overwrite it freely,
        // because the slot for that object was already taken when it was opened.
        pendingKey_ = std::move(name);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t /*size*/) { return open(Json::array()); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                     const nlohmann::detail::exception& /*error*/) {
        failure_ = ParseFailure::syntax;
        return false;
    }

    ParseFailure failure() const { return failure_; }
    Json takeResult() { return std::move(root_); }

  private:
    // Stores a value where the parse currently stands: as the root, at the end of the innermost
    // array, or under the pending key of the innermost object. The returned address lets open()
    // fill a container in place instead of copying it in later.
    Json* place(Json&& value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json& parent = *open_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        // For a repeated key this finds the existing slot, so {"a":1,"b":2,"a":3} ends as a = 3, b
        // = 2 in that order.
        Json& slot = parent[pendingKey_];
        slot = std::move(value);
        return &slot;
    }

    bool addScalar(Json&& value) {
        place(std::move(value));
        return true;
    }

    bool open(Json&& container) {
        // The limit counts containers open at the same time: with 1, "[1]" passes and "[[1]]"
        // fails. Zero or a negative limit refuses every container but still lets a bare scalar
        // through.
        if (open_.size() >= static_cast<std::size_t>(std::max(maxDepth_, 0))) {
            failure_ = ParseFailure::tooDeep;
            return false;
        }
        // The empty container is placed first and its address remembered, so the events that
        // follow write straight into its final position.
        open_.push_back(place(std::move(container)));
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }

    int maxDepth_;
    Json root_;
    // Innermost container last. The pointers lead into root_ and stay valid because only the
    // innermost container grows while its parents wait; adding to a parent with a child still open
    // could move that child.
    std::vector<Json*> open_;
    Json::string_t pendingKey_;
    ParseFailure failure_ = ParseFailure::none;
};

std::pair<std::optional<Json>, ParseFailure> parseLimited(std::string_view text, int maxDepth) {
    // nlohmann's reader takes a NUL byte for the end of the input and would ignore what follows;
    // JSON allows the byte nowhere, not even raw inside a string.
    if (text.find('\0') != std::string_view::npos) {
        return {std::nullopt, ParseFailure::syntax};
    }
    DepthLimitedBuilder builder(maxDepth);
    // In its default strict mode the reader also fails on anything after the value. The root may
    // be complete by then, so the result must be taken only once this has returned true.
    const bool ok = Json::sax_parse(text.begin(), text.end(), &builder);
    if (!ok || builder.failure() != ParseFailure::none) {
        // A stopped parse with no recorded cause counts as a syntax error.
        const ParseFailure failure =
            builder.failure() == ParseFailure::none ? ParseFailure::syntax : builder.failure();
        return {std::nullopt, failure};
    }
    return {builder.takeResult(), ParseFailure::none};
}

// Shortest round-trip digits laid out like JavaScript numbers, except that an integral value in
// plain notation keeps a ".0" so that a double never reads like an integer.
void appendDouble(QString& out, double value) {
    if (std::isnan(value)) {
        out.append(u"NaN");
        return;
    }
    if (std::isinf(value)) {
        out.append(value > 0 ? u"Infinity" : u"-Infinity");
        return;
    }
    // The sign bit is tested instead of value < 0 so that negative zero prints as "-0.0". From
    // here on the value is not negative.
    if (std::signbit(value)) {
        out.append(QChar('-'));
        value = -value;
    }
    if (value == 0) {
        out.append(u"0.0");
        return;
    }

    char buffer[64];
    // Without a precision, to_chars gives the fewest digits that read back to the same double.
    // 1234.5 arrives as "1.2345e+03", which is taken apart into the digits "12345" and the
    // exponent 3.
    const auto result =
        std::to_chars(std::begin(buffer), std::end(buffer), value, std::chars_format::scientific);
    const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e = scientific.find('e');
    std::string digits;
    for (const char c : scientific.substr(0, e)) {
        if (c != '.') {
            digits.push_back(c);
        }
    }
    int exponent = 0;
    const std::string_view exponentText = scientific.substr(e + 1);
    // from_chars accepts a minus sign but not a plus sign, so the plus has to be skipped.
    const char* exponentBegin = exponentText.data() + (exponentText.front() == '+' ? 1 : 0);
    std::from_chars(exponentBegin, exponentText.data() + exponentText.size(), exponent);

    const int length = static_cast<int>(digits.size());
    std::string text;
    // The point is the number of digits before the decimal point. 0.00015 has digits "15" and
    // point -3, giving "0." + "000" + "15"; 100 has digits "1" and point 3, giving "1" + "00" +
    // ".0"; 1234.5 has point 4 and is split inside its digits. Outside this range 1e21 prints as
    // "1e+21" and 1e-7 as "1e-7".
    if (exponent >= -6 && exponent < 21) {
        const int point = exponent + 1;
        if (point <= 0) {
            text = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
        } else if (point >= length) {
            text = digits + std::string(static_cast<std::size_t>(point - length), '0') + ".0";
        } else {
            text = digits.substr(0, static_cast<std::size_t>(point)) + "." +
                   digits.substr(static_cast<std::size_t>(point));
        }
    } else {
        text.push_back(digits[0]);
        if (length > 1) {
            text += "." + digits.substr(1);
        }
        // The exponent cannot be zero in this branch, so two signs cover it.
        text += exponent > 0 ? "e+" : "e-";
        text += std::to_string(std::abs(exponent));
    }
    out.append(QLatin1String(text.data(), static_cast<qsizetype>(text.size())));
}

// Recursion goes as deep as the value is nested; parsed values are bounded by their depth limit,
// values built in code are not. Texts are neither quoted nor escaped, so a list holding "a, b" and
// a list holding "a" and "b" both print as "[a, b]".
void appendTextForm(QString& out, const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            out.append(u"null");
            return;
        case Json::value_t::boolean:
            out.append(value.get<bool>() ? u"true" : u"false");
            return;
        case Json::value_t::number_integer:
            out.append(QString::number(value.get<Json::number_integer_t>()));
            return;
        case Json::value_t::number_unsigned:
            out.append(QString::number(value.get<Json::number_unsigned_t>()));
            return;
        case Json::value_t::number_float:
            appendDouble(out, value.get<double>());
            return;
        case Json::value_t::string:
            out.append(decodeUtf8Lossy(value.get_ref<const Json::string_t&>()));
            return;
        case Json::value_t::array: {
            out.append(QChar('['));
            bool first = true;
            for (const Json& element : value) {
                if (!first) {
                    out.append(u", ");
                }
                first = false;
                appendTextForm(out, element);
            }
            out.append(QChar(']'));
            return;
        }
        case Json::value_t::object: {
            out.append(QChar('{'));
            bool first = true;
            for (const auto& [key, element] : value.items()) {
                if (!first) {
                    out.append(u", ");
                }
                first = false;
                out.append(decodeUtf8Lossy(key));
                out.append(u": ");
                appendTextForm(out, element);
            }
            out.append(QChar('}'));
            return;
        }
        case Json::value_t::binary: {
            // Bytes print as the list of their values.
            out.append(QChar('['));
            bool first = true;
            for (const std::uint8_t byte : value.get_binary()) {
                if (!first) {
                    out.append(u", ");
                }
                first = false;
                // The byte is widened to an integer and printed as a decimal number, so the bytes
                // 0x01 and 0xFF give "[1, 255]".
                out.append(QString::number(byte));
            }
            out.append(QChar(']'));
            return;
        }
    }
}

}  // namespace

std::string toCompactJson(const Json& value) {
    // An indent of -1 puts everything on one line and leaves the fill character without effect.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<Json> tryParseUntrustedJson(std::string_view text, int maxDepth) {
    return parseLimited(text, maxDepth).first;
}

Json parseUntrustedJson(std::string_view text, int maxDepth) {
    auto [value, failure] = parseLimited(text, maxDepth);
    if (!value) {
        throw FormatError(failure == ParseFailure::tooDeep ? "The JSON is nested too deeply"
                                                           : "The text is not valid JSON");
    }
    return std::move(*value);
}

QString textForm(const Json& value) {
    QString out;
    appendTextForm(out, value);
    return out;
}

const Json& jsonValueAt(const Json& object, std::string_view key) {
    // The function returns a reference, so an absent key needs a null that outlives the call. A
    // found value is a reference into the object passed in and is valid only while that object
    // lives and is not changed; do not keep the result of a call on a temporary.
    static const Json null;
    if (!object.is_object()) {
        return null;
    }
    const auto it = object.find(key);
    return it == object.end() ? null : *it;
}

// Signed and unsigned integers share one name because the difference is only in storage. An
// integer too large for 64 signed bits was parsed into a double and is named "a real number".
// Binary and discarded values fall to the default.
const char* jsonKindName(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "a boolean";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "an integer";
        case Json::value_t::number_float:
            return "a real number";
        case Json::value_t::string:
            return "a text";
        case Json::value_t::array:
            return "a list";
        case Json::value_t::object:
            return "a map";
        default:
            return "another kind of value";
    }
}

}  // namespace orvane
