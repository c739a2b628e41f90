#pragma once

// Readers of the native channel's arguments. Plain C++ without Qt, so that the Windows check
// builds them with the cross compiler and the Linux tests cover every platform's form.

#include <filesystem>
#include <string>
#include <string_view>

#include "channel/channel_value.h"

namespace orvane::runner {

// The text under `key` of a map; empty when the value is absent, not a map or not text.
std::string getStringArg(const ChannelValue& arguments, std::string_view key);
// The boolean under `key`; a 32-bit integer counts as true when not 0; anything else gives
// `fallback`.
bool getBoolArg(const ChannelValue& arguments, std::string_view key, bool fallback);

// A text a method cannot do without: `text` is set when the arguments are a map holding a
// non-empty text under the key; otherwise `refusal` is the message of the INVALID_ARGS reply.
struct RequiredText {
    std::string text;
    const char* refusal = nullptr;
};
RequiredText requiredTextArg(const ChannelValue& arguments, std::string_view key,
                             const char* missingMessage);

// UTF-16 form of a UTF-8 argument: malformed sequences become U+FFFD, trailing NULs are dropped.
std::u16string utf16FromUtf8(std::string_view text);
// A path argument as this platform spells paths (UTF-16 on Windows, the bytes elsewhere), with
// trailing NULs dropped.
std::filesystem::path pathFromArgument(std::string_view text);
// Only ASCII letters, digits, '-', '.' and ':' (an empty address passes): the address is handed
// to the route script and must not be able to leave its argument.
bool isValidServerAddress(std::string_view address);

}  // namespace orvane::runner
