#pragma once

// The boundary of every Q_INVOKABLE. The QML engine is not exception-safe: an exception thrown
// through it leaves the engine in an undefined state. A view model therefore runs the body of each
// invokable inside guardInvokable():
//
//     Q_INVOKABLE QString serverLabel(int row) {
//         return guardInvokable("HomeViewModel.serverLabel", [&] { return labelOf(row); });
//     }
//
// An exception is reported like every other unhandled error (crash_reporter.h), QML gets
// `fallback` (a default value unless given), and the screen shows nothing of it.

#include <exception>
#include <string>
#include <type_traits>
#include <utility>

#include "app/core/async/spawn.h"

namespace orvane {

namespace detail {
inline void reportInvokableError(const char* name, const char* error) noexcept {
    try {
        reportEscapedError(std::string("invokable ") + name, error);
    } catch (...) {
    }
}
}  // namespace detail

template <typename Body, typename Result = std::invoke_result_t<Body>>
Result guardInvokable(const char* name, Body&& body, Result fallback) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (const std::exception& error) {
        detail::reportInvokableError(name, error.what());
    } catch (...) {
        detail::reportInvokableError(name, "unknown error");
    }
    return fallback;
}

template <typename Body, typename Result = std::invoke_result_t<Body>>
requires std::is_void_v<Result> || std::is_default_constructible_v<Result> Result
guardInvokable(const char* name, Body&& body)
noexcept {
    if constexpr (std::is_void_v<Result>) {
        try {
            std::forward<Body>(body)();
        } catch (const std::exception& error) {
            detail::reportInvokableError(name, error.what());
        } catch (...) {
            detail::reportInvokableError(name, "unknown error");
        }
    } else {
        return guardInvokable(name, std::forward<Body>(body), Result{});
    }
}

}  // namespace orvane
