#pragma once

#include <cstdint>

namespace orvane::runner {

// Every byte a process has read and written since it started (files, pipes and sockets).
struct IoCounters {
    std::uint64_t readBytes = 0;
    std::uint64_t writeBytes = 0;
};

}  // namespace orvane::runner
