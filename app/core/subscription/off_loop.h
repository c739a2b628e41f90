#pragma once

// Long pure work on a large subscription body (decoding, parsing, matching ids) runs on the
// thread pool, so the window keeps painting; its result or its error comes back to the awaiting
// coroutine on the event loop. The work must touch nothing but what it was given.

#include <QCoreApplication>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/crypto.h>

#include <coroutine>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

namespace orvane {

template <typename Work>
QCoro::Task<std::invoke_result_t<Work&>> runOffLoop(Work work) {
    using Result = std::invoke_result_t<Work&>;
    struct Outcome {
        std::optional<Result> value;
        std::exception_ptr error;
    };
    // Shared, so the result is handed over without a copy and outlives whichever side ends first.
    auto outcome = std::make_shared<Outcome>();
    QFuture<void> done = QtConcurrent::run([work = std::move(work), outcome]() mutable {
        try {
            outcome->value.emplace(work());
        } catch (...) {
            outcome->error = std::current_exception();
        }
        // Pool threads outlive the work; OpenSSL's per-thread state (the random generator that
        // identifiers and IVs come from) would stay with them until the program ends.
        OPENSSL_thread_stop();
    });
    co_await done;
    if (outcome->error) {
        std::rethrow_exception(outcome->error);
    }
    co_return std::move(*outcome->value);
}

// Lets the event loop serve what is waiting (painting, timers) before the awaiting coroutine goes
// on: for work that must stay on the loop but comes in several long steps. Without an
// application object it goes on at once.
struct YieldToLoop {
    bool await_ready() const noexcept { return QCoreApplication::instance() == nullptr; }
    void await_suspend(std::coroutine_handle<> next) const {
        // A queued call could run before timers that are already due; a timer runs after them.
        QTimer::singleShot(1, Qt::PreciseTimer, QCoreApplication::instance(),
                           [next] { next.resume(); });
    }
    void await_resume() const noexcept {}
};

inline YieldToLoop yieldToLoop() {
    return {};
}

}  // namespace orvane
