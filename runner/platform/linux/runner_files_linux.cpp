#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>

#include "runner/platform/runner_files.h"

namespace orvane::runner {

namespace fs = std::filesystem;

namespace {

// A folder made by us (or root) that no one else may write into; made 0700 when missing.
fs::path ensurePrivateFolder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return {};
    }
    struct stat st {};
    // lstat: a link in the folder's place could lead anywhere.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        (st.st_uid != ::geteuid() && st.st_uid != 0) || (st.st_mode & 077) != 0) {
        return {};
    }
    return folder;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

fs::path executableDirectory() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : self.parent_path();
}

fs::path privateConfigFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        const fs::path folder = ensurePrivateFolder(fs::path(runtime) / "orvane");
        if (!folder.empty()) {
            return folder;
        }
    }
    std::error_code error;
    fs::path temp = fs::temp_directory_path(error);
    if (error) {
        temp = "/tmp";
    }
    return ensurePrivateFolder(temp / ("orvane-" + std::to_string(::geteuid())));
}

fs::path routeScriptFolder() {
    return "/run/orvane";
}

bool prepareRouteScriptFolder(const fs::path& folder) {
    if (::geteuid() != 0 || ensurePrivateFolder(folder).empty()) {
        return false;
    }
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && st.st_uid == 0;
}

bool isPrivateFolder(const fs::path& folder) {
    struct stat st {};
    if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return false;
    }
    return (st.st_uid == ::geteuid() || st.st_uid == 0) && (st.st_mode & 022) == 0;
}

bool writePrivateFile(const fs::path& path, std::string_view bytes) {
    const std::string& native = path.native();
    if (native.empty() || native.find('\0') != std::string::npos) {
        return false;
    }
    fs::path parent = path.parent_path();
    if (parent.empty()) {
        parent = ".";
    }
    if (!isPrivateFolder(parent)) {
        return false;
    }
    const int fd =
        ::open(native.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    // Checked before truncating: a hard link would make the data reach (and the truncation
    // destroy) a second name, and an older file may have been readable by others.
    const bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
                      ::fchmod(fd, 0600) == 0 && ::ftruncate(fd, 0) == 0;
    const bool written = ours && writeAll(fd, bytes);
    const bool closed = ::close(fd) == 0;
    if (ours && !(written && closed)) {
        // Some of the secrets may be on disk; the file is ours, so it is wiped here. A refused
        // file is left as it was.
        secureDeleteFile(path);
    }
    return ours && written && closed;
}

void secureDeleteFile(const fs::path& path) {
    const std::string& native = path.native();
    if (native.empty() || native.find('\0') != std::string::npos) {
        return;
    }
    // A file with a second name is not the runner's alone, whoever made the names: zeroing it
    // would destroy what the other name holds. It is left as it is, name and bytes. Checked before
    // the open (which a file of someone else's may refuse) and again on what was opened.
    const auto sharedFile = [](const struct stat& st) {
        return S_ISREG(st.st_mode) && st.st_nlink > 1;
    };
    struct stat st {};
    if (::lstat(native.c_str(), &st) == 0 && sharedFile(st)) {
        return;
    }
    const int fd = ::open(native.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        const bool known = ::fstat(fd, &st) == 0;
        if (known && sharedFile(st)) {
            ::close(fd);
            return;
        }
        if (known && S_ISREG(st.st_mode) && st.st_size > 0) {
            static const std::array<char, 4096> zeros{};
            auto left = static_cast<std::uint64_t>(st.st_size);
            while (left > 0) {
                const std::size_t block = left < zeros.size() ? left : zeros.size();
                if (!writeAll(fd, std::string_view(zeros.data(), block))) {
                    break;
                }
                left -= block;
            }
            ::fsync(fd);
        }
        ::close(fd);
    }
    ::unlink(native.c_str());
}

}  // namespace orvane::runner
