/*
 * Hands the installer's path to win32::shellOpen and passes its result back.
 */
#include "runner/platform/installer.h"
#include "runner/platform/windows/win32_installer.h"

namespace orvane::runner {

bool launchInstaller(const std::filesystem::path& path) {
    return win32::shellOpen(path.native());
}

}  // namespace orvane::runner
