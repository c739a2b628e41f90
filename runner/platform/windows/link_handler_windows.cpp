#include "runner/platform/link_handler.h"

namespace orvane::runner {

// The program claims no scheme at start on Windows.
bool registerLinkHandler() {
    return false;
}

bool registerLinkHandler(const std::filesystem::path& /*program*/) {
    return false;
}

}  // namespace orvane::runner
