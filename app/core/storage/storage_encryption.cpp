#include "app/core/storage/storage_encryption.h"

#include <QFileInfo>

#include <openssl/rand.h>

#include "app/core/log/log_service.h"
#include "app/core/platform/protected_store.h"
#include "app/core/storage/file_operations.h"
#include "app/core/utils/base64.h"

namespace orvane {

namespace {

const QString kLogTag = QStringLiteral("Storage");

QByteArray decodeKey(const QString& text) {
    auto bytes = decodeBase64(QStringView(text));
    if (!bytes || bytes->size() != StoreCipher::kKeySize) {
        throw StoreKeyFormatError(
            "The stored encryption key is damaged: it is not the Base64 text of 32 bytes.");
    }
    return *bytes;
}

// Only frames that a plain store cannot read are data that needs the lost key: an empty file or
// a plain file of an older version is no reason to refuse a new key.
bool encryptedDataExists(const QString& folder, const QString& name) {
    for (const QString& path :
         {KvStore::storeFilePath(folder, name), KvStore::compactionFilePath(folder, name)}) {
        if (KvStore::checkFirstFrame(path, nullptr) == KvStore::FirstFrame::checksumMismatch) {
            return true;
        }
    }
    return false;
}

}  // namespace

StorageEncryption::StorageEncryption(ProtectedStore& protectedStore, StoreFolders& folders)
    : protectedStore_(protectedStore), folders_(folders) {}

QString StorageEncryption::settingsFolder() const {
    const auto settings = KvStore::find(store_names::settings);
    if (!settings || settings->path().isEmpty()) {
        throw StateError(
            "The settings store must be open before the encrypted stores are migrated.");
    }
    return QFileInfo(settings->path()).absolutePath();
}

bool StorageEncryption::encryptedStoreFilesExist() const {
    // A folder that cannot be worked out counts as holding nothing.
    try {
        const QString folder = folders_.subscriptionsFolder.isEmpty()
                                   ? settingsFolder()
                                   : folders_.subscriptionsFolder;
        if (encryptedDataExists(folder, store_names::subscriptions) ||
            encryptedDataExists(folder, store_names::servers)) {
            return true;
        }
    } catch (const StateError&) {
    }
    try {
        return encryptedDataExists(settingsFolder(), store_names::deviceParamsPresets);
    } catch (const StateError&) {
        return false;
    }
}

QCoro::Task<QByteArray> StorageEncryption::getOrCreateKey() {
    // A copy: QCoro moves from any non-const lvalue given to co_return.
    if (key_) {
        co_return QByteArray(*key_);
    }
    const std::optional<QString> stored = co_await protectedStore_.read(settings_keys::storeKey);
    if (stored && !stored->isEmpty()) {
        key_ = decodeKey(*stored);
        co_return QByteArray(*key_);
    }

    // Older versions kept the key in the plain settings store. It moves to the protected store,
    // and the settings file is compacted so that the old text leaves the file.
    if (const auto settings = KvStore::find(store_names::settings)) {
        const auto legacy = settings->get(settings_keys::storeKey);
        if (legacy && legacy->is_string() && !legacy->get_ref<const std::string&>().empty()) {
            const QString text = QString::fromStdString(legacy->get<std::string>());
            const QByteArray key = decodeKey(text);
            co_await protectedStore_.write(settings_keys::storeKey, text);
            const std::optional<QString> kept =
                co_await protectedStore_.read(settings_keys::storeKey);
            if (kept != text) {
                throw PlatformError("KEY_NOT_KEPT",
                                    "The protected store did not keep the encryption key.");
            }
            if (settings->containsKey(settings_keys::storeKey)) {
                settings->deleteKey(settings_keys::storeKey);
                settings->compact();
            }
            key_ = key;
            co_return key;
        }
    }

    if (encryptedStoreFilesExist()) {
        throw SecureKeyUnavailableException();
    }

    QByteArray fresh(StoreCipher::kKeySize, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(fresh.data()), StoreCipher::kKeySize) != 1) {
        throw StateError("The secure random generator failed.");
    }
    const QString text = QString::fromStdString(encodeBase64(fresh));
    co_await protectedStore_.write(settings_keys::storeKey, text);
    // Encrypting with a key the keyring silently dropped would lose everything at the next start.
    const std::optional<QString> kept = co_await protectedStore_.read(settings_keys::storeKey);
    if (kept != text) {
        throw PlatformError("KEY_NOT_KEPT", "The protected store did not keep the encryption key.");
    }
    key_ = fresh;
    co_return fresh;
}

QCoro::Task<std::shared_ptr<const StoreCipher>> StorageEncryption::storeCipher() {
    const QByteArray key = co_await getOrCreateKey();
    co_return std::make_shared<const StoreCipher>(key);
}

QCoro::Task<std::shared_ptr<KvStore>> StorageEncryption::openEncryptedBox(
    QString name, std::optional<QString> folder) {
    if (auto open = KvStore::find(name)) {
        co_return open;
    }
    const auto cipher = co_await storeCipher();
    co_return KvStore::open({name, folder.value_or(folders_.storeHome), cipher});
}

QCoro::Task<void> StorageEncryption::ensureEncryptedBoxesReady() {
    const auto cipher = co_await storeCipher();
    const auto settings = KvStore::find(store_names::settings);
    if (settings && settings->get(settings_keys::boxesEncrypted) == Json(true)) {
        co_return;
    }
    for (const QString& name :
         {store_names::subscriptions, store_names::servers, store_names::deviceParamsPresets}) {
        const bool inSubscriptionsFolder =
            name != store_names::deviceParamsPresets && !folders_.subscriptionsFolder.isEmpty();
        convertToEncrypted(
            name, inSubscriptionsFolder ? folders_.subscriptionsFolder : settingsFolder(), cipher);
    }
    KvStore::find(store_names::settings)->put(settings_keys::boxesEncrypted, true);
}

void StorageEncryption::step(std::string_view name, const QString& store) const {
    if (conversionStep) {
        conversionStep(name, store);
    }
}

// The encrypted copy is complete on disk (as the store's compaction file) before the plain file
// is erased, so a crash at any point loses nothing and the next start finishes the job.
void StorageEncryption::convertToEncrypted(const QString& name, const QString& folder,
                                           const std::shared_ptr<const StoreCipher>& cipher) {
    if (auto open = KvStore::find(name)) {
        open->close();
    }
    const QString storePath = KvStore::storeFilePath(folder, name);
    const QString compactionPath = KvStore::compactionFilePath(folder, name);
    const QString lockPath = KvStore::lockFilePath(folder, name);

    if (KvStore::checkFirstFrame(storePath, cipher.get()) == KvStore::FirstFrame::valid) {
        return;  // encrypted already
    }
    if (KvStore::checkFirstFrame(compactionPath, cipher.get()) == KvStore::FirstFrame::valid) {
        // A conversion was cut short after its copy was complete.
        step("finishing", name);
        eraseFile(storePath);
        eraseFile(lockPath);
        KvStore::open({name, folder, cipher});
        return;
    }
    switch (KvStore::checkFirstFrame(storePath, nullptr)) {
        case KvStore::FirstFrame::absent:
            return;
        case KvStore::FirstFrame::checksumMismatch:
            // Not a plain store file (another key, or not ours): left exactly as it is.
            return;
        default:
            break;
    }

    std::vector<std::pair<StoreKey, Json>> entries;
    try {
        const auto plain = KvStore::open({name, folder, nullptr});
        entries = plain->entries();
        plain->close();
    } catch (const std::exception& error) {
        appLog().w(kLogTag, "The plain store \"" + name +
                                "\" was left as it is: " + QString::fromUtf8(error.what()));
        return;
    }
    step("read", name);
    if (!entries.empty()) {
        KvStore::writeWholeFile(compactionPath, entries, cipher.get());
        step("copied", name);
    }
    eraseFile(storePath);
    step("erased", name);
    eraseFile(lockPath);
    KvStore::open({name, folder, cipher});
}

}  // namespace orvane
