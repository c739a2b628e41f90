#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

#include "runner/platform/link_handler.h"
#include "runner/platform/runner_files.h"
#include "runner/posix_texts.h"

namespace orvane::runner {

namespace fs = std::filesystem;

namespace {

constexpr char kDesktopId[] = "orvane.desktop";
constexpr char kMimeType[] = "x-scheme-handler/orvane";

// An XDG base folder: the variable when it holds an absolute path, else the fallback below HOME.
fs::path baseFolder(const char* variable, const char* belowHome) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/') {
        return value;
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return fs::path(home) / belowHome;
    }
    return {};
}

std::optional<std::string> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return in.bad() ? std::nullopt : std::optional<std::string>(text.str());
}

bool makeFolder(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    return !error && fs::is_directory(folder, error);
}

// Replaces `path` through a private temporary file beside it, keeping the old file's permissions,
// so a reader never sees half a file.
bool replaceFile(const fs::path& path, const std::string& text, std::optional<fs::perms> perms) {
    const fs::path temporary = path.parent_path() / ("." + path.filename().string() + ".orvane");
    if (!writePrivateFile(temporary, text)) {
        return false;
    }
    std::error_code error;
    if (perms) {
        fs::permissions(temporary, *perms, fs::perm_options::replace, error);
    }
    fs::rename(temporary, path, error);
    if (error) {
        fs::remove(temporary, error);
        return false;
    }
    return true;
}

// Names the entry the default for the scheme in the user's mimeapps.list, unless the user chose
// another application there. A list that is a link (kept in a dotfiles repository, say) is left
// alone: replacing it would cut the link.
void claimScheme(const fs::path& configFolder) {
    if (configFolder.empty() || !makeFolder(configFolder)) {
        return;
    }
    const fs::path list = configFolder / "mimeapps.list";
    std::error_code error;
    const fs::file_status status = fs::symlink_status(list, error);
    std::string text;
    std::optional<fs::perms> perms;
    if (fs::exists(status)) {
        if (!fs::is_regular_file(status)) {
            return;
        }
        const std::optional<std::string> current = readFile(list);
        if (!current) {
            return;
        }
        text = *current;
        perms = status.permissions();
    }
    if (const std::optional<std::string> updated =
            mimeappsWithDefaultHandler(text, kMimeType, kDesktopId)) {
        replaceFile(list, *updated, perms);
    }
}

}  // namespace

bool registerLinkHandler() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return !error && registerLinkHandler(self);
}

bool registerLinkHandler(const fs::path& program) {
    const std::string entryText = linkHandlerDesktopEntry(program);
    const fs::path dataFolder = baseFolder("XDG_DATA_HOME", ".local/share");
    if (entryText.empty() || dataFolder.empty()) {
        return false;
    }
    const fs::path applications = dataFolder / "applications";
    const fs::path entry = applications / kDesktopId;
    if (!makeFolder(applications)) {
        return false;
    }
    if (readFile(entry) != entryText && !writePrivateFile(entry, entryText)) {
        return false;
    }
    claimScheme(baseFolder("XDG_CONFIG_HOME", ".config"));
    return true;
}

}  // namespace orvane::runner
