#pragma once

// The file operations a store performs, behind an interface so tests can make any of them fail.
// Writes go to explicit offsets (never append mode), so a failed batch can be cut off again.

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace orvane {

class StoreFile {
  public:
    virtual ~StoreFile() = default;

    // Opens an existing file for reading and writing.
    virtual bool open(const QString& path) = 0;
    virtual void close() = 0;
    [[nodiscard]] virtual qint64 size() = 0;
    virtual bool readAt(qint64 offset, char* data, qint64 length) = 0;
    virtual bool writeAt(qint64 offset, const char* data, qint64 length) = 0;
    virtual bool truncate(qint64 size) = 0;
    // Makes written data durable (fsync).
    virtual bool sync() = 0;
};

using StoreFileFactory = std::function<std::unique_ptr<StoreFile>()>;

// Plain files through QFile.
std::unique_ptr<StoreFile> makeLocalStoreFile();

// Asks the system to write the file's data to the disk.
bool syncFileToDisk(int fileDescriptor);

// An exclusive advisory lock on a lock file, held by this process until release(). A second
// process (or a second lock in this one) trying the same file fails at once instead of waiting.
class FileLock {
  public:
    FileLock() = default;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock() { release(); }

    // Creates (or empties) the file and locks it.
    bool acquire(const QString& path);
    // Unlocks, closes and deletes the file.
    void release();
    [[nodiscard]] bool held() const { return handle_ != kNoHandle; }

  private:
    static constexpr long long kNoHandle = -1;
    long long handle_ = kNoHandle;  // a descriptor or a HANDLE, by platform
    QString path_;
};

}  // namespace orvane
