#pragma once

// The PINs of the app-lock kill test, shared by the test and its child process
// (tests/support/lock_child.cpp): PIN 0 is the one set before the child starts, and the child sets
// PIN i for i = FIRST, FIRST+1, ... Six digits each, no two alike within the test's reach.

#include <QString>

#include <cstdint>

namespace orvane::test {

inline QString lockChildPin(std::uint64_t i) {
    return QString::number(100000 + (i * 7919) % 900000);
}

}  // namespace orvane::test
