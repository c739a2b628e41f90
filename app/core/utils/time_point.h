#pragma once

#include <chrono>

namespace orvane {

using Clock = std::chrono::system_clock;
// Wall-clock time with microseconds; QDateTime stops at milliseconds.
using TimePoint = std::chrono::time_point<Clock, std::chrono::microseconds>;

}  // namespace orvane
