// Arbitrary bytes as a reply of either news service: nothing may crash, a failure is one of the
// two errors the readers name, and what they read keeps its promises (no project without an id).
#include "app/core/utils/errors.h"
#include "app/data/datasources/news_replies.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const orvane::ProjectNewsResult result = orvane::readProjectNewsReply(body);
        for (const orvane::ProjectInfo& project : result.projects) {
            if (project.projectId().isEmpty()) {
                std::abort();
            }
        }
    } catch (const orvane::FormatError&) {
    } catch (const orvane::TypeError&) {
    }
    try {
        (void)orvane::readAppNewsReply(body);
    } catch (const orvane::FormatError&) {
    } catch (const orvane::TypeError&) {
    }
    return 0;
}
