#pragma once

// Values that cross the native method channel. The kinds are those of the standard method codec
// that both ends speak; 32- and 64-bit integers stay distinct (a peer reads them differently), and
// maps keep the order in which their keys were first set.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace orvane {

class ChannelValue;

using ChannelList = std::vector<ChannelValue>;

// A map with text keys that keeps insertion order; setting a key again keeps its place.
class ChannelMap {
  public:
    using Entry = std::pair<std::string, ChannelValue>;

    ChannelMap() = default;
    ChannelMap(std::initializer_list<Entry> entries);

    void set(std::string key, ChannelValue value);
    bool remove(std::string_view key);
    [[nodiscard]] const ChannelValue* find(std::string_view key) const;
    [[nodiscard]] bool contains(std::string_view key) const { return find(key) != nullptr; }
    [[nodiscard]] std::size_t size() const { return entries_.size(); }
    [[nodiscard]] bool empty() const { return entries_.empty(); }
    [[nodiscard]] auto begin() const { return entries_.begin(); }
    [[nodiscard]] auto end() const { return entries_.end(); }

    friend bool operator==(const ChannelMap&, const ChannelMap&);

  private:
    std::vector<Entry> entries_;
};

class ChannelValue {
  public:
    enum class Kind { null, boolean, int32, int64, float64, text, list, map };

    ChannelValue() = default;
    ChannelValue(std::nullptr_t) {}
    ChannelValue(bool v) : storage_(v) {}
    ChannelValue(std::int32_t v) : storage_(v) {}
    ChannelValue(std::int64_t v) : storage_(v) {}
    ChannelValue(double v) : storage_(v) {}
    ChannelValue(std::string v) : storage_(std::move(v)) {}
    ChannelValue(std::string_view v) : storage_(std::string(v)) {}
    ChannelValue(const char* v) : storage_(std::string(v)) {}
    ChannelValue(ChannelList v) : storage_(std::move(v)) {}
    ChannelValue(ChannelMap v) : storage_(std::move(v)) {}

    [[nodiscard]] Kind kind() const { return static_cast<Kind>(storage_.index()); }
    [[nodiscard]] bool isNull() const { return kind() == Kind::null; }

    // Typed views: null when the value is of another kind.
    [[nodiscard]] const bool* asBool() const { return std::get_if<bool>(&storage_); }
    [[nodiscard]] const std::int32_t* asInt32() const {
        return std::get_if<std::int32_t>(&storage_);
    }
    [[nodiscard]] const std::int64_t* asInt64() const {
        return std::get_if<std::int64_t>(&storage_);
    }
    [[nodiscard]] const double* asDouble() const { return std::get_if<double>(&storage_); }
    [[nodiscard]] const std::string* asText() const { return std::get_if<std::string>(&storage_); }
    [[nodiscard]] const ChannelList* asList() const { return std::get_if<ChannelList>(&storage_); }
    [[nodiscard]] const ChannelMap* asMap() const { return std::get_if<ChannelMap>(&storage_); }

    // Readable form for logs and test failures; texts are quoted, maps keep their order.
    [[nodiscard]] std::string toDebugString() const;

    friend bool operator==(const ChannelValue&, const ChannelValue&) = default;

  private:
    std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, std::string, ChannelList,
                 ChannelMap>
        storage_;
};

const char* kindName(ChannelValue::Kind kind);

}  // namespace orvane
