#pragma once

// Where the core program is looked for. Plain C++ without Qt, like the argument readers.

#include <filesystem>
#include <vector>

namespace orvane::runner {

// `<folder>/orvane-core` (".exe" on Windows) and the developer layout five levels up.
std::vector<std::filesystem::path> defaultCoreCandidates(
    const std::filesystem::path& programFolder);
// The first candidate that exists, in its canonical form when that can be had; empty when none.
std::filesystem::path findCoreExecutable(const std::vector<std::filesystem::path>& candidates);

}  // namespace orvane::runner
