/*
 * Switches start at logon by writing or removing a desktop entry in the user's autostart folder.
 * The entry is built from the path of the running executable, so enabling again after a move
 * refreshes it.
 */
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "runner/platform/autostart.h"
#include "runner/platform/runner_files.h"
#include "runner/posix_texts.h"

namespace orvane::runner {

namespace fs = std::filesystem;

namespace {

fs::path autostartFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative value is ignored, and the folder below HOME is tried instead.
    if (config != nullptr && config[0] == '/') {
        return fs::path(config) / "autostart";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return fs::path(home) / ".config" / "autostart";
    }
    return {};
}

}  // namespace

bool configureAutoStart(bool enable) {
    const fs::path folder = autostartFolder();
    if (folder.empty()) {
        return false;
    }
    const fs::path entry = folder / "orvane.desktop";
    std::error_code error;
    if (!enable) {
        // Removing an absent entry sets no error, so switching off twice still succeeds.
        fs::remove(entry, error);
        return !error;
    }
    std::error_code selfError;
    const fs::path self = fs::read_symlink("/proc/self/exe", selfError);
    if (selfError) {
        return false;
    }
    const std::string text = autostartDesktopEntry(self);
    if (text.empty()) {
        return false;
    }
    // True only when the folder was made just now, so an existing folder keeps its permissions.
    if (fs::create_directories(folder, error)) {
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
    }
    if (error) {
        return false;
    }
    return writePrivateFile(entry, text);
}

}  // namespace orvane::runner
