#include "app/core/async/spawn.h"

#include <QString>

#include "app/core/log/log_service.h"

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
        appLog().e(QStringLiteral("Crash"),
                   QString::fromUtf8(what) + QStringLiteral(": ") + QString::fromUtf8(error));
    } catch (...) {
        // Reporting is the last line; nothing may leave it.
    }
}

}  // namespace orvane
