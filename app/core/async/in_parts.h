#pragma once

// Large pure work split into parts that run side by side on the thread pool while the calling
// thread works the first part and then waits for the rest. For work on tens of thousands of items
// that must be done before the caller goes on (reading a store, listing its records); work the
// caller need not wait for goes off the loop whole (off_loop.h).

#include <QFuture>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/crypto.h>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <vector>

namespace orvane {

// How many parts `count` items are worked in: one per `perPart` items, at most one per core.
inline std::size_t partsFor(std::size_t count, std::size_t perPart) {
    const auto cores = static_cast<std::size_t>(std::max(1, QThread::idealThreadCount()));
    return std::clamp<std::size_t>(count / perPart, 1, cores);
}

// The items of part `index` of `parts` over `count` items: [first, second).
inline std::pair<std::size_t, std::size_t> partRange(std::size_t count, std::size_t parts,
                                                     std::size_t index) {
    return {count * index / parts, count * (index + 1) / parts};
}

// Runs work(0) … work(parts - 1) side by side, part 0 on this thread, and rethrows the error of
// the first part that failed (in part order), as it was thrown: a pool thread would hand it on
// wrapped. A part whose pool thread has not started when it is waited for runs on this thread.
template <typename Work>
void runInParts(std::size_t parts, Work&& work) {
    std::vector<std::exception_ptr> failures(parts);
    auto runPart = [&](std::size_t index) {
        try {
            work(index);
        } catch (...) {
            failures[index] = std::current_exception();
        }
    };
    std::vector<QFuture<void>> others;
    others.reserve(parts);
    for (std::size_t index = 1; index < parts; ++index) {
        others.push_back(QtConcurrent::run([&runPart, index] {
            runPart(index);
            // The pool thread lives on; OpenSSL's per-thread state for it need not.
            OPENSSL_thread_stop();
        }));
    }
    runPart(0);
    for (QFuture<void>& other : others) {
        other.waitForFinished();
    }
    for (const std::exception_ptr& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
}

}  // namespace orvane
