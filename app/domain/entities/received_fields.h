#pragma once

// Field readers for the records the application receives as JSON (news, notices, the program
// listing) rather than stores. Each reader checks the kind of a present value: a value of another
// kind is a TypeError and fails the whole record, while an absent key and null both give none.

#include "app/core/utils/json.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvane::received {

// The record itself must be a JSON object; record names the record in the error.
void requireObject(const Json& json, std::string_view record);

// nullptr when the key is absent.
const Json* findField(const Json& json, std::string_view key);

std::optional<QString> textOrNone(const Json& json, std::string_view key);
// Absent and null are type errors too.
QString requiredText(const Json& json, std::string_view key);
// Trimmed; blank gives none.
std::optional<QString> cleanedText(const Json& json, std::string_view key);
// The integer part of a number, cut toward zero and clamped to the 64-bit range.
std::optional<std::int64_t> truncatedNumber(const Json& json, std::string_view key);
// A present value must be a text or null, though the record does not keep it.
void checkTextOrNull(const Json& json, std::string_view key);
void checkBoolOrNull(const Json& json, std::string_view key);

// Points in time of the news service. Never fails on a value's kind: whatever cannot be read as
// a time gives none. A zoneless date with a time counts as UTC, a date alone as local midnight.
std::optional<QDateTime> newsTime(const Json& json, std::string_view key);
std::optional<QDateTime> readNewsTime(const Json& value);

// An ISO 8601 date, optionally with a time after "T" or a space and then an optional zone ("Z",
// "+03", "+0300", "+03:00"). The date and the time are each written either extended (with "-"
// or ":") or basic (without); a fraction of a second may follow "." or "," and is kept to
// milliseconds. Without a zone the time is local; with one it is given in UTC. Surrounding spaces
// are not allowed.
std::optional<QDateTime> parseIsoDateTime(QStringView text);

}  // namespace orvane::received
