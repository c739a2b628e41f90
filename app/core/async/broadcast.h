#pragma once

// A stream of values with any number of listeners, for one event loop.
//
// Every value published reaches each listener subscribed at that moment, in order, through the
// listener's own queue. A waiting listener is resumed on a later turn of the event loop, never
// inside publish(): the publisher's code runs to its end before any listener's code runs.
//
// A listener awaits values in a coroutine:
//
//     Broadcast<int>::Subscription subscription = numbers.subscribe();
//     for (;;) {
//         auto next = subscription.next();          // a named awaiter (see below)
//         std::optional<int> value = co_await next;
//         if (!value) break;                        // the broadcast was closed
//         ...
//     }
//
// Dropping the subscription (or destroying the coroutine frame that holds it, even while it
// waits) detaches the listener: nothing is queued for it any more, and a resumption already on
// its way to the event loop is discarded rather than resuming a coroutine that is gone. Closing
// or destroying the broadcast ends every subscription: each listener gets its queued values, then
// an empty optional.
//
// The awaiter holds only a pointer to its subscription, so it has no destructor; the subscription
// must outlive the co_await (it does when it is a local of the awaiting coroutine).

#include <coroutine>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/core/async/scheduler.h"

namespace orvane {

namespace detail {

template <typename T>
struct BroadcastQueue : std::enable_shared_from_this<BroadcastQueue<T>> {
    std::deque<T> values;
    bool closed = false;
    std::coroutine_handle<> waiter;
    bool resumePosted = false;

    // Hands a value or the end to a waiting listener on a later turn of the loop.
    void wake() {
        if (!waiter || resumePosted || (values.empty() && !closed)) {
            return;
        }
        resumePosted = true;
        std::weak_ptr<BroadcastQueue> weak = this->weak_from_this();
        postToEventLoop([weak] {
            const std::shared_ptr<BroadcastQueue> queue = weak.lock();
            if (!queue) {
                return;  // the listener went away meanwhile
            }
            queue->resumePosted = false;
            const std::coroutine_handle<> handle = std::exchange(queue->waiter, {});
            if (handle) {
                handle.resume();
            }
        });
    }
};

}  // namespace detail

template <typename T>
class Broadcast {
    using Queue = detail::BroadcastQueue<T>;

  public:
    class Subscription;

    // Awaiting it gives the next value, or an empty optional once the broadcast is closed and
    // the queue drained.
    class NextAwaiter {
      public:
        explicit NextAwaiter(Subscription* subscription) : subscription_(subscription) {}
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) {
            Queue& queue = *subscription_->queue_;
            queue.waiter = handle;
            queue.wake();
        }
        std::optional<T> await_resume() {
            Queue& queue = *subscription_->queue_;
            if (queue.values.empty()) {
                return std::nullopt;
            }
// g++ 12 warns that the moved-from element's optional members "may be used uninitialized"; they
// are not (a known false positive of that version).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
            std::optional<T> value(std::move(queue.values.front()));
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
            queue.values.pop_front();
            return value;
        }

      private:
        Subscription* subscription_;
    };

    class Subscription {
      public:
        Subscription(Subscription&&) noexcept = default;
        Subscription& operator=(Subscription&&) noexcept = default;
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        ~Subscription() = default;

        // Always resumes on a later turn of the event loop, also when a value is already queued.
        [[nodiscard]] NextAwaiter next() { return NextAwaiter(this); }

      private:
        friend class Broadcast;
        friend class NextAwaiter;
        explicit Subscription(std::shared_ptr<Queue> queue) : queue_(std::move(queue)) {}
        std::shared_ptr<Queue> queue_;
    };

    Broadcast() = default;
    Broadcast(const Broadcast&) = delete;
    Broadcast& operator=(const Broadcast&) = delete;
    ~Broadcast() {
        close();
    }

    // A new listener. With `first`, that value comes before any later publication (the current
    // state for a listener that joins late).
    [[nodiscard]] Subscription subscribe(std::optional<T> first = std::nullopt) {
        auto queue = std::make_shared<Queue>();
        if (first) {
            queue->values.push_back(std::move(*first));
        }
        queue->closed = closed_;
        if (!closed_) {
            listeners_.push_back(queue);
        }
        return Subscription(std::move(queue));
    }

    void publish(const T& value) {
        std::erase_if(listeners_, [](const std::weak_ptr<Queue>& weak) { return weak.expired(); });
        for (const std::weak_ptr<Queue>& weak : listeners_) {
            if (const std::shared_ptr<Queue> queue = weak.lock()) {
                queue->values.push_back(value);
                queue->wake();
            }
        }
    }

    // Ends every subscription; later subscriptions end at once.
    void close() {
        closed_ = true;
        for (const std::weak_ptr<Queue>& weak : std::exchange(listeners_, {})) {
            if (const std::shared_ptr<Queue> queue = weak.lock()) {
                queue->closed = true;
                queue->wake();
            }
        }
    }

    // Listeners attached now.
    [[nodiscard]] std::size_t listenerCount() const {
        std::size_t count = 0;
        for (const std::weak_ptr<Queue>& weak : listeners_) {
            count += weak.expired() ? 0 : 1;
        }
        return count;
    }

  private:
    std::vector<std::weak_ptr<Queue>> listeners_;
    bool closed_ = false;
};

}  // namespace orvane
