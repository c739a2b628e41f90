#pragma once

// State holders: one immutable value each, replaced as a whole and announced on change.
//
// A screen watches a holder (its QML properties notify with changed()), reads it (value()),
// listens to it (a callback with the previous and the next value on every change) or, for an
// asynchronous value, invalidates it (async_value.h). A holder is a QObject so that QML can bind to
// it; its value type only needs equality, which decides whether a new value is a change at all.
//
// Announcements keep their order: a listener that sets the value again (or sets another holder
// that feeds this one) does so at once, and value() gives the newest value, but every listener
// still hears the changes one after the other, each as (previous, next), in the order they were
// made. A listener attached while a change is being announced hears the next change, not that one;
// one detached meanwhile hears nothing more.

#include <QObject>
#include <QString>

#include <concepts>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/core/async/spawn.h"

namespace orvane {

// The QObject side of every holder. Holders live on the event loop's thread.
class HolderBase : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

  signals:
    // After every change of the value, once the listeners have heard it.
    void changed();
};

// Keeps one listener attached while it lives. Move-only; outliving the holder is harmless.
class ListenerHandle {
  public:
    ListenerHandle() = default;
    explicit ListenerHandle(std::function<void()> detach) : detach_(std::move(detach)) {}
    ListenerHandle(ListenerHandle&& other) noexcept : detach_(std::exchange(other.detach_, {})) {}
    ListenerHandle& operator=(ListenerHandle&& other) noexcept {
        if (this != &other) {
            cancel();
            detach_ = std::exchange(other.detach_, {});
        }
        return *this;
    }
    ListenerHandle(const ListenerHandle&) = delete;
    ListenerHandle& operator=(const ListenerHandle&) = delete;
    ~ListenerHandle() { cancel(); }

    // Detaches at once: a change being announced right now no longer reaches the listener.
    void cancel() {
        if (auto detach = std::exchange(detach_, {})) {
            detach();
        }
    }
    [[nodiscard]] bool isActive() const { return static_cast<bool>(detach_); }

  private:
    std::function<void()> detach_;
};

// Whether a new listener hears the current value at once, as (none, current).
enum class ListenMode { changesOnly, fireImmediately };

template <std::equality_comparable T>
class StateHolder : public HolderBase {
  public:
    using ValueType = T;
    // `previous` is null only for the immediate call of ListenMode::fireImmediately.
    using Listener = std::function<void(const T* previous, const T& next)>;

    [[nodiscard]] const T& value() const { return value_; }

    // An exception thrown by a listener is reported as an escaped error; the other listeners still
    // hear the change.
    [[nodiscard]] ListenerHandle listen(Listener listener,
                                        ListenMode mode = ListenMode::changesOnly) {
        auto entry = std::make_shared<Entry>(Entry{std::move(listener), true});
        listeners_->push_back(entry);
        std::weak_ptr<std::vector<std::shared_ptr<Entry>>> weakList = listeners_;
        std::weak_ptr<Entry> weakEntry = entry;
        ListenerHandle handle([weakList, weakEntry] {
            const auto entry = weakEntry.lock();
            if (entry) {
                entry->active = false;
            }
            if (const auto list = weakList.lock()) {
                std::erase(*list, entry);
            }
        });
        if (mode == ListenMode::fireImmediately) {
            call(*entry, nullptr, value_);
        }
        return handle;
    }

  protected:
    explicit StateHolder(T initial, QObject* parent = nullptr)
        : HolderBase(parent), value_(std::move(initial)) {}

    // Replaces the value; an equal value is no change and announces nothing.
    void setValue(T next) {
        if (next == value_) {
            return;
        }
        T previous = std::exchange(value_, std::move(next));
        pending_.push_back({std::move(previous), value_});
        if (announcing_) {
            return;
        }
        announcing_ = true;
        const std::weak_ptr<bool> alive = alive_;
        while (!pending_.empty()) {
            const Change change = std::move(pending_.front());
            pending_.pop_front();
            // A copy: listeners may attach or detach while this change is announced.
            const std::vector<std::shared_ptr<Entry>> listeners = *listeners_;
            for (const auto& entry : listeners) {
                if (entry->active) {
                    call(*entry, &change.previous, change.next);
                }
                if (alive.expired()) {
                    return;  // a listener destroyed the holder
                }
            }
            emit changed();
            if (alive.expired()) {
                return;
            }
        }
        announcing_ = false;
    }

  private:
    struct Entry {
        Listener fn;
        bool active;
    };
    struct Change {
        T previous;
        T next;
    };

    void call(const Entry& entry, const T* previous, const T& next) {
        // Taken first: the listener may destroy the holder before it throws.
        const char* holderName = metaObject()->className();
        try {
            entry.fn(previous, next);
        } catch (const std::exception& error) {
            reportListenerError(holderName, error.what());
        } catch (...) {
            reportListenerError(holderName, "unknown error");
        }
    }

    static void reportListenerError(const char* holderName, const char* error) {
        reportEscapedError(std::string("listener of ") + holderName, error);
    }

    T value_;
    std::shared_ptr<std::vector<std::shared_ptr<Entry>>> listeners_ =
        std::make_shared<std::vector<std::shared_ptr<Entry>>>();
    std::deque<Change> pending_;
    bool announcing_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace orvane
