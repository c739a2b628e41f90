// The keychain store against a real Secret Service. The suite KeychainProtectedStoreTest needs
// the private keyring that scripts/with-test-keyring.sh starts (ctest runs it so as the entry
// ProtectedStoreKeychain) and skips anywhere else, so a plain run never waits on a keyring prompt.
#include "app/core/platform/protected_store.h"

#include "app/core/log/log_service.h"
#include "app/core/utils/errors.h"

#include <gtest/gtest.h>

#include "tests/support/protected_store_calls.h"

#include <qcoro/qcorotask.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <optional>
#include <string>
#include <type_traits>

namespace orvane {
namespace {

using test::Outcome;
using test::readKey;
using test::removeKey;
using test::writeKey;

// The info lines of the tag "Storage" logged since the log was last cleared.
QStringList storageLines() {
    QStringList lines;
    for (const LogEntryPtr& entry : appLog().entries()) {
        if (entry->tag == QStringLiteral("Storage") && entry->level == LogLevel::info) {
            lines << entry->message;
        }
    }
    return lines;
}

// The skip sits in SetUp because a skip raised there also keeps the test body from running, so no
// test of this suite touches a keyring unless the script's variable is present.
class KeychainProtectedStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Only the exact value "1" opens the suite; an unset variable or another value leads to a
        // skip.
        if (qgetenv("ORVANE_TEST_KEYRING") != "1") {
            // This variable carries a reason why the keyring could not be provided. When it has
            // text, that text goes into the skip message, and GTEST_SKIP returns at once, so the
            // general hint below is shown only when no reason was given.
            const QByteArray missing = qgetenv("ORVANE_TEST_KEYRING_MISSING");
            if (!missing.isEmpty()) {
                GTEST_SKIP() << "no test keyring: " << missing.toStdString();
            }
            GTEST_SKIP() << "needs the private keyring of scripts/with-test-keyring.sh "
                            "(ctest entry ProtectedStoreKeychain)";
        }
    }
};

// The writes go through one store object and the reads through a second one made after the first
// is gone, so the values must come from the keyring and not from memory held by the writer.
TEST_F(KeychainProtectedStoreTest, KeepsReplacesAndRemovesValues) {
    // Cyrillic, quotation marks and a character outside the 16-bit range: a narrow encoding or a
    // quoting mistake on the way would change this text.
    const QString unicode = QStringLiteral("пароль \"quoted\" 🚀");
    {
        KeychainProtectedStore store;
        ASSERT_FALSE(writeKey(store, QStringLiteral("proxy_password_v1"), unicode).failed);
        ASSERT_FALSE(
            writeKey(store, QStringLiteral("proxy_username_v1"), QStringLiteral("alice")).failed);
        // The second write to the same key has to replace "alice"; the reads below accept only
        // "bob".
        ASSERT_FALSE(
            writeKey(store, QStringLiteral("proxy_username_v1"), QStringLiteral("bob")).failed);
    }

    KeychainProtectedStore store;
    EXPECT_EQ(readKey(store, QStringLiteral("proxy_password_v1")).value, unicode);
    EXPECT_EQ(readKey(store, QStringLiteral("proxy_username_v1")).value, QStringLiteral("bob"));
    // A key that was never written is a successful read without a value. Callers tell it from a
    // broken keychain by the failed flag, so both parts are checked.
    const Outcome missing = readKey(store, QStringLiteral("remote_support_token_v1"));
    EXPECT_FALSE(missing.failed) << missing.message;
    EXPECT_EQ(missing.value, std::nullopt);

    const Outcome removed = removeKey(store, QStringLiteral("proxy_password_v1"));
    EXPECT_FALSE(removed.failed) << removed.message;
    // The removed key is gone while its neighbour keeps its value, so removal works on one key and
    // not on the whole service.
    EXPECT_EQ(readKey(store, QStringLiteral("proxy_password_v1")).value, std::nullopt);
    EXPECT_EQ(readKey(store, QStringLiteral("proxy_username_v1")).value, QStringLiteral("bob"));

    // Removing an absent key succeeds, so a caller can remove without reading first.
    const Outcome removedAgain = removeKey(store, QStringLiteral("proxy_password_v1"));
    EXPECT_FALSE(removedAgain.failed) << removedAgain.message;
}

// An optional that holds an empty string differs from std::nullopt, so the last check fails if an
// empty value is dropped on write or reported as missing on read. Null and empty QStrings compare
// equal, so either form passes.
TEST_F(KeychainProtectedStoreTest, EmptyValueIsStoredNotMissing) {
    KeychainProtectedStore store;
    ASSERT_FALSE(writeKey(store, QStringLiteral("proxy_username_v1"), QString()).failed);
    const Outcome read = readKey(store, QStringLiteral("proxy_username_v1"));
    EXPECT_FALSE(read.failed) << read.message;
    EXPECT_EQ(read.value, QString());
}

TEST_F(KeychainProtectedStoreTest, ValuesLiveInTheSecretServiceUnderTheServiceName) {
    KeychainProtectedStore store;
    ASSERT_FALSE(writeKey(store, QStringLiteral("store_key"), QStringLiteral("c2VjcmV0")).failed);

    // Same key, other service name: the read must find nothing, which shows that the service name
    // is part of what identifies a value.
    KeychainProtectedStore other(QStringLiteral("orvane-other"));
    EXPECT_EQ(readKey(other, QStringLiteral("store_key")).value, std::nullopt);

    const QString secretTool = QStandardPaths::findExecutable(QStringLiteral("secret-tool"));
    // The check of the service name has already run here, so a machine without the tool loses only
    // the look from outside.
    if (secretTool.isEmpty()) {
        GTEST_SKIP() << "secret-tool is not installed; the keyring itself was not inspected";
    }
    // Asked from outside, the keyring has the value: nothing fell back to a plain file.
    QProcess lookup;
    // The search goes by the attribute "user", under which the key name is stored; the service
    // name is checked in the output instead.
    lookup.start(secretTool,
                 {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--unlock"),
                  QStringLiteral("user"), QStringLiteral("store_key")});
    // The limit of ten seconds keeps a tool that waits for a prompt from hanging the run.
    ASSERT_TRUE(lookup.waitForFinished(10000));
    // Both streams are joined, so the checks do not depend on which one the tool uses for the
    // secret and which for the attributes.
    const QString found =
        QString::fromUtf8(lookup.readAllStandardOutput() + lookup.readAllStandardError());
    EXPECT_TRUE(found.contains(QStringLiteral("secret = c2VjcmV0"))) << found.toStdString();
    // The line end belongs to the match: without it a longer service name such as "orvane-other"
    // would pass too.
    EXPECT_TRUE(found.contains(QStringLiteral("= orvane\n"))) << found.toStdString();
}

TEST_F(KeychainProtectedStoreTest, PlatformStoreIsTheKeychainWhenASecretServiceAnswers) {
    appLog().clear();
    const std::unique_ptr<ProtectedStore> store = createProtectedStore();
    EXPECT_NE(dynamic_cast<KeychainProtectedStore*>(store.get()), nullptr);
    // The whole list is compared, so a second info line, for example one about a fallback, would
    // fail the test.
    EXPECT_EQ(storageLines(),
              QStringList{QStringLiteral("Protected values are kept in the system keychain.")});
}

// Without a reachable session bus: runs in every plain test run.
class ProtectedStoreWithoutBusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        previous_ = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        // qgetenv returns an empty array both for an unset and for an empty variable, so this flag
        // is what lets TearDown restore the right one of the two.
        hadPrevious_ = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
        // The address names a socket inside a fresh temporary folder where nothing exists, so
        // connecting fails even on a desktop with a running bus. It has to be set before a test
        // creates its store.
        qputenv("DBUS_SESSION_BUS_ADDRESS",
                "unix:path=" + QFile::encodeName(dir_.path()) + "/no-bus-here");
        appLog().clear();
    }
    void TearDown() override {
        if (hadPrevious_) {
            qputenv("DBUS_SESSION_BUS_ADDRESS", previous_);
        } else {
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
    }

    QTemporaryDir dir_;
    QByteArray previous_;
    bool hadPrevious_ = false;
};

TEST_F(ProtectedStoreWithoutBusTest, PlatformStoreFallsBackToTheOwnerOnlyFile) {
    const std::unique_ptr<ProtectedStore> store = createProtectedStore();
    const auto* file = dynamic_cast<FileProtectedStore*>(store.get());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->filePath(), FileProtectedStore::defaultFilePath());
    EXPECT_EQ(storageLines(),
              QStringList{QStringLiteral("No Secret Service on the session bus; protected values "
                                         "are kept in an owner-only file in the user's data "
                                         "folder.")});
}

// An unreachable keychain must never look like an empty one: the caller would make a new store
// key or drop the saved credentials.
TEST_F(ProtectedStoreWithoutBusTest, UnreachableKeychainFailsEveryOperation) {
    // The keychain store is built directly, because createProtectedStore would choose the file
    // store here and hide the keychain's own errors.
    KeychainProtectedStore store;
    const Outcome read = readKey(store, QStringLiteral("subs_storage_aes_key_v1"));
    const Outcome written =
        writeKey(store, QStringLiteral("proxy_password_v1"), QStringLiteral("s3cr3t-value"));
    const Outcome removed = removeKey(store, QStringLiteral("proxy_password_v1"));

    for (const Outcome* outcome : {&read, &written, &removed}) {
        EXPECT_TRUE(outcome->failed);
        EXPECT_EQ(outcome->code, "KEYCHAIN");
        EXPECT_NE(outcome->message.find("The system keychain could not"), std::string::npos)
            << outcome->message;
        // The error text may reach a log or the screen, so it must not repeat the value that was
        // being written.
        EXPECT_EQ(outcome->message.find("s3cr3t-value"), std::string::npos);
    }
    EXPECT_EQ(read.value, std::nullopt);
}

}  // namespace
}  // namespace orvane
