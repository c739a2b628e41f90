#pragma once

// The operating system's protected per-user store for small secrets (the store key, proxy
// credentials, tokens): the credential store on Windows, the Secret Service on Linux.

#include <QString>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace orvane {

class ProtectedStore {
  public:
    virtual ~ProtectedStore() = default;

    // The text under `key`, or none when nothing is stored there. Throws PlatformError when the
    // store cannot be asked.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // Throws PlatformError when the value could not be kept.
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    // Removing a key that is not there is no error.
    virtual QCoro::Task<void> remove(QString key) = 0;
};

// The system keychain through QtKeychain: the credential store on Windows, the Secret Service on
// Linux. Every key lives under one service name.
class KeychainProtectedStore final : public ProtectedStore {
  public:
    explicit KeychainProtectedStore(QString service = QStringLiteral("orvane"));

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

  private:
    QString service_;
};

// All values in one JSON object of plain strings in an owner-only file (0600 in a 0700 folder),
// replaced as a whole on every change. A file that cannot be read as such an object fails every
// operation and is left as it is.
class FileProtectedStore final : public ProtectedStore {
  public:
    explicit FileProtectedStore(QString filePath);

    // <user data folder>/orvane/protected_store.json
    static QString defaultFilePath();
    const QString& filePath() const { return filePath_; }

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

  private:
    QString filePath_;
};

// The platform's store: the system keychain where one answers; on Linux without a Secret Service,
// an owner-only file in the user's data folder (weaker: anyone who can read the user's files can
// read it).
std::unique_ptr<ProtectedStore> createProtectedStore();

}  // namespace orvane
