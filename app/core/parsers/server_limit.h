#pragma once

// One subscription body, document or paste yields at most this many servers. A small file can
// expand into millions of entries (YAML aliases, repeated links); the limit is checked while
// reading, before memory grows, and an alias or repeated entry counts each time it yields one.

#include "app/core/utils/errors.h"

#include <cstddef>
#include <exception>

namespace orvane {

inline constexpr std::size_t kMaxServersPerImport = 50000;

class TooManyServersError : public FormatError {
  public:
    TooManyServersError() : FormatError("too many servers: more than 50,000") {}
};

// Counts the servers one import yields and throws once there are more than the limit.
class ServerBudget {
  public:
    explicit ServerBudget(std::size_t limit = kMaxServersPerImport) : limit_(limit) {}

    void take(std::size_t count = 1) {
        if (count > limit_ - used_) {
            throw TooManyServersError();
        }
        used_ += count;
    }
    [[nodiscard]] std::size_t used() const { return used_; }
    [[nodiscard]] std::size_t left() const { return limit_ - used_; }

  private:
    std::size_t limit_;
    std::size_t used_ = 0;
};

// How a document reader spends a shared budget: `read(ServerBudget&)` runs on a trial copy, and
// only a document read whole uses any of it. A document that fails part-way gives nothing (a
// partial list would quietly drop servers from the user's subscription at the next refresh);
// going over the limit is the one failure that passes on.
template <typename Read>
auto readWholeOrNothing(ServerBudget& budget, Read read) -> decltype(read(budget)) {
    try {
        ServerBudget trial = budget;
        auto servers = read(trial);
        budget = trial;
        return servers;
    } catch (const TooManyServersError&) {
        throw;
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace orvane
