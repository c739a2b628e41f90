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
        // Before a crash reporter is installed: the log entry of the report step, without the file.
        appLog().e(QStringLiteral("Crash"),
                   QString::fromUtf8(error) + u'\n' + QString::fromUtf8(what));
    } catch (...) {
        // Reporting is the last line; nothing may leave it.
    }
}

}  // namespace orvane
