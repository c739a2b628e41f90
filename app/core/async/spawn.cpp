#include "app/core/async/spawn.h"

#include <QtGlobal>

#include <mutex>

namespace orvane {

namespace {
EscapedErrorHandler& handlerSlot() {
    static EscapedErrorHandler handler;
    return handler;
}
}  // namespace

void setEscapedErrorHandler(EscapedErrorHandler handler) {
    handlerSlot() = std::move(handler);
}

void reportEscapedError(const std::string& what, const std::string& error) noexcept {
    try {
        if (auto& handler = handlerSlot()) {
            handler(what, error);
            return;
        }
        qCritical("Unhandled error in %s: %s", what.c_str(), error.c_str());
    } catch (...) {
        // Reporting is the last line; nothing may leave it.
    }
}

}  // namespace orvane
