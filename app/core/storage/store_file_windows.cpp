/*
 * Implements store files, whole-file reading and zeroing, and the lock file on Win32 handles.
 * Store files and the whole-file helpers open through openSingleFile, which refuses links and
 * files with a second name; FileLock::acquire opens its file itself, to tell a sharing violation
 * from other failures, but applies the same check. Reads and writes carry their own offset, so
 * nothing depends on a current file position. A FileLock keeps its handle open from acquire to
 * release, and both its share mode and a byte-range lock turn others away.
 */
#include <io.h>
#include <windows.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <string>

#include "app/core/storage/store_file.h"

namespace orvane {

namespace {

// heldElsewhere depends on the write part: a lock holder's handle has write access, and an open
// that did not share writing would fail before the lock could be tested.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::wstring nativePath(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

// The reparse attribute shows up only if the handle was opened with FILE_FLAG_OPEN_REPARSE_POINT;
// otherwise the handle is already that of the target. A failed query counts as not a single file.
bool isSingleRegularFile(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    return ::GetFileInformationByHandle(file, &info) != 0 &&
           (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ==
               0 &&
           info.nNumberOfLinks == 1;
}

// FILE_FLAG_OPEN_REPARSE_POINT opens a link itself instead of its target, so it can be refused
// before anything is read or written through it.
HANDLE openSingleFile(const QString& path, DWORD access, DWORD share, DWORD disposition) {
    HANDLE file = ::CreateFileW(nativePath(path).c_str(), access, share, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return INVALID_HANDLE_VALUE;
    }
    // Asked of the open handle, not the path, so the file checked is the file used even if the
    // path is replaced meanwhile.
    if (!isSingleRegularFile(file)) {
        ::CloseHandle(file);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

// Splits the offset into two 32-bit halves: 5 GiB (5368709120) becomes OffsetHigh 1 and Offset
// 1073741824. The handles are not opened for overlapped use, so calls still wait and take just the
// start position from this.
OVERLAPPED at(qint64 offset) {
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(static_cast<quint64>(offset));
    position.OffsetHigh = static_cast<DWORD>(static_cast<quint64>(offset) >> 32);
    return position;
}

// Win32 takes lengths as a 32-bit DWORD, so a larger transfer is split before the cast could cut
// it.
constexpr qint64 kMaxChunk = 1 << 30;

// Returns true once all bytes are written, at once for a length of 0. After a failure, earlier
// chunks may already be in the file.
bool writeAll(HANDLE file, qint64 offset, const char* data, qint64 length) {
    while (length > 0) {
        const auto chunk = static_cast<DWORD>(std::min(length, kMaxChunk));
        OVERLAPPED position = at(offset);
        DWORD written = 0;
        // Writing nothing counts as failure, as the loop would otherwise repeat the same chunk
        // forever.
        if (!::WriteFile(file, data, chunk, &written, &position) || written == 0) {
            return false;
        }
        data += written;
        offset += written;
        length -= written;
    }
    return true;
}

// Owns at most one handle. open and create close the former one first, so after a failed attempt
// no file is open.
class LocalStoreFile final : public StoreFile {
  public:
    ~LocalStoreFile() override { close(); }

    bool open(const QString& path) override {
        close();
        file_ = openSingleFile(path, GENERIC_READ | GENERIC_WRITE, kShareAll, OPEN_EXISTING);
        return file_ != INVALID_HANDLE_VALUE;
    }
    bool create(const QString& path) override {
        close();
        // CREATE_NEW fails on any existing name, a link included.
        file_ = openSingleFile(path, GENERIC_READ | GENERIC_WRITE, kShareAll, CREATE_NEW);
        return file_ != INVALID_HANDLE_VALUE;
    }
    void close() override {
        if (file_ != INVALID_HANDLE_VALUE) {
            ::CloseHandle(file_);
            file_ = INVALID_HANDLE_VALUE;
        }
    }
    qint64 size() override {
        LARGE_INTEGER size{};
        // -1 means closed or failed, which keeps it apart from 0 for an empty file.
        return file_ != INVALID_HANDLE_VALUE && ::GetFileSizeEx(file_, &size) ? size.QuadPart : -1;
    }
    bool readAt(qint64 offset, char* data, qint64 length) override {
        while (length > 0) {
            const auto chunk = static_cast<DWORD>(std::min(length, kMaxChunk));
            OVERLAPPED position = at(offset);
            DWORD read = 0;
            // Reaching the end of the file early is a failure, though `data` may already hold the
            // leading bytes.
            if (!::ReadFile(file_, data, chunk, &read, &position) || read == 0) {
                return false;
            }
            data += read;
            offset += read;
            length -= read;
        }
        return true;
    }
    bool writeAt(qint64 offset, const char* data, qint64 length) override {
        return writeAll(file_, offset, data, length);
    }
    bool truncate(qint64 size) override {
        // Sets the end of the file directly, with no file pointer to move first.
        FILE_END_OF_FILE_INFO end{};
        end.EndOfFile.QuadPart = size;
        return file_ != INVALID_HANDLE_VALUE &&
               ::SetFileInformationByHandle(file_, FileEndOfFileInfo, &end, sizeof end) != 0;
    }
    bool sync() override { return file_ != INVALID_HANDLE_VALUE && ::FlushFileBuffers(file_) != 0; }

  private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
};

}  // namespace

std::unique_ptr<StoreFile> makeLocalStoreFile() {
    return std::make_unique<LocalStoreFile>();
}

bool syncFileToDisk(int fileDescriptor) {
    // The handle still belongs to the descriptor, so it is not closed here.
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fileDescriptor));
    return handle != INVALID_HANDLE_VALUE && ::FlushFileBuffers(handle) != 0;
}

// Attributes alone settle a missing path, a link or a directory. A handle is opened just to count
// the names of what remains.
PathKind pathKind(const QString& path) {
    const std::wstring native = nativePath(path);
    const DWORD attributes = ::GetFileAttributesW(native.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        // A missing parent folder also means absent. Other errors, such as denied access, do not,
        // so a file that cannot be examined is not taken for a missing one.
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PathKind::absent
                                                                              : PathKind::other;
    }
    // Tested before the directory attribute because a link to a directory carries both.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return PathKind::linkOrShared;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return PathKind::other;
    }
    // Asking for attributes alone lets this succeed even where another handle does not share
    // reading.
    HANDLE file = ::CreateFileW(native.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return PathKind::other;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool shared = ::GetFileInformationByHandle(file, &info) != 0 && info.nNumberOfLinks > 1;
    ::CloseHandle(file);
    return shared ? PathKind::linkOrShared : PathKind::singleFile;
}

bool readSingleFile(const QString& path, QByteArray& bytes) {
    HANDLE file = openSingleFile(path, GENERIC_READ, kShareAll, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    LARGE_INTEGER size{};
    bool ok = ::GetFileSizeEx(file, &size) != 0;
    if (ok) {
        // The size is taken once: an empty file gives true and no bytes, and one that shrinks
        // during the reading gives false.
        bytes.resize(static_cast<qsizetype>(size.QuadPart));
        qint64 done = 0;
        while (ok && done < bytes.size()) {
            const auto chunk = static_cast<DWORD>(std::min(bytes.size() - done, kMaxChunk));
            OVERLAPPED position = at(done);
            DWORD read = 0;
            ok = ::ReadFile(file, bytes.data() + done, chunk, &read, &position) && read > 0;
            done += read;
        }
    }
    ::CloseHandle(file);
    return ok;
}

bool zeroFileInPlace(const QString& path) noexcept {
    HANDLE file = openSingleFile(path, GENERIC_WRITE, kShareAll, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    LARGE_INTEGER size{};
    bool ok = ::GetFileSizeEx(file, &size) != 0;
    static const char zeros[64 * 1024] = {};
    qint64 offset = 0;
    // A file of 150000 bytes takes chunks of 65536, 65536 and 18928, so its length does not
    // change.
    while (ok && offset < size.QuadPart) {
        const qint64 chunk = std::min<qint64>(size.QuadPart - offset, sizeof zeros);
        ok = writeAll(file, offset, zeros, chunk);
        offset += chunk;
    }
    // Without the flush the zeros might still be only in the system's cache when the caller goes
    // on.
    ok = ok && ::FlushFileBuffers(file) != 0;
    ::CloseHandle(file);
    return ok;
}

FileLock::Result FileLock::acquire(const QString& path) {
    // One object holds one lock at most; the former lock is gone even if the new attempt fails.
    release();
    // OPEN_ALWAYS, never CREATE_ALWAYS: the lock file is not truncated.
    HANDLE file = ::CreateFileW(nativePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // Writing is not shared above, and a second acquire asks for write access, so it normally
        // fails at the open with this error.
        return ::GetLastError() == ERROR_SHARING_VIOLATION ? Result::heldElsewhere : Result::failed;
    }
    if (!isSingleRegularFile(file)) {
        ::CloseHandle(file);
        return Result::refused;
    }
    OVERLAPPED whole{};
    // The range covers any possible length; Windows allows locking past the end, so an empty lock
    // file works.
    if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                      MAXDWORD, &whole)) {
        ::CloseHandle(file);
        return Result::heldElsewhere;
    }
    // INVALID_HANDLE_VALUE is -1 as a number, the same as kNoHandle, so a valid handle cannot be
    // mistaken for none.
    handle_ = reinterpret_cast<long long>(file);
    path_ = path;
    return Result::acquired;
}

void FileLock::release() {
    if (handle_ == kNoHandle) {
        return;
    }
    const auto file = reinterpret_cast<HANDLE>(handle_);
    // Offset 0 and the same length as in acquire: Windows unlocks only a range that matches the
    // locked one exactly.
    OVERLAPPED whole{};
    ::UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
    ::CloseHandle(file);
    QFile::remove(path_);
    handle_ = kNoHandle;
    path_.clear();
}

// Tests by briefly taking a shared lock, which fails while an exclusive one exists. Locks belong
// to handles, so a FileLock in this same process is reported too.
bool FileLock::heldElsewhere(const QString& path) {
    HANDLE file = ::CreateFileW(nativePath(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // The file is there but its holder does not share reading. A missing file or another error
        // counts as not held.
        return ::GetLastError() == ERROR_SHARING_VIOLATION;
    }
    OVERLAPPED whole{};
    // Shared, not exclusive, so that two processes testing at once do not take each other for the
    // holder.
    const bool free =
        ::LockFileEx(file, LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole) != 0;
    if (free) {
        ::UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
    }
    ::CloseHandle(file);
    return !free;
}

}  // namespace orvane
