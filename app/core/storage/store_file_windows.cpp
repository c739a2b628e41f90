#include <io.h>
#include <windows.h>

#include <QFile>

#include "app/core/storage/store_file.h"

namespace orvane {

bool syncFileToDisk(int fileDescriptor) {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fileDescriptor));
    return handle != INVALID_HANDLE_VALUE && ::FlushFileBuffers(handle) != 0;
}

bool FileLock::acquire(const QString& path) {
    release();
    const std::wstring native = path.toStdWString();
    HANDLE file = ::CreateFileW(native.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    OVERLAPPED whole{};
    if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                      MAXDWORD, &whole)) {
        ::CloseHandle(file);
        return false;
    }
    handle_ = reinterpret_cast<long long>(file);
    path_ = path;
    return true;
}

void FileLock::release() {
    if (handle_ == kNoHandle) {
        return;
    }
    const auto file = reinterpret_cast<HANDLE>(handle_);
    OVERLAPPED whole{};
    ::UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
    ::CloseHandle(file);
    QFile::remove(path_);
    handle_ = kNoHandle;
    path_.clear();
}

}  // namespace orvane
