#include "runner/platform/windows/win32_files.h"

#include <windows.h>

#include <array>
#include <cstdint>

namespace orvane::win32 {

namespace {

bool isReparsePoint(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool writeAll(HANDLE file, const char* data, std::size_t size) {
    while (size > 0) {
        const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!::WriteFile(file, data, chunk, &written, nullptr) || written == 0) {
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// A file with a second name (a hard link) is not ours alone: neither written nor wiped.
bool hasOtherNames(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    return !::GetFileInformationByHandle(file, &info) || info.nNumberOfLinks > 1;
}

// Asked without read or write rights, which a file of someone else's may refuse.
bool pathHasOtherNames(const std::wstring& path) {
    HANDLE file = ::CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool shared = ::GetFileInformationByHandle(file, &info) && info.nNumberOfLinks > 1;
    ::CloseHandle(file);
    return shared;
}

}  // namespace

bool writeFileNoLink(const std::wstring& path, std::string_view bytes) {
    if (path.empty() || isReparsePoint(::GetFileAttributesW(path.c_str()))) {
        return false;
    }
    // FILE_FLAG_OPEN_REPARSE_POINT closes the gap between the check above and the open: a link
    // put there meanwhile is opened itself, seen below and refused.
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    // Checked before truncating: the data must not reach, nor the truncation destroy, a second
    // name of the file.
    const bool ours = ::GetFileInformationByHandle(file, &info) &&
                      !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                      !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                      info.nNumberOfLinks == 1 && ::SetEndOfFile(file);
    const bool written = ours && writeAll(file, bytes.data(), bytes.size());
    ::CloseHandle(file);
    if (ours && !written) {
        // Some of the secrets may be on disk; the file is ours, so it is wiped here.
        secureDeleteFile(path);
    }
    return ours && written;
}

void secureDeleteFile(const std::wstring& path) {
    if (path.empty()) {
        return;
    }
    if (pathHasOtherNames(path)) {
        return;
    }
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !isReparsePoint(attributes) &&
        !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file != INVALID_HANDLE_VALUE && hasOtherNames(file)) {
            ::CloseHandle(file);
            return;
        }
        if (file != INVALID_HANDLE_VALUE) {
            LARGE_INTEGER size{};
            if (::GetFileSizeEx(file, &size) && size.QuadPart > 0) {
                static const std::array<char, 4096> zeros{};
                auto left = static_cast<std::uint64_t>(size.QuadPart);
                while (left > 0) {
                    const std::size_t block = left < zeros.size() ? left : zeros.size();
                    if (!writeAll(file, zeros.data(), block)) {
                        break;
                    }
                    left -= block;
                }
                ::FlushFileBuffers(file);
            }
            ::CloseHandle(file);
        }
    }
    ::DeleteFileW(path.c_str());
}

bool isDirectory(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace orvane::win32
