/*
 * Implements StoreFile on an unbuffered QFile, seeking to the given offset before a read or write.
 */
#include "app/core/storage/store_file.h"

#include <QFile>

namespace orvane {

namespace {

class LocalStoreFile final : public StoreFile {
  public:
    bool open(const QString& path) override {
        file_.setFileName(path);
        return file_.open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    }
    void close() override { file_.close(); }
    qint64 size() override { return file_.size(); }
    bool readAt(qint64 offset, char* data, qint64 length) override {
        // A short read, as at the end of the file, counts as failure.
        return file_.seek(offset) && file_.read(data, length) == length;
    }
    bool writeAt(qint64 offset, const char* data, qint64 length) override {
        return file_.seek(offset) && file_.write(data, length) == length;
    }
    bool truncate(qint64 size) override { return file_.resize(size); }
    // The flush comes first so that anything still held by QFile has reached the system before the
    // disk is asked for it.
    bool sync() override { return file_.flush() && syncFileToDisk(file_.handle()); }

  private:
    QFile file_;
};

}  // namespace

std::unique_ptr<StoreFile> makeLocalStoreFile() {
    return std::make_unique<LocalStoreFile>();
}

}  // namespace orvane
