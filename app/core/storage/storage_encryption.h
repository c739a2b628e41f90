#pragma once

// The key of the encrypted stores, where it lives, and the one-time conversion of stores that
// older versions kept in plain files.

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include <qcoro/qcorotask.h>

#include "app/core/storage/kv_store.h"
#include "app/core/utils/errors.h"

namespace orvane {

class ProtectedStore;

// No store key anywhere while a file of an encrypted store exists: the data cannot be read.
class SecureKeyUnavailableException : public AppError {
  public:
    SecureKeyUnavailableException()
        : AppError(
              "SecureKeyUnavailableException: encryption key missing but encrypted data "
              "exists on disk") {}
};

// The store key that was found is not Base64 text of 32 bytes.
class StoreKeyFormatError : public FormatError {
  public:
    using FormatError::FormatError;
};

namespace store_names {
inline const QString settings = QStringLiteral("settings");
inline const QString customPresets = QStringLiteral("custom_presets");
inline const QString subscriptions = QStringLiteral("subscriptions");
inline const QString servers = QStringLiteral("servers");
inline const QString deviceParamsPresets = QStringLiteral("device_params_presets");
}  // namespace store_names

namespace settings_keys {
inline const QString storeKey = QStringLiteral("subs_storage_aes_key_v1");
inline const QString boxesEncrypted = QStringLiteral("subs_boxes_encrypted_v1");
}  // namespace settings_keys

// Where the stores live. The subscriptions folder is empty until start-up has set it.
struct StoreFolders {
    QString storeHome;
    QString subscriptionsFolder;
};

class StorageEncryption {
  public:
    StorageEncryption(ProtectedStore& protectedStore, StoreFolders& folders);

    // The store if it is open already (however it was opened), else opened with the store cipher
    // in `folder` or the store home.
    QCoro::Task<std::shared_ptr<KvStore>> openEncryptedBox(QString name,
                                                           std::optional<QString> folder = {});
    QCoro::Task<std::shared_ptr<const StoreCipher>> storeCipher();
    // The 32-byte key: from memory, the protected store, the former place in "settings" (moved
    // and erased there), or new. Throws SecureKeyUnavailableException, StoreKeyFormatError,
    // PlatformError.
    QCoro::Task<QByteArray> getOrCreateKey();
    // Makes sure the key exists and the encrypted stores were converted from plain files once.
    QCoro::Task<void> ensureEncryptedBoxesReady();

    // Called at each step of a store's conversion with the step's name: lets tests stop the
    // conversion where a crash could.
    std::function<void(std::string_view step, const QString& store)> conversionStep;

  private:
    QString settingsFolder() const;
    bool encryptedStoreFilesExist() const;
    void convertToEncrypted(const QString& name, const QString& folder,
                            const std::shared_ptr<const StoreCipher>& cipher);
    void step(std::string_view name, const QString& store) const;

    ProtectedStore& protectedStore_;
    StoreFolders& folders_;
    std::optional<QByteArray> key_;
};

}  // namespace orvane
