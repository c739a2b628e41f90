#pragma once

// Field readers for the records kept in the local stores. A stored value may be null, a boolean,
// an integer, a text or a list; each reader accepts exactly one kind. A present value of another
// kind is a TypeError that fails the whole record (nothing is repaired), while an absent key and
// null both give none, so the caller applies the field's default.
//
// prefix, when given, opens each field error so the reader can tell which record failed
// ("Settings: \"port\" must be an integer, not a text").

#include "app/core/utils/json.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvane::stored {

// The record itself must be a map; record names it in the error.
void requireMap(const Json& map, std::string_view record);

std::optional<QString> text(const Json& map, std::string_view key, std::string_view prefix = {});
// Integers only: a stored 1.0 is a real number, not an integer. Values beyond the signed range
// clamp to its top.
std::optional<std::int64_t> integer(const Json& map, std::string_view key,
                                    std::string_view prefix = {});
std::optional<bool> boolean(const Json& map, std::string_view key, std::string_view prefix = {});
// Elements that are not texts are kept as their text form rather than refused.
std::optional<QStringList> textList(const Json& map, std::string_view key,
                                    std::string_view prefix = {});

// The stored form of an optional text: the UTF-8 text, or null.
Json textOrNull(const std::optional<QString>& value);
Json integerOrNull(const std::optional<std::int64_t>& value);
Json textArray(const QStringList& list);

}  // namespace orvane::stored
