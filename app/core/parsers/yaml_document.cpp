/*
 * Reads one YAML document into linked nodes owned by the YamlDocument. yaml-cpp sends events to
 * TreeBuilder, which hangs new nodes under the innermost open collection, works out the kind of
 * each scalar and can report the elements of one watched list while parsing is still going on. A
 * mapping keeps its keys and values alternating in items; the lookup, the repeated-key check and
 * the watch all depend on that. Size, depth and node count are limited, and yaml-cpp's own
 * exceptions leave as FormatError.
 */
#include "app/core/parsers/yaml_document.h"

#include "app/core/utils/errors.h"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/parser.h>

#include <charconv>
#include <set>
#include <sstream>
#include <utility>

namespace orvane {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Quoted text without a core tag does not get here, so "" and "null" in quotes stay texts.
bool isNullWord(std::string_view text) {
    return text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
}

// [-+]?[0-9]+
bool isDecimalInteger(std::string_view text) {
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        if (!isDigit(c)) {
            return false;
        }
    }
    return true;
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool isDecimalReal(std::string_view text) {
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < text.size() && isDigit(text[i])) {
            ++i;
        }
        return i - start;
    };
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        ++i;
    }
    const std::size_t whole = digits();
    std::size_t fraction = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        fraction = digits();
    }
    // One digit on either side of the dot is enough: ".5" and "5." pass, "." and "-" do not.
    if (whole == 0 && fraction == 0) {
        return false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
            ++i;
        }
        if (digits() == 0) {
            return false;
        }
    }
    // Leftover characters make it a text: "1.2.3" stops at the second dot, with i at 3 of 5.
    return i == text.size();
}

// Integers are tried before reals because the pattern for reals matches them too. Only decimal
// forms count as numbers, so "0x1F", "true" and ".inf" become texts, and "010" is the integer 10.
void resolvePlain(YamlNode& node) {
    if (isNullWord(node.text)) {
        node.kind = YamlNode::Kind::Null;
        return;
    }
    if (isDecimalInteger(node.text)) {
        std::string_view digits = node.text;
        // std::from_chars takes a leading minus but refuses a plus, so "+7" has to be handed over
        // as "7".
        if (digits.front() == '+') {
            digits.remove_prefix(1);
        }
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), node.integer);
        // Beyond 64 bits a decimal is still a number, only no longer an integer.
        node.kind = error == std::errc() && end == digits.data() + digits.size()
                        ? YamlNode::Kind::Integer
                        : YamlNode::Kind::Real;
        return;
    }
    node.kind = isDecimalReal(node.text) ? YamlNode::Kind::Real : YamlNode::Kind::Text;
}

// The tag picks the route: "?" marks a plain scalar, judged by its look; a core tag other than
// "str" must agree with that look or, if it is not null, int or float, gives a text.
void resolveScalar(YamlNode& node, const std::string& tag) {
    static const std::string kCore = "tag:yaml.org,2002:";
    if (tag == "?") {
        resolvePlain(node);
        return;
    }
    if (tag.size() <= kCore.size() || tag.compare(0, kCore.size(), kCore) != 0 ||
        tag == kCore + "str") {
        // Quoted and block scalars ("!"), and local tags: the text as written.
        node.kind = YamlNode::Kind::Text;
        return;
    }
    resolvePlain(node);
    const std::string_view wanted = std::string_view(tag).substr(kCore.size());
    const bool fits = (wanted == "null" && node.kind == YamlNode::Kind::Null) ||
                      (wanted == "int" && node.kind == YamlNode::Kind::Integer) ||
                      (wanted == "float" &&
                       (node.kind == YamlNode::Kind::Real || node.kind == YamlNode::Kind::Integer));
    // An integer fits a float tag but changes kind: "!!float 3" is Real, while "!!int 3.5" does
    // not fit and throws below.
    if (wanted == "float") {
        node.kind = YamlNode::Kind::Real;
    }
    if (!fits && (wanted == "null" || wanted == "int" || wanted == "float")) {
        throw FormatError("A YAML scalar does not match its tag");
    }
    // What is left are core tags such as "!!bool"; they give a text even when the content looked
    // like a number, so "!!bool 1" is the text "1".
    if (!fits) {
        node.kind = YamlNode::Kind::Text;
    }
}

// Nodes live in the caller's deque because appending to a deque does not move the elements already
// in it; items, open_, anchors_ and root_ all hold plain pointers to them. open_ is the path from
// the root to the innermost collection not yet ended.
class TreeBuilder : public YAML::EventHandler {
  public:
    TreeBuilder(std::deque<YamlNode>& nodes, const YamlDocument::ListWatch* watch)
        : nodes_(nodes), watch_(watch) {}

    const YamlNode* root() const { return root_; }

    void OnDocumentStart(const YAML::Mark&) override {}
    void OnDocumentEnd() override {}

    void OnNull(const YAML::Mark&, YAML::anchor_t anchor) override {
        // The kind is left as a new YamlNode has it; parse does the same for a text without a
        // document.
        YamlNode* node = newNode(anchor);
        add(node);
        watchElement(*node);
    }

    void OnAlias(const YAML::Mark&, YAML::anchor_t anchor) override {
        if (anchor >= anchors_.size() || anchors_[anchor] == nullptr) {
            throw FormatError("A YAML alias names no anchor");
        }
        // An alias makes no node, since it shares the anchored one, but it adds an entry to its
        // parent. Counting it keeps the number of entries limited too.
        count();
        add(anchors_[anchor]);
        watchElement(*anchors_[anchor]);
    }

    void OnScalar(const YAML::Mark&, const std::string& tag, YAML::anchor_t anchor,
                  const std::string& value) override {
        YamlNode* node = newNode(anchor);
        node->text = value;
        // Done before the node is reported, so the watcher sees its final kind.
        resolveScalar(*node, tag);
        add(node);
        watchElement(*node);
    }

    void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                         YAML::EmitterStyle::value) override {
        open(YamlNode::Kind::Sequence, anchor);
    }
    void OnSequenceEnd() override { close(); }

    void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                    YAML::EmitterStyle::value) override {
        open(YamlNode::Kind::Mapping, anchor);
    }

    void OnMapEnd() override {
        const YamlNode& map = *open_.back();
        std::set<std::pair<YamlNode::Kind, std::string_view>> keys;
        for (std::size_t i = 0; i < map.items.size(); i += 2) {
            const YamlNode& key = *map.items[i];
            // Keys are equal when kind and text both match: a and "a" repeat, whereas 1 and "1"
            // differ as Integer and Text. Sequences and mappings used as keys are not compared.
            if (key.kind != YamlNode::Kind::Sequence && key.kind != YamlNode::Kind::Mapping &&
                !keys.emplace(key.kind, key.text).second) {
                throw FormatError("A YAML mapping repeats a key");
            }
        }
        close();
    }

  private:
    // Whether the innermost open node is the watched list: the value of the watched key in the
    // top-level mapping.
    bool insideWatchedList() const {
        // Exactly two open nodes means the root and a direct child of it, so elements of lists
        // nested deeper are not reported.
        if (watch_ == nullptr || open_.size() != 2 || open_[0]->kind != YamlNode::Kind::Mapping ||
            open_[1]->kind != YamlNode::Kind::Sequence) {
            return false;
        }
        const std::vector<const YamlNode*>& entries = open_[0]->items;
        // open adds a list to its parent before it becomes the innermost node, so the list being
        // read is the last entry. An odd count would mean that it stands as a key, not as a value.
        if (entries.size() < 2 || entries.size() % 2 != 0 || entries.back() != open_[1]) {
            return false;
        }
        const YamlNode& key = *entries[entries.size() - 2];
        return key.kind == YamlNode::Kind::Text && key.text == watch_->key;
    }

    void watchElement(const YamlNode& node) {
        if (insideWatchedList()) {
            watch_->onElement(node);
        }
    }

    void close() {
        const YamlNode* closed = open_.back();
        // Popped before the check, so that the closed collection is judged as an element of its
        // parent; by then its own items are complete.
        open_.pop_back();
        watchElement(*closed);
    }

    void count() {
        if (++count_ > YamlDocument::kMaxNodes) {
            throw FormatError("The YAML document has too many nodes");
        }
    }

    YamlNode* newNode(YAML::anchor_t anchor) {
        count();
        YamlNode* node = &nodes_.emplace_back();
        if (anchor != YAML::NullAnchor) {
            // Anchor numbers are used directly as indexes. Slots skipped by the resize stay null,
            // which OnAlias takes for an unknown anchor.
            if (anchor >= anchors_.size()) {
                anchors_.resize(anchor + 1, nullptr);
            }
            anchors_[anchor] = node;
        }
        return node;
    }

    void open(YamlNode::Kind kind, YAML::anchor_t anchor) {
        // The parser calls here before it descends, so refusing now bounds its recursion.
        if (open_.size() >= static_cast<std::size_t>(YamlDocument::kMaxDepth)) {
            throw FormatError("The YAML document is nested too deeply");
        }
        YamlNode* node = newNode(anchor);
        node->kind = kind;
        // Has to come before the push: add uses the innermost open node as parent, which after the
        // push would be the node itself.
        add(node);
        open_.push_back(node);
    }

    void add(const YamlNode* node) {
        if (open_.empty()) {
            root_ = node;
        } else {
            open_.back()->items.push_back(node);
        }
    }

    std::deque<YamlNode>& nodes_;
    const YamlDocument::ListWatch* watch_;
    std::vector<YamlNode*> open_;
    std::vector<const YamlNode*> anchors_;
    const YamlNode* root_ = nullptr;
    std::size_t count_ = 0;
};

}  // namespace

// Only Text keys can be found: a plain key 1 is an Integer and does not match "1". There is at
// most one match, since OnMapEnd refuses repeated keys. A null result means no such key or not a
// mapping, while a key without a value gives a node.
const YamlNode* YamlNode::find(std::string_view key) const {
    if (kind != Kind::Mapping) {
        return nullptr;
    }
    for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
        if (items[i]->kind == Kind::Text && items[i]->text == key) {
            return items[i + 1];
        }
    }
    return nullptr;
}

YamlDocument YamlDocument::parse(std::string_view text, const ListWatch* watch) {
    if (text.size() > kMaxBytes) {
        throw FormatError("The YAML document is too large");
    }
    YamlDocument document;
    try {
        std::istringstream stream{std::string(text)};
        YAML::Parser parser(stream);
        TreeBuilder builder(document.nodes_, watch);
        if (parser.HandleNextDocument(builder)) {
            document.root_ = builder.root();
            // The second read only finds out whether another document follows. Its own deque and
            // the missing watch keep it away from the result and the watcher. The first document's
            // elements have already been reported by then, so a caller using a watch must be ready
            // to discard them when parse throws.
            std::deque<YamlNode> rest;
            TreeBuilder second(rest, nullptr);
            if (parser.HandleNextDocument(second)) {
                throw FormatError("The text holds more than one YAML document");
            }
        }
    } catch (const YAML::Exception& error) {
        throw FormatError(std::string("Not YAML: ") + error.what());
    }
    // Empty text gives no document; a fresh node stands in, so root_ is set on every normal
    // return.
    if (document.root_ == nullptr) {
        document.root_ = &document.nodes_.emplace_back();
    }
    // Moving a deque leaves its elements in place, so root_ and the links between nodes still hold
    // in the returned document.
    return document;
}

}  // namespace orvane
