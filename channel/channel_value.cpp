/*
 * Keeps channel maps as a flat vector of pairs searched from the front, and renders values as
 * text. Keys stay unique because the list constructor and later writes both go through set, which
 * looks for the key before it appends. The debug text is built by a depth-first walk in which
 * appendDebug calls itself for nested lists and maps, adding to one shared string.
 */
#include "channel/channel_value.h"

#include <algorithm>
#include <charconv>

namespace orvane {

// Going through set settles duplicates: {a: 1, b: 2, a: 3} becomes {a: 3, b: 2}.
ChannelMap::ChannelMap(std::initializer_list<Entry> entries) {
    for (const auto& [key, value] : entries) {
        set(key, value);
    }
}

void ChannelMap::set(std::string key, ChannelValue value) {
    for (auto& entry : entries_) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    entries_.emplace_back(std::move(key), std::move(value));
}

bool ChannelMap::remove(std::string_view key) {
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Entry& entry) { return entry.first == key; });
    if (it == entries_.end()) {
        return false;
    }
    // Later entries move up and keep their order. A removed key that is set again goes to the end,
    // not to its old place.
    entries_.erase(it);
    return true;
}

// The pointer leads into the vector, so removing an entry or adding a new key can leave it
// dangling; use it before changing the map.
const ChannelValue* ChannelMap::find(std::string_view key) const {
    for (const auto& entry : entries_) {
        if (entry.first == key) {
            return &entry.second;
        }
    }
    return nullptr;
}

// Compares entry by entry, so order counts: {a: 1, b: 2} differs from {b: 2, a: 1}.
bool operator==(const ChannelMap& a, const ChannelMap& b) {
    return a.entries_ == b.entries_;
}

const char* kindName(ChannelValue::Kind kind) {
    switch (kind) {
        case ChannelValue::Kind::null:
            return "null";
        case ChannelValue::Kind::boolean:
            return "bool";
        case ChannelValue::Kind::int32:
            return "int32";
        case ChannelValue::Kind::int64:
            return "int64";
        case ChannelValue::Kind::float64:
            return "double";
        case ChannelValue::Kind::text:
            return "text";
        case ChannelValue::Kind::list:
            return "list";
        case ChannelValue::Kind::map:
            return "map";
    }
    // Reached just for a number outside the enumeration, since every named kind returns above.
    return "?";
}

namespace {

// Escapes quotes and backslashes so that the end of a text stays clear; other characters, line
// breaks included, pass through unchanged.
void appendQuoted(std::string& out, const std::string& text) {
    out += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
}

// Each dereference relies on its case label: the typed view is non-null exactly when the kind
// matches.
void appendDebug(std::string& out, const ChannelValue& value) {
    switch (value.kind()) {
        case ChannelValue::Kind::null:
            out += "null";
            break;
        case ChannelValue::Kind::boolean:
            out += *value.asBool() ? "true" : "false";
            break;
        case ChannelValue::Kind::int32:
            out += std::to_string(*value.asInt32());
            break;
        case ChannelValue::Kind::int64:
            // The suffix keeps the integer widths apart: 5 is an int32, 5L an int64.
            out += std::to_string(*value.asInt64()) + "L";
            break;
        case ChannelValue::Kind::float64: {
            char buffer[64];
            // Writes the shortest digits that read back to the same double, without a terminating
            // null, so the end comes from result.ptr.
            const auto result = std::to_chars(buffer, buffer + sizeof buffer, *value.asDouble());
            out.append(buffer, result.ptr);
            break;
        }
        case ChannelValue::Kind::text:
            appendQuoted(out, *value.asText());
            break;
        case ChannelValue::Kind::list: {
            out += '[';
            bool first = true;
            for (const auto& element : *value.asList()) {
                if (!first) {
                    out += ", ";
                }
                first = false;
                appendDebug(out, element);
            }
            out += ']';
            break;
        }
        case ChannelValue::Kind::map: {
            out += '{';
            bool first = true;
            for (const auto& [key, element] : *value.asMap()) {
                if (!first) {
                    out += ", ";
                }
                first = false;
                appendQuoted(out, key);
                out += ": ";
                appendDebug(out, element);
            }
            out += '}';
            break;
        }
    }
}

}  // namespace

std::string ChannelValue::toDebugString() const {
    std::string out;
    appendDebug(out, *this);
    return out;
}

}  // namespace orvane
