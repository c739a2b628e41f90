/*
 * Reads typed values out of a channel call's argument map and turns texts into paths. The readers
 * do not throw on a wrong type but fall back to an empty text, a given default or a refusal
 * message. The handler uses that message for its error reply.
 */
#include "runner/vpn_arguments.h"

#include "channel/utf8.h"

namespace orvane::runner {

namespace fs = std::filesystem;

namespace {

constexpr char kExpectedMap[] = "Expected map arguments.";

// Written out because std::isalnum depends on the locale and is undefined for negative char
// values.
bool isAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string_view withoutTrailingNuls(std::string_view text) {
    while (!text.empty() && text.back() == '\0') {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

std::string getStringArg(const ChannelValue& arguments, std::string_view key) {
    const ChannelMap* map = arguments.asMap();
    if (map == nullptr) {
        return {};
    }
    const ChannelValue* value = map->find(key);
    if (value == nullptr || value->asText() == nullptr) {
        return {};
    }
    return *value->asText();
}

bool getBoolArg(const ChannelValue& arguments, std::string_view key, bool fallback) {
    const ChannelMap* map = arguments.asMap();
    const ChannelValue* value = map == nullptr ? nullptr : map->find(key);
    if (value == nullptr) {
        return fallback;
    }
    if (const bool* b = value->asBool()) {
        return *b;
    }
    if (const std::int32_t* i = value->asInt32()) {
        return *i != 0;
    }
    return fallback;
}

RequiredText requiredTextArg(const ChannelValue& arguments, std::string_view key,
                             const char* missingMessage) {
    if (arguments.asMap() == nullptr) {
        return {{}, kExpectedMap};
    }
    // A value that is absent, empty or not text gets the same missingMessage. The pointer is
    // stored, not the text, so the message must outlive the result.
    RequiredText required{getStringArg(arguments, key), nullptr};
    if (required.text.empty()) {
        required.refusal = missingMessage;
    }
    return required;
}

std::u16string utf16FromUtf8(std::string_view text) {
    // A NUL decodes to itself, so dropping the bytes first drops the same units.
    return utf8codec::toUtf16Lossy(withoutTrailingNuls(text));
}

fs::path pathFromArgument(std::string_view text) {
#ifdef _WIN32
    const std::u16string wide = utf16FromUtf8(text);
    // wchar_t has 16 bits on Windows, so each UTF-16 unit becomes one wchar_t and surrogate pairs
    // stay whole.
    return fs::path(std::wstring(wide.begin(), wide.end()));
#else
    return fs::path(std::string(withoutTrailingNuls(text)));
#endif
}

bool isValidServerAddress(std::string_view address) {
    // 2001:db8::1 and vpn.example.com pass; a blank, quote, '$', '/' or non-ASCII byte refuses the
    // whole address.
    for (const char c : address) {
        if (!isAsciiAlnum(c) && c != '-' && c != '.' && c != ':') {
            return false;
        }
    }
    return true;
}

}  // namespace orvane::runner
