/*
 * Reads optional typed values out of a stored JSON map and turns optional values and lists back
 * into JSON. Each reader gets its value from present(), returns none on nullptr, and otherwise
 * converts the value or throws through failKind(). The optional writers mirror this: none becomes
 * null, which the readers take as none again.
 */
#include "app/domain/entities/stored_map_fields.h"

#include "app/core/utils/errors.h"
#include "app/core/utils/utf8.h"

#include <limits>
#include <string>

namespace orvane::stored {

namespace {

// nullptr for an absent key and for null.
const Json* present(const Json& map, std::string_view key) {
    // On a value that is not an object, find() gives end(), so every key would look absent;
    // requireMap() has to run first to tell a wrong record from an empty one.
    const auto it = map.find(key);
    return it == map.end() || it->is_null() ? nullptr : &*it;
}

// Being noreturn lets integer() end in this call without a return value.
[[noreturn]] void failKind(std::string_view prefix, std::string_view key, const char* expected,
                           const Json& value) {
    throw TypeError(std::string(prefix) + "\"" + std::string(key) + "\" must be " + expected +
                    ", not " + jsonKindName(value));
}

}  // namespace

void requireMap(const Json& map, std::string_view record) {
    if (!map.is_object()) {
        throw TypeError("A stored " + std::string(record) + " must be a map, not " +
                        (map.is_null() ? std::string("null") : std::string(jsonKindName(map))));
    }
}

std::optional<QString> text(const Json& map, std::string_view key, std::string_view prefix) {
    const Json* value = present(map, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        failKind(prefix, key, "a text", *value);
    }
    // The store admits valid UTF-8 only; unlike QString::fromUtf8 this keeps a leading BOM.
    return decodeUtf8Lossy(value->get_ref<const std::string&>());
}

std::optional<std::int64_t> integer(const Json& map, std::string_view key,
                                    std::string_view prefix) {
    const Json* value = present(map, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    // is_number_integer() is also true for unsigned numbers. They are left to the next branch,
    // since a direct conversion of one above the signed maximum would come out negative.
    if (value->is_number_integer() && !value->is_number_unsigned()) {
        return value->get<std::int64_t>();
    }
    if (value->is_number_unsigned()) {
        // The store clamps to the signed range; a map built in memory may still hold more.
        constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        const auto unsignedValue = value->get<std::uint64_t>();
        // For example, 9223372036854775808 becomes 9223372036854775807, while 443 passes
        // unchanged.
        return static_cast<std::int64_t>(unsignedValue > kMax ? kMax : unsignedValue);
    }
    failKind(prefix, key, "an integer", *value);
}

std::optional<bool> boolean(const Json& map, std::string_view key, std::string_view prefix) {
    const Json* value = present(map, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    // The numbers 0 and 1 are refused too; nothing is converted to a boolean.
    if (!value->is_boolean()) {
        failKind(prefix, key, "a boolean", *value);
    }
    return value->get<bool>();
}

std::optional<QStringList> textList(const Json& map, std::string_view key,
                                    std::string_view prefix) {
    const Json* value = present(map, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (!value->is_array()) {
        failKind(prefix, key, "a list", *value);
    }
    QStringList out;
    out.reserve(static_cast<qsizetype>(value->size()));
    // Order and duplicates are kept, and an empty array gives an empty list, not none.
    for (const Json& element : *value) {
        out.append(textForm(element));
    }
    return out;
}

Json textOrNull(const std::optional<QString>& value) {
    return value ? Json(encodeUtf8String(*value)) : Json(nullptr);
}

Json integerOrNull(const std::optional<std::int64_t>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// An empty list is written as an empty array rather than null, so textList() reads it back as a
// list.
Json textArray(const QStringList& list) {
    Json out = Json::array();
    for (const QString& entry : list) {
        out.push_back(encodeUtf8String(entry));
    }
    return out;
}

}  // namespace orvane::stored
