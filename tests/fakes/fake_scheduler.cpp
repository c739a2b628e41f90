/*
 * Timers wait in a map ordered by due time and start order, and advance() takes them from the
 * front. Each entry is shared by the queue and its handle, so stopping one only marks it inactive,
 * and advance() discards it when its turn comes.
 */
#include "tests/fakes/fake_scheduler.h"

namespace orvane::test {

struct FakeScheduler::Entry final : detail::TimerState {
    std::chrono::milliseconds interval{0};  // zero: single shot
    std::uint64_t sequence = 0;             // start order, the tie-break for equal due times
    std::function<void()> fn;
    void stop() override {
        active = false;
        fn = nullptr;
    }
};

TimerHandle FakeScheduler::singleShot(std::chrono::milliseconds delay, std::function<void()> fn) {
    return add(delay, std::chrono::milliseconds(0), std::move(fn));
}

TimerHandle FakeScheduler::periodic(std::chrono::milliseconds interval, std::function<void()> fn) {
    return add(interval, interval, std::move(fn));
}

TimerHandle FakeScheduler::add(std::chrono::milliseconds delay, std::chrono::milliseconds interval,
                               std::function<void()> fn) {
    auto entry = std::make_shared<Entry>();
    entry->interval = interval;
    entry->fn = std::move(fn);
    entry->sequence = nextSequence_++;
    // A negative delay counts as zero, so such a timer is due at now_ and fires even on
    // advance(0).
    queue_.emplace(
        std::make_pair(now_ + std::max(delay, std::chrono::milliseconds(0)), entry->sequence),
        entry);
    return TimerHandle(entry);
}

void FakeScheduler::advance(std::chrono::microseconds by) {
    const TimePoint end = now_ + by;
    while (!queue_.empty()) {
        auto first = queue_.begin();
        if (first->first.first > end) {
            break;
        }
        const TimePoint due = first->first.first;
        std::shared_ptr<Entry> entry = first->second;
        queue_.erase(first);
        if (!entry->active) {
            continue;
        }
        // Time never steps back here, even when setNow() has already jumped past the due time.
        now_ = std::max(now_, due);
        auto fn = entry->fn;  // the callback may cancel its own timer
        // Queued again before the callback runs, counting from the due time: a 1000 ms timer
        // advanced by 3500 ms fires at 1000, 2000 and 3000, and is next due at 4000.
        if (entry->interval.count() > 0) {
            queue_.emplace(std::make_pair(due + entry->interval, entry->sequence), entry);
        } else {
            entry->active = false;
        }
        runGuarded("timer", fn);
    }
    now_ = std::max(now_, end);
}

std::size_t FakeScheduler::activeTimers() const {
    std::size_t count = 0;
    for (const auto& [key, entry] : queue_) {
        count += entry->active ? 1 : 0;
    }
    return count;
}

}  // namespace orvane::test
