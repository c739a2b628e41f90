/*
 * Settles which folder each store lies in, carries older store files over, and opens the stores.
 * initialize() comes first: it picks the subscriptions folder, since the moves and the encrypted
 * stores both read it from folders_, then moves files, opens the plain stores and has encryption_
 * ready the encrypted ones. The plain stores are afterwards looked up by name among KvStore's open
 * stores, so this class keeps no pointer to them.
 */
#include "app/core/storage/app_local_storage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "app/core/log/log_service.h"
#include "app/core/storage/file_operations.h"

namespace orvane {

// folders_ is declared before encryption_ and so is complete when handed to it. The subscriptions
// folder stays empty until initialize() has settled on one.
AppLocalStorage::AppLocalStorage(ProtectedStore& protectedStore, QString storeHome,
                                 QString executableFolder)
    : folders_{std::move(storeHome), QString()},
      executableFolder_(std::move(executableFolder)),
      encryption_(protectedStore, folders_) {}

QString AppLocalStorage::defaultStoreHome() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString AppLocalStorage::defaultExecutableFolder() {
    return QCoreApplication::applicationDirPath();
}

QCoro::Task<void> AppLocalStorage::initialize() {
    QString subscriptions = executableFolder_ + QStringLiteral("/Subs");
    if (!QDir().mkpath(subscriptions)) {
        // A program installed where users cannot write (a system folder on Linux) keeps the
        // subscription stores with its other per-user data instead.
        const QString fallback = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                                 QStringLiteral("/Subs");
        appLog().w(QStringLiteral("Storage"),
                   "The folder beside the program is not writable; subscriptions are kept in " +
                       fallback + ".");
        if (!QDir().mkpath(fallback)) {
            throw StoreIoError("The subscriptions folder could not be created.");
        }
        subscriptions = fallback;
    }
    folders_.subscriptionsFolder = subscriptions;

    // Done before either store is opened: KvStore::open creates a missing file, and a target that
    // exists stops the move.
    moveOlderData(store_names::subscriptions);
    moveOlderData(store_names::servers);

    openPlain(store_names::settings);
    openPlain(store_names::customPresets);

    co_await encryption_.ensureEncryptedBoxesReady();
    co_await openSubscriptionsBox();
}

// Versions before the subscriptions folder kept both subscription stores in the store home.
void AppLocalStorage::moveOlderData(const QString& name) {
    const QString target = KvStore::storeFilePath(folders_.subscriptionsFolder, name);
    const QString source = KvStore::storeFilePath(folders_.storeHome, name);
    // An existing target wins, so a later start leaves the newer data alone; with no source, as on
    // a fresh installation, there is nothing to move.
    if (QFileInfo::exists(target) || !QFileInfo::exists(source)) {
        return;
    }
    copyFileDurably(source, target);
    const QString oldLock = KvStore::lockFilePath(folders_.storeHome, name);
    if (QFileInfo::exists(oldLock)) {
        copyFileDurably(oldLock, KvStore::lockFilePath(folders_.subscriptionsFolder, name));
        eraseFile(oldLock);
    }
    // Last, once the target is flushed to disk: a copy that throws leaves the old data where it
    // was.
    eraseFile(source);
}

// The null cipher makes the store plain. A store already open under this name is returned as it
// is, whatever its folder.
std::shared_ptr<KvStore> AppLocalStorage::openPlain(const QString& name) {
    return KvStore::open({name, folders_.storeHome, nullptr});
}

QString AppLocalStorage::subscriptionStoresFolder() const {
    return folders_.subscriptionsFolder.isEmpty() ? folders_.storeHome
                                                  : folders_.subscriptionsFolder;
}

QCoro::Task<std::shared_ptr<KvStore>> AppLocalStorage::openSubscriptionsBox() {
    co_return co_await encryption_.openEncryptedBox(store_names::subscriptions,
                                                    subscriptionStoresFolder());
}

QCoro::Task<std::shared_ptr<KvStore>> AppLocalStorage::openServersBox() {
    co_return co_await encryption_.openEncryptedBox(store_names::servers,
                                                    subscriptionStoresFolder());
}

QCoro::Task<std::shared_ptr<KvStore>> AppLocalStorage::openDeviceParamsPresetsBox() {
    co_return co_await encryption_.openEncryptedBox(store_names::deviceParamsPresets,
                                                    folders_.storeHome);
}

// Null until initialize() has opened the store, and again once it is closed.
std::shared_ptr<KvStore> AppLocalStorage::settingsBox() const {
    return KvStore::find(store_names::settings);
}

std::shared_ptr<KvStore> AppLocalStorage::customPresetsBox() const {
    return KvStore::find(store_names::customPresets);
}

}  // namespace orvane
