#pragma once

// Calls on a ProtectedStore for tests: each gives what the operation gave instead of throwing.

#include <qcoro/qcorotask.h>

#include <QString>

#include <optional>
#include <string>
#include <type_traits>

#include "app/core/platform/protected_store.h"
#include "app/core/utils/errors.h"

namespace orvane::test {

// What an operation gave: its value, or the code and text of the error it threw. waitFor would
// hang on a task that throws, so the error is caught inside the coroutine.
struct Outcome {
    std::optional<QString> value;
    bool failed = false;
    std::string code;
    std::string message;
};

template <typename T>
QCoro::Task<Outcome> capture(QCoro::Task<T> task) {
    Outcome outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
        } else {
            outcome.value = co_await task;
        }
    } catch (const PlatformError& error) {
        outcome.failed = true;
        outcome.code = error.code();
        outcome.message = error.what();
    } catch (const std::exception& error) {
        outcome.failed = true;
        outcome.code = "<not a PlatformError>";
        outcome.message = error.what();
    }
    co_return outcome;
}

inline Outcome readKey(ProtectedStore& store, const QString& key) {
    return QCoro::waitFor(capture(store.read(key)));
}
inline Outcome writeKey(ProtectedStore& store, const QString& key, const QString& value) {
    return QCoro::waitFor(capture(store.write(key, value)));
}
inline Outcome removeKey(ProtectedStore& store, const QString& key) {
    return QCoro::waitFor(capture(store.remove(key)));
}

}  // namespace orvane::test
