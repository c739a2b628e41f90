#pragma once

// Where the application's stores lie and how they are opened at start.
//
//   settings, custom_presets            plain      the store home (the user's Documents folder)
//   subscriptions, servers              encrypted  "Subs" beside the executable
//   device_params_presets               encrypted  the store home

#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

#include "app/core/storage/kv_store.h"
#include "app/core/storage/storage_encryption.h"

namespace orvane {

class ProtectedStore;

class AppLocalStorage {
  public:
    // `storeHome` is the user's Documents folder and `executableFolder` the folder of the running
    // program; defaultStoreHome() and defaultExecutableFolder() give the real ones.
    AppLocalStorage(ProtectedStore& protectedStore, QString storeHome, QString executableFolder);

    static QString defaultStoreHome();
    static QString defaultExecutableFolder();

    // Moves older data, opens "settings" and "custom_presets", converts and opens the encrypted
    // stores. Throws SecureKeyUnavailableException when the key is gone but encrypted data is not
    // (the two plain stores are open by then); other failures pass through.
    QCoro::Task<void> initialize();

    QCoro::Task<std::shared_ptr<KvStore>> openSubscriptionsBox();
    QCoro::Task<std::shared_ptr<KvStore>> openServersBox();
    QCoro::Task<std::shared_ptr<KvStore>> openDeviceParamsPresetsBox();

    // The plain stores opened at start.
    [[nodiscard]] std::shared_ptr<KvStore> settingsBox() const;
    [[nodiscard]] std::shared_ptr<KvStore> customPresetsBox() const;

    [[nodiscard]] const StoreFolders& folders() const { return folders_; }
    [[nodiscard]] StorageEncryption& encryption() { return encryption_; }

  private:
    void moveOlderData(const QString& name);
    std::shared_ptr<KvStore> openPlain(const QString& name);
    [[nodiscard]] QString subscriptionStoresFolder() const;

    StoreFolders folders_;
    QString executableFolder_;
    StorageEncryption encryption_;
};

}  // namespace orvane
