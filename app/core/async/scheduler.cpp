/*
 * Turns Qt timers and queued calls into callbacks whose exceptions are reported instead of
 * reaching the event loop. A TimerHandle owns the timer's state while the timeout handler holds
 * only a weak reference, so dropping the handle ends the timer. Coroutine delays build on
 * singleShot.
 */
#include "app/core/async/scheduler.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <coroutine>
#include <exception>

#include "app/core/async/spawn.h"

namespace orvane {

void runGuarded(const char* what, const std::function<void()>& fn) noexcept {
    try {
        fn();
    } catch (const std::exception& error) {
        reportEscapedError(what, error.what());
    } catch (...) {
        reportEscapedError(what, "unknown error");
    }
}

namespace {

struct DelayAwaiter {
    Scheduler& scheduler;
    std::chrono::milliseconds duration;
    TimerHandle* timer;  // lives in the awaiting coroutine's frame

    // A zero or negative duration does not suspend at all: the coroutine goes on without a turn of
    // the loop.
    bool await_ready() const noexcept { return duration.count() <= 0; }
    // Destroying the waiting coroutine also destroys its TimerHandle, which stops the timer, so
    // this raw handle is not resumed after its frame is gone.
    void await_suspend(std::coroutine_handle<> handle) {
        *timer = scheduler.singleShot(duration, [handle] { handle.resume(); });
    }
    void await_resume() noexcept {}
};

struct QtTimerState final : detail::TimerState {
    std::unique_ptr<QTimer> timer = std::make_unique<QTimer>();
    // Runs twice on a cancel, once directly and once from the destructor; the released pointer
    // makes the second call harmless.
    void stop() override {
        active = false;
        if (timer) {
            timer->stop();
            // The timer may be stopping itself from inside its own timeout.
            timer.release()->deleteLater();
        }
    }
    ~QtTimerState() override { stop(); }
};

TimerHandle startQtTimer(std::chrono::milliseconds interval, bool single,
                         std::function<void()> fn) {
    auto state = std::make_shared<QtTimerState>();
    state->timer->setSingleShot(single);
    state->timer->setTimerType(Qt::PreciseTimer);
    // A shared pointer here would form a cycle through the timer's own connection and keep the
    // state alive. Locking it in the handler lets fn cancel its own handle while it runs.
    std::weak_ptr<QtTimerState> weak = state;
    QObject::connect(state->timer.get(), &QTimer::timeout, [weak, single, fn = std::move(fn)] {
        if (auto alive = weak.lock()) {
            // Cleared before fn runs, so isActive() is already false inside a single-shot
            // callback.
            if (single) {
                alive->active = false;
            }
            runGuarded("timer", fn);
        }
    });
    state->timer->start(interval);
    return TimerHandle(state);
}

}  // namespace

QCoro::Task<> Scheduler::delay(std::chrono::milliseconds duration) {
    TimerHandle timer;
    co_await DelayAwaiter{*this, duration, &timer};
}

TimePoint QtScheduler::now() const {
    return std::chrono::time_point_cast<std::chrono::microseconds>(Clock::now());
}

TimerHandle QtScheduler::singleShot(std::chrono::milliseconds delay, std::function<void()> fn) {
    return startQtTimer(delay, true, std::move(fn));
}

TimerHandle QtScheduler::periodic(std::chrono::milliseconds interval, std::function<void()> fn) {
    return startQtTimer(interval, false, std::move(fn));
}

void postToEventLoop(std::function<void()> fn) {
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) {
        return;
    }
    QMetaObject::invokeMethod(
        application, [fn = std::move(fn)] { runGuarded("event-loop call", fn); },
        Qt::QueuedConnection);
}

void postToThisThreadsLoop(std::function<void()> fn) {
    const QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr || QThread::currentThread() == application->thread()) {
        postToEventLoop(std::move(fn));
        return;
    }
    // Runs only if the calling thread has an event loop that gets to process the timer.
    QTimer::singleShot(0, [fn = std::move(fn)] { runGuarded("event-loop call", fn); });
}

}  // namespace orvane
