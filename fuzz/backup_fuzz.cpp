// Arbitrary bytes opened as a backup file. Failures must be the codec's own errors; whatever opens
// must seal again and open back to the same payload.
#include "app/core/storage/backup_codec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    orvane::Json payload;
    try {
        payload = orvane::BackupCodec::readImport(text);
    } catch (const orvane::AppError&) {
        return 0;
    }
    if (!payload.is_object()) {
        std::abort();
    }
    const orvane::Json envelope = orvane::BackupCodec::sealPayload(payload, orvane::TimePoint{});
    if (orvane::BackupCodec::readImport(orvane::toCompactJson(envelope)) != payload) {
        std::abort();
    }
    return 0;
}
