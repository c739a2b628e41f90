// The input is read as UTF-16 units so that unpaired surrogates reach the decoder too. Whatever
// decodes must survive encoding and decoding again unchanged.
#include "app/core/utils/percent_encoding.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool plusAsSpace = (data[0] & 1) != 0;
    std::u16string units((size - 1) / 2, u'\0');
    std::memcpy(units.data(), data + 1, units.size() * sizeof(char16_t));
    const auto decoded = orvane::percentDecode(QStringView(units), plusAsSpace);
    if (!decoded) {
        return 0;
    }
    if (orvane::percentDecode(orvane::percentEncodeComponent(*decoded), plusAsSpace) != decoded) {
        std::abort();
    }
    return 0;
}
