#pragma once

// A YAML document read from outside input into plain typed values. Scalars get their kind the
// way the YAML core schema resolves untagged plain scalars, restricted to decimal numbers: a
// plain 443 is an integer, a quoted "443" stays a text, so a reader can tell a port written in
// quotes from a number. yaml-cpp parses recursively, so nesting, size and node count are capped
// while the events arrive, before a hostile document can exhaust the stack or memory.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

class YamlNode {
  public:
    enum class Kind { Null, Integer, Real, Text, Sequence, Mapping };

    Kind kind = Kind::Null;
    // The scalar as written (after YAML's own unescaping), for every scalar kind.
    std::string text;
    std::int64_t integer = 0;
    // Sequence elements; for a mapping its keys and values in turn. Aliases point at the anchored
    // node, so a document that repeats an anchor costs no copies.
    std::vector<const YamlNode*> items;

    bool isNull() const { return kind == Kind::Null; }
    bool isText() const { return kind == Kind::Text; }
    // The value of the first key of this mapping that is the text key; nullptr when absent.
    const YamlNode* find(std::string_view key) const;
};

class YamlDocument {
  public:
    // Sees each element of the list under one key of the top-level mapping as soon as the element
    // is read (an alias: its anchored node), so a reader can refuse a document while it arrives.
    // What it throws ends the parse and reaches the caller unchanged.
    struct ListWatch {
        std::string_view key;
        std::function<void(const YamlNode&)> onElement;
    };

    static constexpr std::size_t kMaxBytes = 32 * 1024 * 1024;
    static constexpr int kMaxDepth = 64;
    static constexpr std::size_t kMaxNodes = 2'000'000;

    // One document (an empty text gives a null root). Throws FormatError for text that is not
    // YAML, more than one document, a repeated mapping key, a scalar that contradicts its explicit
    // tag, or a document beyond the limits above.
    static YamlDocument parse(std::string_view text, const ListWatch* watch = nullptr);

    const YamlNode& root() const { return *root_; }

  private:
    YamlDocument() = default;

    // Nodes never move once made; the tree points into this.
    std::deque<YamlNode> nodes_;
    const YamlNode* root_ = nullptr;
};

}  // namespace orvane
