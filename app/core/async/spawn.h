#pragma once

// Fire-and-forget for coroutines. A task started with spawn() runs on its own; an exception that
// escapes it is reported (crash log and application log) instead of vanishing or reaching the
// event loop. Nothing else in the application detaches a task.

#include <exception>
#include <functional>
#include <string>

#include <qcoro/qcorotask.h>

namespace orvane {

// Where escaped errors go: `what` names the place that caught the error, `error` is its text. The
// default writes to the application log under the tag "Crash"; start-up installs the crash
// reporter (crash_reporter.h), which also appends to crash.log.
using EscapedErrorHandler = std::function<void(const std::string& what, const std::string& error)>;
void setEscapedErrorHandler(EscapedErrorHandler handler);
void reportEscapedError(const std::string& what, const std::string& error) noexcept;

namespace detail {
struct Detached {
    struct promise_type {
        Detached get_return_object() noexcept { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { std::terminate(); }
    };
};

template <typename T>
Detached runDetached(QCoro::Task<T> task, std::string what) {
    std::string failure;
    try {
        co_await task;
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "unknown error";
    }
    if (!failure.empty()) {
        reportEscapedError(what, failure);
    }
}
}  // namespace detail

template <typename T>
void spawn(QCoro::Task<T> task, std::string what = "task") {
    detail::runDetached(std::move(task), std::move(what));
}

}  // namespace orvane
