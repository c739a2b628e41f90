#pragma once

// Asynchronous derived values. An AsyncValue<T> works its value out with a coroutine and holds an
// AsyncState<T>: loading, failed or holding data. While it is worked out again (after
// invalidate(), or when a value it watches changes) the last data stays readable.
//
// Every computation carries the generation it was started for; invalidate() starts a new one, so
// a computation that finishes after a newer one was started changes nothing (it is stale).
//
// The computation is a plain function that returns a task, not a coroutine lambda: a capturing
// lambda must not be a coroutine (its captures die with the lambda object). Write it as
//     [repository] { return loadAll(repository); }
// with loadAll a coroutine that takes its arguments by value.

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <concepts>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/core/async/first_event.h"
#include "app/core/async/spawn.h"
#include "app/core/utils/errors.h"
#include "app/presentation/state/state_holder.h"

namespace orvane {

enum class AsyncStatus { loading, error, data };

// The text of a failure as a screen shows it (what(), which the application's errors keep
// user-facing).
QString asyncErrorText(const std::exception_ptr& error);

template <std::equality_comparable T>
class AsyncState {
  public:
    // Loading, with no data yet.
    AsyncState() = default;

    static AsyncState withData(T data) {
        AsyncState state;
        state.status_ = AsyncStatus::data;
        state.data_ = std::make_shared<const T>(std::move(data));
        return state;
    }

    // Loading again; the data so far stays readable.
    [[nodiscard]] AsyncState reloading() const {
        AsyncState state = *this;
        state.status_ = AsyncStatus::loading;
        state.error_ = nullptr;
        return state;
    }

    // Failed; the data so far stays readable.
    [[nodiscard]] AsyncState failed(std::exception_ptr error) const {
        AsyncState state = *this;
        state.status_ = AsyncStatus::error;
        state.error_ = std::move(error);
        return state;
    }

    [[nodiscard]] AsyncStatus status() const { return status_; }
    [[nodiscard]] bool isLoading() const { return status_ == AsyncStatus::loading; }
    [[nodiscard]] bool hasError() const { return status_ == AsyncStatus::error; }
    // The newest data, also while loading again or after a failure; null when there never was any.
    [[nodiscard]] const T* data() const { return data_.get(); }
    [[nodiscard]] const std::exception_ptr& error() const { return error_; }
    [[nodiscard]] QString errorText() const { return asyncErrorText(error_); }

    friend bool operator==(const AsyncState& a, const AsyncState& b) {
        if (a.status_ != b.status_ || a.error_ != b.error_ ||
            static_cast<bool>(a.data_) != static_cast<bool>(b.data_)) {
            return false;
        }
        return a.data_ == b.data_ || !a.data_ || *a.data_ == *b.data_;
    }

  private:
    AsyncStatus status_ = AsyncStatus::loading;
    // Shared: reloading and failing copy the state, never the data.
    std::shared_ptr<const T> data_;
    std::exception_ptr error_;
};

// What QML binds to on every asynchronous holder; a holder adds the properties of its data.
class AsyncHolderBase : public HolderBase {
    Q_OBJECT
    Q_PROPERTY(bool loading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  public:
    using HolderBase::HolderBase;

    [[nodiscard]] virtual bool isLoading() const = 0;
    [[nodiscard]] virtual bool hasError() const = 0;
    [[nodiscard]] virtual QString errorText() const = 0;

    // Drops the value and works it out again; watchers see loading (with the last data), then the
    // new outcome. A computation still running is left to finish and ignored.
    Q_INVOKABLE virtual void invalidate() = 0;
};

template <std::equality_comparable T>
class AsyncValue : public AsyncHolderBase {
  public:
    using State = AsyncState<T>;
    using Compute = std::function<QCoro::Task<T>()>;
    using Listener = typename StateHolder<State>::Listener;

    // Starts the first computation at once, inside this constructor: `compute` may use what it
    // captured, never members of a class derived from this one (they do not exist yet).
    explicit AsyncValue(Compute compute, QObject* parent = nullptr)
        : AsyncHolderBase(parent), compute_(std::move(compute)) {
        connect(&state_, &HolderBase::changed, this, &HolderBase::changed);
        start();
    }
    ~AsyncValue() override {
        // Whoever waits in get() learns that no value will come.
        for (const auto& weak : waiters_) {
            if (const auto waiter = weak.lock()) {
                waiter->set(false);
            }
        }
    }

    [[nodiscard]] const State& value() const { return state_.value(); }
    [[nodiscard]] ListenerHandle listen(Listener listener,
                                        ListenMode mode = ListenMode::changesOnly) {
        return state_.listen(std::move(listener), mode);
    }

    [[nodiscard]] bool isLoading() const override { return value().isLoading(); }
    [[nodiscard]] bool hasError() const override { return value().hasError(); }
    [[nodiscard]] QString errorText() const override { return value().errorText(); }

    void invalidate() override { start(); }

    // Works the value out again whenever `source` changes. The subscription lives as long as this
    // holder; `source` must outlive it (holders built by one container do, as a dependency is
    // made before the holder that watches it and destroyed after it).
    template <typename Holder>
    void watch(Holder& source) {
        watching_.push_back(source.listen([this](const auto*, const auto&) { invalidate(); }));
    }

    // The data once the current computation has settled; throws its error when it failed, and
    // StateError when the holder goes away first. A computation restarted meanwhile is waited for
    // in turn.
    QCoro::Task<T> get() { return settled(QPointer<AsyncValue>(this)); }

    // The generation of the newest computation: how many have been started.
    [[nodiscard]] std::uint64_t generation() const { return generation_; }

  private:
    // A holder of AsyncState that lets this class set it.
    class StateSlot final : public StateHolder<State> {
      public:
        StateSlot() : StateHolder<State>(State()) {}
        void set(State state) { this->setValue(std::move(state)); }
    };

    void start() {
        const std::uint64_t generation = ++generation_;
        state_.set(value().reloading());
        spawn(run(QPointer<AsyncValue>(this), generation, compute_), "async value");
    }

    // Static, holding only a guarded pointer: the holder may be gone when the computation ends.
    static QCoro::Task<> run(QPointer<AsyncValue> self, std::uint64_t generation, Compute compute) {
        std::optional<T> result;
        std::exception_ptr error;
        try {
            result.emplace(co_await compute());
        } catch (...) {
            error = std::current_exception();
        }
        if (!self || self->generation_ != generation) {
            co_return;  // stale
        }
        const State current = self->value();
        self->state_.set(result ? State::withData(std::move(*result)) : current.failed(error));
        if (self) {  // a listener may have destroyed it
            self->wakeWaiters();
        }
    }

    void wakeWaiters() {
        for (const auto& weak : std::exchange(waiters_, {})) {
            if (const auto waiter = weak.lock()) {
                waiter->set(true);
            }
        }
    }

    static QCoro::Task<T> settled(QPointer<AsyncValue> self) {
        for (;;) {
            if (!self) {
                throw StateError("The value is no longer available.");
            }
            const State& state = self->value();
            if (!state.isLoading()) {
                if (state.hasError()) {
                    std::rethrow_exception(state.error());
                }
                co_return *state.data();
            }
            const auto waiter = std::make_shared<FirstEvent<bool>>();
            self->waiters_.push_back(waiter);
            co_await *waiter;
        }
    }

    Compute compute_;
    std::uint64_t generation_ = 0;
    StateSlot state_;
    std::vector<std::weak_ptr<FirstEvent<bool>>> waiters_;
    std::vector<ListenerHandle> watching_;
};

}  // namespace orvane
