/*
 * Checks timers, coroutine delays and the reporting of escaped exceptions, first in virtual time
 * that the tests move with advance(), then with real Qt timers. The coroutine waitTwice runs under
 * both schedulers, so the same delays are tested either way. The handler for escaped errors is set
 * through a free function and outlives a test unless removed, so each test that installs one puts
 * nullptr back.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/async/scheduler.h"
#include "app/core/async/spawn.h"
#include "tests/fakes/fake_scheduler.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using test::FakeScheduler;

TEST(FakeSchedulerTest, FiresDueTimersInOrderAndMovesTime) {
    FakeScheduler scheduler;
    const TimePoint start = scheduler.now();
    std::vector<std::string> fired;
    std::vector<long long> firedAt;
    // The name is captured by copy because the parameter is gone once record returns; the lists
    // and the clock are shared by reference.
    auto record = [&](std::string name) {
        return [&, name] {
            fired.push_back(name);
            firedAt.push_back((scheduler.now() - start).count());
        };
    };
    TimerHandle watchdog = scheduler.periodic(45s, record("watchdog"));
    TimerHandle late = scheduler.singleShot(100s, record("late"));
    TimerHandle sameTime = scheduler.singleShot(90s, record("same-time"));

    scheduler.advance(90s);
    EXPECT_EQ(fired, (std::vector<std::string>{"watchdog", "watchdog", "same-time"}));
    // During a callback the clock shows that timer's due time, not the end of the advance: the
    // first tick reads 45 s, counted in microseconds. At 90 s two timers are due, and the one
    // created first fires first.
    EXPECT_EQ(firedAt, (std::vector<long long>{45'000'000, 90'000'000, 90'000'000}));
    EXPECT_FALSE(sameTime.isActive());

    // The next advance ends at 135 s and would pass the 100 s timer, so a count of 4 shows that
    // only the watchdog's third tick was added.
    late.cancel();
    scheduler.advance(45s);
    EXPECT_EQ(fired.back(), "watchdog");
    EXPECT_EQ(fired.size(), 4u);
    EXPECT_EQ(scheduler.now() - start, 135s);
}

TEST(FakeSchedulerTest, DroppedHandleStopsTimerAndCallbackMayCancelItself) {
    FakeScheduler scheduler;
    int ticks = 0;
    {
        TimerHandle dropped = scheduler.periodic(1s, [&] { ++ticks; });
    }
    // Declared before it is assigned so that the callback can refer to the handle of its own
    // timer.
    TimerHandle self;
    self = scheduler.periodic(1s, [&] {
        ++ticks;
        self.cancel();
    });
    // Ten seconds would give ten ticks for each timer. The single tick comes from the second one,
    // which cancels itself; the first ended with its handle's scope.
    scheduler.advance(10s);
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(scheduler.activeTimers(), 0u);
}

TEST(FakeSchedulerTest, ThrowingCallbackIsReportedNotPropagated) {
    FakeScheduler scheduler;
    std::vector<std::string> reported;
    setEscapedErrorHandler([&](const std::string& what, const std::string& error) {
        reported.push_back(what + ": " + error);
    });
    TimerHandle timer = scheduler.singleShot(1ms, [] { throw std::runtime_error("boom"); });
    EXPECT_NO_THROW(scheduler.advance(1ms));
    // The handler refers to the local list, so it must be gone before the test returns.
    setEscapedErrorHandler(nullptr);
    EXPECT_EQ(reported, (std::vector<std::string>{"timer: boom"}));
}

// Records how far it got before and after each delay, 480 ms in total. Both parameters are
// references and must outlive the coroutine.
QCoro::Task<int> waitTwice(Scheduler& scheduler, std::vector<int>& steps) {
    steps.push_back(1);
    co_await scheduler.delay(400ms);
    steps.push_back(2);
    co_await scheduler.delay(80ms);
    steps.push_back(3);
    co_return 42;
}

QCoro::Task<> failAfter(Scheduler& scheduler) {
    co_await scheduler.delay(1s);
    throw std::runtime_error("late failure");
}

TEST(FakeSchedulerTest, DelayRunsInVirtualTimeAndSpawnReportsEscapedErrors) {
    FakeScheduler scheduler;
    std::vector<int> steps;
    std::vector<std::string> reported;
    setEscapedErrorHandler([&](const std::string& what, const std::string& error) {
        reported.push_back(what + ": " + error);
    });

    // A spawned coroutine runs at once up to its first delay, so step 1 is recorded before any
    // time passes.
    spawn(waitTwice(scheduler, steps), "wait");
    spawn(failAfter(scheduler), "connect");
    EXPECT_EQ(steps, (std::vector<int>{1}));
    scheduler.advance(399ms);
    EXPECT_EQ(steps, (std::vector<int>{1}));
    scheduler.advance(1ms);
    EXPECT_EQ(steps, (std::vector<int>{1, 2}));
    scheduler.advance(80ms);
    EXPECT_EQ(steps, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(reported.empty());
    // The clock stands at 480 ms here, so this advance passes the failure due at 1 s.
    scheduler.advance(1s);
    setEscapedErrorHandler(nullptr);
    EXPECT_EQ(reported, (std::vector<std::string>{"connect: late failure"}));
}

TEST(QtSchedulerTest, RealTimersFireOnTheEventLoop) {
    QtScheduler scheduler;
    const TimePoint before = scheduler.now();
    int single = 0;
    int periodic = 0;
    TimerHandle a = scheduler.singleShot(5ms, [&] { ++single; });
    TimerHandle b = scheduler.periodic(2ms, [&] { ++periodic; });
    std::vector<int> steps;
    // Waiting for the coroutine runs the event loop, which also lets the two timers fire. Real
    // ticks can come late, so the periodic count and the elapsed time have only lower bounds.
    const int result = QCoro::waitFor(waitTwice(scheduler, steps));
    EXPECT_EQ(result, 42);
    EXPECT_EQ(single, 1);
    EXPECT_GE(periodic, 2);
    EXPECT_GE(scheduler.now() - before, 480ms);
    b.cancel();
    const int after = periodic;
    // Keeps the loop turning for 20 ms, long enough for several 2 ms ticks if the cancel had not
    // worked.
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < 20) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    EXPECT_EQ(periodic, after);
}

}  // namespace
}  // namespace orvane
