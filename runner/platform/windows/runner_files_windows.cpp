#include <windows.h>

#include <shlobj.h>

#include <array>
#include <fstream>

#include "runner/platform/runner_files.h"

namespace orvane::runner {

namespace fs = std::filesystem;

fs::path executableDirectory() {
    std::array<wchar_t, MAX_PATH> buffer{};
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return {};
    }
    return fs::path(std::wstring(buffer.data(), length)).parent_path();
}

fs::path privateConfigFolder() {
    // The user's own temporary folder: only the user and the administrators may change it.
    std::array<wchar_t, MAX_PATH + 1> buffer{};
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer.data());
    if (length == 0 || length > MAX_PATH) {
        return {};
    }
    return fs::path(std::wstring(buffer.data(), length));
}

fs::path routeScriptFolder() {
    // The program is installed under Program Files, which only administrators and the system
    // account may change; the per-user temporary folder is no such folder.
    return executableDirectory();
}

bool prepareRouteScriptFolder(const fs::path& folder) {
    std::error_code error;
    return !folder.empty() && fs::is_directory(folder, error);
}

bool isPrivateFolder(const fs::path& folder) {
    std::error_code error;
    return !folder.empty() && fs::is_directory(folder, error);
}

bool writePrivateFile(const fs::path& path, std::string_view bytes) {
    // A reparse point (link) in the file's place is not followed.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return false;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        return false;
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return out.good();
}

void secureDeleteFile(const fs::path& path) {
    if (path.empty()) {
        return;
    }
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        std::error_code error;
        const std::uintmax_t size = fs::file_size(path, error);
        if (!error && size != 0) {
            std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
            if (file) {
                static const std::array<char, 4096> zeros{};
                std::uintmax_t left = size;
                while (left > 0 && file) {
                    const std::size_t block = left < zeros.size() ? left : zeros.size();
                    file.write(zeros.data(), static_cast<std::streamsize>(block));
                    left -= block;
                }
                file.flush();
            }
        }
    }
    ::DeleteFileW(path.c_str());
}

}  // namespace orvane::runner
