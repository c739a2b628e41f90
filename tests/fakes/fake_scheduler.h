#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "app/core/async/scheduler.h"

namespace orvane::test {

// Virtual time: nothing fires until advance(), which runs every due timer in the order of its due
// time (timers due at the same moment in the order they were started) and moves now() along.
class FakeScheduler final : public Scheduler {
  public:
    explicit FakeScheduler(TimePoint start = defaultStart()) : now_(start) {}

    [[nodiscard]] TimePoint now() const override { return now_; }
    [[nodiscard]] TimerHandle singleShot(std::chrono::milliseconds delay,
                                         std::function<void()> fn) override;
    [[nodiscard]] TimerHandle periodic(std::chrono::milliseconds interval,
                                       std::function<void()> fn) override;

    // Moves time forward by `by`, firing what falls due on the way (including timers that those
    // callbacks start, when they fall due within the same span).
    void advance(std::chrono::microseconds by);
    void setNow(TimePoint now) { now_ = now; }
    [[nodiscard]] std::size_t activeTimers() const;

    // 2026-01-01T00:00:00Z
    static TimePoint defaultStart() { return TimePoint(std::chrono::seconds(1767225600)); }

  private:
    struct Entry;
    TimerHandle add(std::chrono::milliseconds delay, std::chrono::milliseconds interval,
                    std::function<void()> fn);

    TimePoint now_;
    std::uint64_t nextSequence_ = 0;
    // Keyed by (due time, start order).
    std::map<std::pair<TimePoint, std::uint64_t>, std::shared_ptr<Entry>> queue_;
};

}  // namespace orvane::test
