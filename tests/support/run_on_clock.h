#pragma once

// Runs a coroutine that waits on a FakeScheduler to its end: the event loop's queued calls and
// the virtual clock are moved along in turns until the task is done. An exception the task
// throws is thrown again here.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

#include "tests/fakes/fake_scheduler.h"

namespace orvane::test {

template <typename T>
struct ClockedOutcome {
    bool done = false;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
};

// Starts `task` at once (coroutines run until their first wait when called); its outcome lands
// in the returned object.
template <typename T>
std::shared_ptr<ClockedOutcome<T>> startTask(QCoro::Task<T> task) {
    auto outcome = std::make_shared<ClockedOutcome<T>>();
    [](QCoro::Task<T> inner, std::shared_ptr<ClockedOutcome<T>> out) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await inner;
                out->value = true;
            } else {
                out->value.emplace(co_await inner);
            }
        } catch (...) {
            out->error = std::current_exception();
        }
        out->done = true;
    }(std::move(task), outcome);
    return outcome;
}

// One step: the loop's queued calls, then `step` of virtual time.
inline void turnClock(FakeScheduler& clock,
                      std::chrono::milliseconds step = std::chrono::milliseconds(1)) {
    QCoreApplication::processEvents();
    clock.advance(step);
    QCoreApplication::processEvents();
}

// Turns the clock until every outcome is done (a test that never ends fails instead).
template <typename... Outcomes>
void turnUntilDone(FakeScheduler& clock, const Outcomes&... outcomes) {
    for (int step = 0; step < 100'000; ++step) {
        if ((outcomes->done && ...)) {
            return;
        }
        turnClock(clock);
    }
    ADD_FAILURE() << "a task did not finish in 100 s of virtual time";
}

template <typename T>
T takeResult(const std::shared_ptr<ClockedOutcome<T>>& outcome) {
    if (outcome->error) {
        std::rethrow_exception(outcome->error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*outcome->value);
    }
}

template <typename T>
T runOnClock(FakeScheduler& clock, QCoro::Task<T> task) {
    auto outcome = startTask(std::move(task));
    turnUntilDone(clock, outcome);
    if (!outcome->done) {
        throw std::runtime_error("task did not finish");
    }
    return takeResult(outcome);
}

}  // namespace orvane::test
