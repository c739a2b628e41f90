/*
 * Turns a stored exception into text by rethrowing it, which gives access to its message; a null
 * pointer gives an empty text.
 */
#include "app/presentation/state/async_value.h"

namespace orvane {

QString asyncErrorText(const std::exception_ptr& error) {
    if (!error) {
        return {};
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

}  // namespace orvane
