// The strict decoder, the validator and the lossy decoder must agree, and valid text must
// encode back to the same bytes. The UTF-8 trim runs on the same input.
#include "app/core/utils/text.h"
#include "app/core/utils/utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes(data, static_cast<qsizetype>(size));
    const auto strict = orvane::decodeUtf8Strict(bytes);
    const QString lossy = orvane::decodeUtf8Lossy(bytes);
    if (strict.has_value() != orvane::isValidUtf8(bytes)) {
        std::abort();
    }
    if (strict && (*strict != lossy || orvane::encodeUtf8(*strict) != bytes)) {
        std::abort();
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string trimmed = orvane::trimText(text);
    if (text.find(trimmed) == std::string_view::npos) {
        std::abort();
    }
    return 0;
}
