#include "runner/core_lookup.h"

#include <system_error>

namespace orvane::runner {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr char kCoreFileName[] = "orvane-core.exe";
#else
constexpr char kCoreFileName[] = "orvane-core";
#endif

}  // namespace

std::vector<fs::path> defaultCoreCandidates(const fs::path& programFolder) {
    return {programFolder / kCoreFileName,
            programFolder / ".." / ".." / ".." / ".." / ".." / "windows" / "libs" / kCoreFileName};
}

fs::path findCoreExecutable(const std::vector<fs::path>& candidates) {
    for (const fs::path& candidate : candidates) {
        std::error_code error;
        const fs::path canonical = fs::weakly_canonical(candidate, error);
        if (!error && fs::exists(canonical, error)) {
            return canonical;
        }
        if (fs::exists(candidate, error)) {
            return candidate;
        }
    }
    return {};
}

}  // namespace orvane::runner
