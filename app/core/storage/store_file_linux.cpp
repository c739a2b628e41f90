#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <algorithm>
#include <cerrno>

#include "app/core/storage/store_file.h"

namespace orvane {

namespace {

// Reads or writes all `length` bytes at `offset` through `step` (pread or pwrite), which may move
// fewer bytes a call or be interrupted.
template <typename Byte, typename Step>
bool transferAll(qint64 offset, Byte* data, qint64 length, Step step) {
    while (length > 0) {
        const ssize_t n = step(data, static_cast<size_t>(length), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        offset += n;
        length -= n;
    }
    return true;
}

QByteArray nativePath(const QString& path) {
    return QFile::encodeName(path);
}

bool isSingleRegularFile(const struct stat& info) {
    return S_ISREG(info.st_mode) && info.st_nlink == 1;
}

// O_NOFOLLOW refuses a link as the last part of the path; the descriptor's own facts then refuse
// a second name, which no flag can.
int openSingleFile(const QString& path, int flags, mode_t mode = 0) {
    const int fd = ::open(nativePath(path).constData(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !isSingleRegularFile(info)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class LocalStoreFile final : public StoreFile {
  public:
    ~LocalStoreFile() override { close(); }

    bool open(const QString& path) override {
        close();
        fd_ = openSingleFile(path, O_RDWR);
        return fd_ >= 0;
    }
    bool create(const QString& path) override {
        close();
        fd_ = openSingleFile(path, O_RDWR | O_CREAT | O_EXCL, 0600);
        return fd_ >= 0;
    }
    void close() override {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    qint64 size() override {
        struct stat info {};
        return fd_ >= 0 && ::fstat(fd_, &info) == 0 ? static_cast<qint64>(info.st_size) : -1;
    }
    bool readAt(qint64 offset, char* data, qint64 length) override {
        return transferAll(offset, data, length,
                           [this](char* p, size_t n, off_t at) { return ::pread(fd_, p, n, at); });
    }
    bool writeAt(qint64 offset, const char* data, qint64 length) override {
        return transferAll(offset, data, length, [this](const char* p, size_t n, off_t at) {
            return ::pwrite(fd_, p, n, at);
        });
    }
    bool truncate(qint64 size) override { return fd_ >= 0 && ::ftruncate(fd_, size) == 0; }
    bool sync() override { return fd_ >= 0 && syncFileToDisk(fd_); }

  private:
    int fd_ = -1;
};

}  // namespace

std::unique_ptr<StoreFile> makeLocalStoreFile() {
    return std::make_unique<LocalStoreFile>();
}

bool syncFileToDisk(int fileDescriptor) {
    return ::fsync(fileDescriptor) == 0;
}

PathKind pathKind(const QString& path) {
    struct stat info {};
    if (::lstat(nativePath(path).constData(), &info) != 0) {
        return errno == ENOENT ? PathKind::absent : PathKind::other;
    }
    if (S_ISLNK(info.st_mode) || (S_ISREG(info.st_mode) && info.st_nlink > 1)) {
        return PathKind::linkOrShared;
    }
    return S_ISREG(info.st_mode) ? PathKind::singleFile : PathKind::other;
}

bool readSingleFile(const QString& path, QByteArray& bytes) {
    const int fd = openSingleFile(path, O_RDONLY);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0;
    if (ok) {
        bytes.resize(static_cast<qsizetype>(info.st_size));
        qint64 done = 0;
        while (ok && done < bytes.size()) {
            const ssize_t n =
                ::read(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            ok = n > 0;
            done += ok ? n : 0;
        }
    }
    ::close(fd);
    return ok;
}

bool zeroFileInPlace(const QString& path) noexcept {
    const int fd = openSingleFile(path, O_WRONLY);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0;
    static const char zeros[64 * 1024] = {};
    off_t offset = 0;
    while (ok && offset < info.st_size) {
        const auto chunk =
            static_cast<size_t>(std::min<off_t>(info.st_size - offset, sizeof zeros));
        const ssize_t n = ::pwrite(fd, zeros, chunk, offset);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        offset += ok ? n : 0;
    }
    ok = ok && ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

FileLock::Result FileLock::acquire(const QString& path) {
    release();
    const QByteArray native = nativePath(path);
    // Never O_TRUNC: the lock file holds nothing, and truncating is exactly what a link planted
    // here would turn against its target.
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return errno == ELOOP ? Result::refused : Result::failed;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !isSingleRegularFile(opened)) {
        ::close(fd);
        return Result::refused;
    }
    // The lock must be on the file that is at the path now: a holder that was just closing may
    // have deleted the one this descriptor points to.
    struct stat current {};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::lstat(native.constData(), &current) != 0 ||
        opened.st_ino != current.st_ino || opened.st_dev != current.st_dev) {
        ::close(fd);
        return Result::heldElsewhere;
    }
    handle_ = fd;
    path_ = path;
    return Result::acquired;
}

void FileLock::release() {
    if (handle_ == kNoHandle) {
        return;
    }
    // Deleted while still locked, so no other process can take the lock of a file about to go.
    QFile::remove(path_);
    ::flock(static_cast<int>(handle_), LOCK_UN);
    ::close(static_cast<int>(handle_));
    handle_ = kNoHandle;
    path_.clear();
}

bool FileLock::heldElsewhere(const QString& path) {
    const int fd = ::open(nativePath(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

}  // namespace orvane
