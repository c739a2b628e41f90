/*
 * Opens the installer through xdg-open by its absolute path; success means that the opener was
 * started, not that anything was installed.
 */
#include "runner/platform/installer.h"
#include "runner/platform/linux/spawn_linux.h"

namespace orvane::runner {

namespace fs = std::filesystem;

bool launchInstaller(const fs::path& path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    if (error) {
        return false;
    }
    const pid_t pid = spawnProgram({"/usr/bin/xdg-open", absolute.string()}, {});
    trackHelper(pid);
    return pid > 0;
}

}  // namespace orvane::runner
