#pragma once

// A coroutine whose frame the test destroys when it likes, also while it waits: for listeners of
// a stream that must stop wherever the stream is.

#include <coroutine>
#include <exception>

namespace orvane::test {

struct Droppable {
    struct promise_type {
        Droppable get_return_object() {
            return {std::coroutine_handle<promise_type>::from_promise(*this)};
        }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { std::terminate(); }
    };
    std::coroutine_handle<promise_type> handle;
};

}  // namespace orvane::test
