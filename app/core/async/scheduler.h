#pragma once

// Time and timers for the application logic. Everything that waits goes through a Scheduler so
// that tests can run a 45 s watchdog or a 30 min refresh in virtual time (FakeScheduler).

#include <chrono>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "app/core/utils/time_point.h"

namespace orvane {

namespace detail {
struct TimerState {
    bool active = true;
    virtual ~TimerState() = default;
    virtual void stop() { active = false; }
};
}  // namespace detail

// Owns one timer: destroying or cancelling it stops the timer.
class TimerHandle {
  public:
    TimerHandle() = default;
    explicit TimerHandle(std::shared_ptr<detail::TimerState> state) : state_(std::move(state)) {}
    TimerHandle(TimerHandle&&) noexcept = default;
    TimerHandle& operator=(TimerHandle&& other) noexcept {
        if (this != &other) {
            cancel();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    TimerHandle(const TimerHandle&) = delete;
    TimerHandle& operator=(const TimerHandle&) = delete;
    ~TimerHandle() { cancel(); }

    void cancel() {
        if (state_) {
            state_->stop();
            state_.reset();
        }
    }
    [[nodiscard]] bool isActive() const { return state_ && state_->active; }

  private:
    std::shared_ptr<detail::TimerState> state_;
};

class Scheduler {
  public:
    virtual ~Scheduler() = default;

    [[nodiscard]] virtual TimePoint now() const = 0;

    // Runs fn once after delay. An exception from fn is reported, never passed to the loop.
    [[nodiscard]] virtual TimerHandle singleShot(std::chrono::milliseconds delay,
                                                 std::function<void()> fn) = 0;

    // Runs fn every interval, first after one interval.
    [[nodiscard]] virtual TimerHandle periodic(std::chrono::milliseconds interval,
                                               std::function<void()> fn) = 0;

    // Completes after delay.
    QCoro::Task<> delay(std::chrono::milliseconds delay);
};

// The real scheduler: the system clock and QTimer on the calling thread's event loop.
class QtScheduler final : public Scheduler {
  public:
    [[nodiscard]] TimePoint now() const override;
    [[nodiscard]] TimerHandle singleShot(std::chrono::milliseconds delay,
                                         std::function<void()> fn) override;
    [[nodiscard]] TimerHandle periodic(std::chrono::milliseconds interval,
                                       std::function<void()> fn) override;
};

// Runs a timer callback behind the boundary that keeps exceptions out of the event loop.
void runGuarded(const char* what, const std::function<void()>& fn) noexcept;

// Runs fn on a later turn of the application's event loop, behind the same boundary (never when
// there is no application object: then nothing could run it).
void postToEventLoop(std::function<void()> fn);

// The same on the loop of the calling thread: the application's on its own thread, the thread's
// own loop elsewhere (a network client's thread, say).
void postToThisThreadsLoop(std::function<void()> fn);

}  // namespace orvane
