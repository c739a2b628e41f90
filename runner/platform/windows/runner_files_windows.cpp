#include "runner/platform/runner_files.h"
#include "runner/platform/windows/win32_files.h"
#include "runner/platform/windows/win32_system.h"

namespace orvane::runner {

namespace fs = std::filesystem;

fs::path executableDirectory() {
    const std::wstring program = win32::modulePathShort();
    if (program.empty()) {
        return {};
    }
    return fs::path(program).parent_path();
}

fs::path privateConfigFolder() {
    // The user's own temporary folder: only the user and the administrators may change it.
    return fs::path(win32::tempDirectory());
}

fs::path routeScriptFolder() {
    // The program is installed under Program Files, which only administrators and the system
    // account may change; the per-user temporary folder is no such folder.
    return executableDirectory();
}

bool prepareRouteScriptFolder(const fs::path& folder) {
    return !folder.empty() && win32::isDirectory(folder.native());
}

bool isPrivateFolder(const fs::path& folder) {
    return !folder.empty() && win32::isDirectory(folder.native());
}

bool writePrivateFile(const fs::path& path, std::string_view bytes) {
    return win32::writeFileNoLink(path.native(), bytes);
}

void secureDeleteFile(const fs::path& path) {
    win32::secureDeleteFile(path.native());
}

}  // namespace orvane::runner
