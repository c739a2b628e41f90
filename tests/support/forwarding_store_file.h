#pragma once

// A store file that hands every call to a real one. Tests derive from it and override the calls
// they want to fail, so a new call of the interface needs changing in one place only.

#include "app/core/storage/store_file.h"

#include <memory>
#include <utility>

namespace orvane::test {

class ForwardingStoreFile : public StoreFile {
  public:
    bool open(const QString& path) override { return real_->open(path); }
    bool create(const QString& path) override { return real_->create(path); }
    void close() override { real_->close(); }
    qint64 size() override { return real_->size(); }
    bool readAt(qint64 offset, char* data, qint64 length) override {
        return real_->readAt(offset, data, length);
    }
    bool writeAt(qint64 offset, const char* data, qint64 length) override {
        return real_->writeAt(offset, data, length);
    }
    bool truncate(qint64 size) override { return real_->truncate(size); }
    bool sync() override { return real_->sync(); }

  protected:
    StoreFile& real() { return *real_; }

  private:
    std::unique_ptr<StoreFile> real_ = makeLocalStoreFile();
};

// Refuses every write while `*failWrites` is true: a disk that fills up and frees again.
class SwitchableStoreFile final : public ForwardingStoreFile {
  public:
    explicit SwitchableStoreFile(std::shared_ptr<bool> failWrites)
        : failWrites_(std::move(failWrites)) {}
    bool writeAt(qint64 offset, const char* data, qint64 length) override {
        return !*failWrites_ && real().writeAt(offset, data, length);
    }

  private:
    std::shared_ptr<bool> failWrites_;
};

}  // namespace orvane::test
