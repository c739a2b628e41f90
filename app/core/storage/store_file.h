#pragma once

// The file operations a store performs, behind an interface so tests can make any of them fail.
// Writes go to explicit offsets (never append mode), so a failed batch can be cut off again.
//
// Every file of a store (the store, its compaction copy, its lock) is opened without following a
// link, and one that has a second name is refused: a link planted at a store's path must never
// get its target written, truncated or zeroed.

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace orvane {

class StoreFile {
  public:
    virtual ~StoreFile() = default;

    // Opens an existing file for reading and writing. Fails, touching nothing, when the path is a
    // link (a reparse point on Windows), not a regular file, or a file with more than one name.
    virtual bool open(const QString& path) = 0;
    // Creates a new empty file, owner-only, and opens it like open(). Fails when anything at all
    // is at the path already, a dangling link included.
    virtual bool create(const QString& path) = 0;
    virtual void close() = 0;
    [[nodiscard]] virtual qint64 size() = 0;
    virtual bool readAt(qint64 offset, char* data, qint64 length) = 0;
    virtual bool writeAt(qint64 offset, const char* data, qint64 length) = 0;
    virtual bool truncate(qint64 size) = 0;
    // Makes written data durable (fsync).
    virtual bool sync() = 0;
};

using StoreFileFactory = std::function<std::unique_ptr<StoreFile>()>;

// Plain files through the system's own calls.
std::unique_ptr<StoreFile> makeLocalStoreFile();

// Asks the system to write the file's data to the disk.
bool syncFileToDisk(int fileDescriptor);

// What is at a path, seen without following a link there.
enum class PathKind { absent, singleFile, linkOrShared, other };
PathKind pathKind(const QString& path);

// Reads a whole file opened the way StoreFile::open opens it, never writing anything. False when
// the file is missing, refused or unreadable.
bool readSingleFile(const QString& path, QByteArray& bytes);

// Overwrites the file with zeros over its whole length and flushes it to disk, but only a regular
// file with a single name reached without a link: zeroing through a link or a second name would
// destroy a file that is not ours. Returns whether it did.
bool zeroFileInPlace(const QString& path) noexcept;

// An exclusive advisory lock on a lock file, held by this process until release(). A second
// process (or a second lock in this one) trying the same file fails at once instead of waiting.
class FileLock {
  public:
    enum class Result { acquired, heldElsewhere, refused, failed };

    FileLock() = default;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock() { release(); }

    // Creates the file when missing and locks it. The file is never truncated; a link, a file
    // with a second name or anything but a regular file is refused and left as it is.
    Result acquire(const QString& path);
    // Unlocks, closes and deletes the file.
    void release();
    [[nodiscard]] bool held() const { return handle_ != kNoHandle; }

    // Whether a process holds the lock of that file now, found without creating or changing
    // anything. A missing lock file is held by nobody.
    static bool heldElsewhere(const QString& path);

  private:
    static constexpr long long kNoHandle = -1;
    long long handle_ = kNoHandle;  // a descriptor or a HANDLE, by platform
    QString path_;
};

}  // namespace orvane
