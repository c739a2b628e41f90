#pragma once

// Where the core program is looked for. Plain C++ without Qt, like the argument readers.

#include <filesystem>
#include <vector>

namespace orvane::runner {

// One place the core program may be.
struct CoreCandidate {
    CoreCandidate(std::filesystem::path where, bool rootOwnedOnly = false)  // NOLINT: implicit
        : path(std::move(where)), onlyWhenRootOwned(rootOwnedOnly) {}
    CoreCandidate(const char* where)  // NOLINT: implicit, like a path
        : path(where) {}

    std::filesystem::path path;
    // A system-wide program is taken only when root owns it: the core inherits the runner's
    // network right, so it must be nothing another user could have put there.
    bool onlyWhenRootOwned = false;

    friend bool operator==(const CoreCandidate&, const CoreCandidate&) = default;
};

// `<folder>/orvane-core` (".exe" on Windows) and the developer layout five levels up; on Linux
// then `/usr/local/bin/xray` and `/usr/bin/xray`, each only when root owns it. Never a search of
// PATH.
std::vector<CoreCandidate> defaultCoreCandidates(const std::filesystem::path& programFolder);
// The first candidate that exists (and, where asked, that root owns), in its canonical form when
// that can be had; empty when none.
std::filesystem::path findCoreExecutable(const std::vector<CoreCandidate>& candidates);

}  // namespace orvane::runner
