#pragma once

// The first of several things to happen: a reply, an error, a time-out. Signal handlers call
// set(); the first value wins and later ones are ignored. The waiting coroutine resumes on a later
// turn of the event loop of the thread that set it, never inside the signal that decided, so it
// may destroy the objects that emitted it. Destroying the FirstEvent before the resumption runs
// cancels the resumption.

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

#include "app/core/async/scheduler.h"

namespace orvane {

template <typename T>
class FirstEvent {
  public:
    FirstEvent() = default;
    FirstEvent(const FirstEvent&) = delete;
    FirstEvent& operator=(const FirstEvent&) = delete;
    ~FirstEvent() { state_->waiter = nullptr; }

    void set(T value) {
        if (state_->value) {
            return;
        }
        state_->value = std::move(value);
        if (state_->waiter) {
            resumeLater();
        }
    }

    [[nodiscard]] bool isSet() const { return state_->value.has_value(); }

    auto operator co_await() noexcept {
        struct Awaiter {
            FirstEvent* self;
            bool await_ready() const noexcept { return self->state_->value.has_value(); }
            void await_suspend(std::coroutine_handle<> handle) noexcept {
                self->state_->waiter = handle;
            }
            T await_resume() { return *self->state_->value; }
        };
        return Awaiter{this};
    }

  private:
    struct State {
        std::optional<T> value;
        std::coroutine_handle<> waiter;
    };

    void resumeLater() {
        postToThisThreadsLoop([state = state_] {
            if (const auto waiter = std::exchange(state->waiter, nullptr)) {
                waiter.resume();
            }
        });
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace orvane
