// Accepted text must write out as compact JSON that reads back to the same compact JSON.
#include "app/core/utils/json.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto value = orvane::tryParseUntrustedJson(text);
    if (!value) {
        return 0;
    }
    const std::string compact = orvane::toCompactJson(*value);
    const auto again = orvane::tryParseUntrustedJson(compact);
    if (!again || orvane::toCompactJson(*again) != compact) {
        std::abort();
    }
    orvane::textForm(*value);
    return 0;
}
