/*
 * Lists the places where the core program may be and picks the first usable one. The list order is
 * the priority: a copy beside the program or in the developer layout wins over a system-wide one.
 * Candidates marked as root-owned must pass an ownership check before their existence is even
 * asked.
 */
#include "runner/core_lookup.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <system_error>

namespace orvane::runner {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr char kCoreFileName[] = "orvane-core.exe";
#else
constexpr char kCoreFileName[] = "orvane-core";
#endif

bool ownedByRoot(const fs::path& file) {
#ifdef _WIN32
    static_cast<void>(file);
    return false;
#else
    // The file the name finally leads to: a link of root's may point at anyone's file.
    struct stat st {};
    // 022 covers write permission for group and others: mode 0755 passes, 0775 leaves 020 and
    // fails.
    return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0 &&
           (st.st_mode & 022) == 0;
#endif
}

}  // namespace

std::vector<CoreCandidate> defaultCoreCandidates(const fs::path& programFolder) {
    std::vector<CoreCandidate> candidates{
        programFolder / kCoreFileName,
        programFolder / ".." / ".." / ".." / ".." / ".." / "windows" / "libs" / kCoreFileName};
#ifndef _WIN32
    candidates.emplace_back("/usr/local/bin/xray", true);
    candidates.emplace_back("/usr/bin/xray", true);
#endif
    return candidates;
}

fs::path findCoreExecutable(const std::vector<CoreCandidate>& candidates) {
    for (const CoreCandidate& candidate : candidates) {
        std::error_code error;
        if (candidate.onlyWhenRootOwned && !ownedByRoot(candidate.path)) {
            continue;
        }
        // This also succeeds for a path that does not exist, so existence is asked separately.
        const fs::path canonical = fs::weakly_canonical(candidate.path, error);
        if (!error && fs::exists(canonical, error)) {
            return canonical;
        }
        if (fs::exists(candidate.path, error)) {
            return candidate.path;
        }
    }
    return {};
}

}  // namespace orvane::runner
