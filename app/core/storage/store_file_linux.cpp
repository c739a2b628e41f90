#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "app/core/storage/store_file.h"

namespace orvane {

bool syncFileToDisk(int fileDescriptor) {
    return ::fsync(fileDescriptor) == 0;
}

bool FileLock::acquire(const QString& path) {
    release();
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    // The lock must be on the file that is at the path now: a holder that was just closing may
    // have deleted the one this descriptor points to.
    struct stat opened {};
    struct stat current {};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &opened) != 0 ||
        ::stat(native.constData(), &current) != 0 || opened.st_ino != current.st_ino ||
        opened.st_dev != current.st_dev) {
        ::close(fd);
        return false;
    }
    handle_ = fd;
    path_ = path;
    return true;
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

}  // namespace orvane
