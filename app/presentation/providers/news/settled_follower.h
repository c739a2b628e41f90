#pragma once

// How the news values follow the asynchronous values they are made from. An AsyncValue passes
// through loading each time it is worked out again; a value made from it should be worked out
// again only when the outcome differs, or every reload upstream would cost a request downstream.

#include <functional>
#include <optional>
#include <utility>

#include "app/presentation/state/async_value.h"

namespace orvane {

// The same state with its data mapped: loading, failed or holding data as `source` is.
template <typename T, typename S, typename Map>
AsyncState<T> mapAsyncState(const AsyncState<S>& source, Map&& map) {
    AsyncState<T> mapped =
        source.data() ? AsyncState<T>::withData(map(*source.data())) : AsyncState<T>();
    if (source.hasError()) {
        return mapped.failed(source.error());
    }
    return source.isLoading() ? mapped.reloading() : mapped;
}

// Calls `onChange` each time `source` fails, and each time it settles with data unlike the data it
// last settled with. `source` must outlive the follower.
template <typename S>
class SettledFollower {
  public:
    SettledFollower(AsyncValue<S>& source, std::function<void()> onChange)
        : onChange_(std::move(onChange)) {
        const AsyncState<S>& now = source.value();
        if (now.status() == AsyncStatus::data) {
            last_ = *now.data();
        }
        handle_ = source.listen([this](const AsyncState<S>*, const AsyncState<S>& next) {
            if (next.hasError()) {
                last_.reset();
                onChange_();
            } else if (next.status() == AsyncStatus::data && (!last_ || *last_ != *next.data())) {
                last_ = *next.data();
                onChange_();
            }
        });
    }
    SettledFollower(const SettledFollower&) = delete;
    SettledFollower& operator=(const SettledFollower&) = delete;

  private:
    std::function<void()> onChange_;
    std::optional<S> last_;
    ListenerHandle handle_;
};

}  // namespace orvane
