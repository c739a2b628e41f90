// Only canonical text decodes: whatever is accepted must be exactly what the encoder writes for
// the decoded bytes, once the URL-safe digits are read as their standard twins.
#include "app/core/utils/base64.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto bytes = orvane::decodeBase64(text);
    if (!bytes) {
        return 0;
    }
    std::string standard(text);
    for (char& c : standard) {
        if (c == '-') {
            c = '+';
        } else if (c == '_') {
            c = '/';
        }
    }
    if (orvane::encodeBase64(*bytes) != standard) {
        std::abort();
    }
    return 0;
}
