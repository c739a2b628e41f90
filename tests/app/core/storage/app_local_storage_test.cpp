#include <gtest/gtest.h>

#include "tests/support/await_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <unistd.h>

#include "app/core/storage/app_local_storage.h"
#include "app/core/storage/file_operations.h"
#include "app/core/utils/base64.h"
#include "tests/fakes/fake_protected_store.h"

namespace orvane {
namespace {

using test::FakeProtectedStore;

const QString kAllStores[] = {store_names::settings, store_names::customPresets,
                              store_names::subscriptions, store_names::servers,
                              store_names::deviceParamsPresets};

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

using test::awaitTask;

class AppLocalStorageTest : public testing::Test {
  protected:
    void TearDown() override { endProcess(); }

    QString home() const { return dir_.path() + "/Documents"; }
    QString program() const { return dir_.path() + "/program"; }
    QString subs() const { return program() + "/Subs"; }

    // What a process end does to the stores: all closed, the lock files gone.
    static void endProcess() {
        for (const QString& name : kAllStores) {
            if (auto store = KvStore::find(name)) {
                store->close();
            }
        }
    }

    // A fresh start of the program: new objects, nothing in memory.
    AppLocalStorage& start() {
        endProcess();
        storage_ = std::make_unique<AppLocalStorage>(keyring_, home(), program());
        return *storage_;
    }

    void writePlainStore(const QString& folder, const QString& name,
                         std::vector<std::pair<StoreKey, Json>> entries) {
        auto store = KvStore::open({name, folder, nullptr});
        store->putAll(std::move(entries));
        store->close();
    }

    std::shared_ptr<const StoreCipher> keyringCipher() {
        const auto key = decodeBase64(QStringView(keyring_.values.at(settings_keys::storeKey)));
        return std::make_shared<StoreCipher>(*key);
    }

    QTemporaryDir dir_;
    FakeProtectedStore keyring_;
    std::unique_ptr<AppLocalStorage> storage_;
};

TEST_F(AppLocalStorageTest, FirstStartCreatesKeyFolderFlagAndEmptyEncryptedSubscriptions) {
    awaitTask(start().initialize());

    ASSERT_TRUE(keyring_.values.contains(settings_keys::storeKey));
    EXPECT_EQ(decodeBase64(QStringView(keyring_.values[settings_keys::storeKey]))->size(), 32);
    EXPECT_EQ(storage_->settingsBox()->get(settings_keys::boxesEncrypted), Json(true));
    EXPECT_TRUE(QFileInfo(subs()).isDir());
    auto subscriptions = KvStore::find(store_names::subscriptions);
    ASSERT_NE(subscriptions, nullptr);
    EXPECT_TRUE(subscriptions->isEncrypted());
    EXPECT_EQ(subscriptions->path(), KvStore::storeFilePath(subs(), "subscriptions"));
    EXPECT_EQ(subscriptions->size(), 0u);
    EXPECT_EQ(QFileInfo(subscriptions->path()).permissions() & 0x0077, 0)
        << "store files are owner-only";
}

TEST_F(AppLocalStorageTest, OlderLayoutIsMovedIntoSubsAndEncrypted) {
    writePlainStore(home(), "servers", {{QString("s1"), Json{{"remark", "vless://secret@h:1"}}}});
    writePlainStore(home(), "subscriptions", {{QString("sub1"), Json{{"url", "https://x"}}}});

    awaitTask(start().initialize());

    for (const char* name : {"servers", "subscriptions"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(QFile::exists(KvStore::storeFilePath(home(), name)));
        EXPECT_FALSE(QFile::exists(KvStore::lockFilePath(home(), name)));
        const QByteArray bytes = readFile(KvStore::storeFilePath(subs(), name));
        EXPECT_FALSE(bytes.isEmpty());
        EXPECT_FALSE(bytes.contains("secret") || bytes.contains("https")) << "encrypted";
    }
    auto servers = QCoro::waitFor(storage_->openServersBox());
    EXPECT_EQ(servers->get(QString("s1")), (Json{{"remark", "vless://secret@h:1"}}));

    // A later start finds everything where it was put.
    awaitTask(start().initialize());
    EXPECT_EQ(KvStore::find("subscriptions")->get(QString("sub1")), (Json{{"url", "https://x"}}));
}

TEST_F(AppLocalStorageTest, LegacyKeyMovesToTheProtectedStoreAndLeavesTheSettingsFile) {
    const QString legacyKey = QString::fromStdString(encodeBase64(QByteArray(32, 'L')));
    writePlainStore(
        home(), "settings",
        {{settings_keys::storeKey, legacyKey.toStdString()}, {QString("theme_mode"), "dark"}});
    auto encrypted = KvStore::open(
        {"subscriptions", subs(), std::make_shared<StoreCipher>(QByteArray(32, 'L'))});
    encrypted->put(QString("sub"), "kept");
    encrypted->close();

    awaitTask(start().initialize());

    EXPECT_EQ(keyring_.values[settings_keys::storeKey], legacyKey);
    EXPECT_FALSE(readFile(KvStore::storeFilePath(home(), "settings")).contains(legacyKey.toUtf8()));
    EXPECT_EQ(storage_->settingsBox()->get(QString("theme_mode")), Json("dark"));
    EXPECT_EQ(KvStore::find("subscriptions")->get(QString("sub")), Json("kept"));
}

TEST_F(AppLocalStorageTest, MissingKeyWithEncryptedDataIsReportedUntilTheDataIsGone) {
    awaitTask(start().initialize());
    awaitTask(storage_->openServersBox());
    KvStore::find("servers")->put(QString("s"), 1);
    keyring_.values.clear();

    try {
        awaitTask(start().initialize());
        FAIL() << "expected SecureKeyUnavailableException";
    } catch (const SecureKeyUnavailableException& error) {
        EXPECT_STREQ(error.what(),
                     "SecureKeyUnavailableException: encryption key missing but encrypted data "
                     "exists on disk");
    }
    EXPECT_NE(KvStore::find("settings"), nullptr) << "the plain stores are open by then";
    EXPECT_EQ(KvStore::find("subscriptions"), nullptr);

    endProcess();
    for (const char* name : {"servers", "subscriptions"}) {
        QFile::remove(KvStore::storeFilePath(subs(), name));
    }
    awaitTask(start().initialize());
    EXPECT_TRUE(keyring_.values.contains(settings_keys::storeKey));
}

TEST_F(AppLocalStorageTest, FlagAlreadySetNeverOpensAStoreWithoutTheCipher) {
    awaitTask(start().initialize());
    endProcess();
    writePlainStore(subs(), "servers", {{QString("s"), "plain"}});
    const QByteArray plainBytes = readFile(KvStore::storeFilePath(subs(), "servers"));

    awaitTask(start().initialize());
    EXPECT_EQ(KvStore::find("servers"), nullptr);
    EXPECT_EQ(readFile(KvStore::storeFilePath(subs(), "servers")), plainBytes);
    EXPECT_THROW(awaitTask(storage_->openServersBox()), StoreKeyMismatchError);
    EXPECT_EQ(readFile(KvStore::storeFilePath(subs(), "servers")), plainBytes);
}

TEST_F(AppLocalStorageTest, BadStoredKeysAreClearErrorsAndAFreshKeyIsReadBack) {
    for (const QString& stored : {QStringLiteral("not base64!"),
                                  QString::fromStdString(encodeBase64(QByteArray(16, 'k')))}) {
        SCOPED_TRACE(stored.toStdString());
        keyring_.values[settings_keys::storeKey] = stored;
        EXPECT_THROW(awaitTask(start().initialize()), StoreKeyFormatError);
    }
    keyring_.values.clear();
    keyring_.dropWrites = true;
    EXPECT_THROW(awaitTask(start().initialize()), PlatformError);
    EXPECT_EQ(KvStore::find("subscriptions"), nullptr);
}

TEST_F(AppLocalStorageTest, ConversionCutShortAtAnyStepLosesNothing) {
    const char* steps[] = {"read", "copied", "erased", "finishing"};
    for (const char* stopAt : steps) {
        for (const QString& store :
             {store_names::subscriptions, store_names::servers, store_names::deviceParamsPresets}) {
            SCOPED_TRACE(std::string(stopAt) + " in " + store.toStdString());
            QTemporaryDir dir;
            const QString home = dir.path() + "/Documents";
            const QString program = dir.path() + "/program";
            const QString folder =
                store == store_names::deviceParamsPresets ? home : program + "/Subs";
            QDir().mkpath(folder);
            writePlainStore(home, "settings", {{QString("theme_mode"), "light"}});
            for (const QString& name : {store_names::subscriptions, store_names::servers,
                                        store_names::deviceParamsPresets}) {
                const QString at =
                    name == store_names::deviceParamsPresets ? home : program + "/Subs";
                writePlainStore(at, name, {{QString("a"), name.toStdString()}, {QString("b"), 2}});
            }

            // The first start dies at the chosen step; "finishing" only happens on the second.
            FakeProtectedStore keyring;
            bool died = false;
            {
                AppLocalStorage first(keyring, home, program);
                const bool midErase = std::string_view(stopAt) == "finishing";
                first.encryption().conversionStep = [&](std::string_view step,
                                                        const QString& name) {
                    if (name != store || step != (midErase ? "copied" : stopAt)) {
                        return;
                    }
                    if (midErase) {
                        // Killed halfway through zeroing the plain file.
                        QFile plain(KvStore::storeFilePath(folder, name));
                        plain.open(QIODevice::ReadWrite);
                        plain.write(QByteArray(plain.size() / 2, '\0'));
                    }
                    died = true;
                    throw std::runtime_error("killed");
                };
                EXPECT_THROW(awaitTask(first.initialize()), std::runtime_error);
            }
            EXPECT_TRUE(died);
            endProcess();

            AppLocalStorage second(keyring, home, program);
            awaitTask(second.initialize());
            for (const QString& name : {store_names::subscriptions, store_names::servers,
                                        store_names::deviceParamsPresets}) {
                SCOPED_TRACE(name.toStdString());
                std::shared_ptr<KvStore> box =
                    name == store_names::subscriptions
                        ? QCoro::waitFor(second.openSubscriptionsBox())
                    : name == store_names::servers
                        ? QCoro::waitFor(second.openServersBox())
                        : QCoro::waitFor(second.openDeviceParamsPresetsBox());
                EXPECT_TRUE(box->isEncrypted());
                EXPECT_EQ(box->get(QString("a")), Json(name.toStdString()));
                EXPECT_EQ(box->get(QString("b")), Json(2));
            }
            endProcess();
        }
    }
}

TEST(FileOperationsTest, EraseZeroesThenDeletesAndNeverReachesThroughALinkOrSecondName) {
    QTemporaryDir dir;
    const QString empty = dir.path() + "/empty";
    QFile(empty).open(QIODevice::WriteOnly);
    eraseFile(empty);
    EXPECT_FALSE(QFile::exists(empty));

    const QString target = dir.path() + "/target";
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("secret data");
    }
    const QString link = dir.path() + "/link";
    ASSERT_TRUE(QFile::link(target, link));
    eraseFile(link);
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readFile(target), QByteArray("secret data"));

    // A descriptor kept open sees what the erase left on the disk blocks after the name is gone.
    QFile seen(target);
    ASSERT_TRUE(seen.open(QIODevice::ReadOnly));
    eraseFile(target);
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_EQ(seen.readAll(), QByteArray(11, '\0'));

    // A file with a second name is not only ours: its name goes, its bytes stay.
    const QString shared = dir.path() + "/shared";
    const QString otherName = dir.path() + "/other";
    {
        QFile file(shared);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("other data");
    }
    ASSERT_EQ(
        ::link(QFile::encodeName(shared).constData(), QFile::encodeName(otherName).constData()), 0);
    eraseFile(shared);
    EXPECT_FALSE(QFile::exists(shared));
    EXPECT_EQ(readFile(otherName), QByteArray("other data"));

    eraseFile(dir.path() + "/missing");  // nothing to do, nothing thrown
}

}  // namespace
}  // namespace orvane
