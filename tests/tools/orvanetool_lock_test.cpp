/*
 * Runs the tool's lock command and compares its output with the stores it leaves in a temporary
 * folder. Commands that act on a store go through the fixture's lock(), and what they saved is
 * read back in the test through stored(). Runs within one test share nothing but that folder, so
 * each sees what the earlier ones wrote. The hash subcommand works from its arguments alone and is
 * used to work out the hash that the stores should hold.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <string>

#include "app/core/platform/protected_store.h"
#include "app/core/security/app_lock_service.h"
#include "app/core/storage/kv_store.h"
#include "app/core/utils/base64.h"
#include "tests/support/await_task.h"
#include "tests/support/tool_runner.h"

namespace orvane {
namespace {

using test::runTool;
using test::ToolRun;

class OrvanetoolLockTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(QFileInfo(test::toolPath()).isExecutable()) << test::toolPath().toStdString();
        ASSERT_TRUE(dir_.isValid());
    }
    // Wraps the arguments on both sides: {"verify", "97531"} becomes lock verify 97531 --store
    // followed by the folder. args is a copy, so the caller's list stays as it was.
    ToolRun lock(QStringList args) {
        args.prepend(QStringLiteral("lock"));
        return runTool(args << QStringLiteral("--store") << dir_.path());
    }
    // Gives a null string when the key is absent or its value is not a string. The store is closed
    // before returning, so the test holds none open while the next command works on the folder.
    QString stored(const char* key) {
        auto settings = KvStore::open({QStringLiteral("settings"), dir_.path(), nullptr});
        const auto value = settings->get(QString::fromLatin1(key));
        settings->close();
        return value && value->is_string() ? QString::fromStdString(value->get<std::string>())
                                           : QString();
    }

    QTemporaryDir dir_;
};

TEST_F(OrvanetoolLockTest, HashPrintsTheStoredFormOfAPinsKey) {
    // The keys `openssl kdf ... PBKDF2` gives for these salts, in Base64.
    struct Case {
        const char* pin;
        const char* salt;
        const char* hash;
    };
    for (const Case& c :
         {Case{"1234", "AAECAwQFBgcICQoLDA0ODw==", "UHAyHKNNva/pslNx0cD4O8r+Bz+64fInTwCm1saOmJk="},
          Case{"87654321",
               "/+7dzLuqmYh3ZlVEMyIRAA==", "hWZO3yYRpV8Bbd7G9vphW5YrmvnHUPENbbXjvcsE+jM="}}) {
        SCOPED_TRACE(c.pin);
        const ToolRun run =
            runTool({QStringLiteral("lock"), QStringLiteral("hash"), QString::fromLatin1(c.pin),
                     QStringLiteral("--salt"), QString::fromLatin1(c.salt)});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, QString::fromLatin1(c.hash) + QLatin1Char('\n'));
    }
    // A salt that is present but cannot be decoded is a failure of the command, code 1; leaving
    // --salt out, as below, is a usage error, code 2.
    const ToolRun badSalt =
        runTool({QStringLiteral("lock"), QStringLiteral("hash"), QStringLiteral("1234"),
                 QStringLiteral("--salt"), QStringLiteral("not base64")});
    EXPECT_EQ(badSalt.exitCode, 1);
    EXPECT_TRUE(badSalt.err.contains(QStringLiteral("not valid Base64")))
        << badSalt.err.toStdString();
    EXPECT_EQ(
        runTool({QStringLiteral("lock"), QStringLiteral("hash"), QStringLiteral("1234")}).exitCode,
        2);
}

TEST_F(OrvanetoolLockTest, ServiceCommandsWorkOnTheStoresOfAFolder) {
    // The state of a folder where no PIN was set. It is compared again after disable, which must
    // bring back exactly this line.
    const QString fresh = QStringLiteral(
        "{\"pinSet\":false,\"pinLength\":null,\"biometricSwitch\":false,"
        "\"biometricsAvailable\":false}\n");
    EXPECT_EQ(lock({QStringLiteral("state")}).out, fresh);

    EXPECT_EQ(lock({QStringLiteral("set-pin"), QStringLiteral("97531")}).exitCode, 0);
    EXPECT_EQ(lock({QStringLiteral("verify"), QStringLiteral("97531")}).out, "true\n");
    EXPECT_EQ(lock({QStringLiteral("verify"), QStringLiteral("97532")}).out, "false\n");
    // The length 5 is the number of digits in 97531.
    EXPECT_EQ(lock({QStringLiteral("state")}).out,
              QStringLiteral("{\"pinSet\":true,\"pinLength\":5,\"biometricSwitch\":false,"
                             "\"biometricsAvailable\":false}\n"));
    // What set-pin stored is what hash prints for its salt.
    const ToolRun hash =
        runTool({QStringLiteral("lock"), QStringLiteral("hash"), QStringLiteral("97531"),
                 QStringLiteral("--salt"), stored(app_lock_keys::pinSalt)});
    // The salt is read from the store, because the hash can be reproduced only with the one
    // set-pin saved. The added newline is the one the tool prints.
    EXPECT_EQ(hash.out, stored(app_lock_keys::pinHash) + QLatin1Char('\n'));

    EXPECT_EQ(lock({QStringLiteral("disable")}).exitCode, 0);
    EXPECT_EQ(lock({QStringLiteral("state")}).out, fresh);
    // Without a PIN verify is a usage error, not a "false".
    EXPECT_EQ(lock({QStringLiteral("verify")}).exitCode, 2);
    EXPECT_EQ(lock({QStringLiteral("shout")}).exitCode, 2);
}

TEST_F(OrvanetoolLockTest, AnOlderVersionsPinInTheFoldersProtectedStoreIsTakenOver) {
    // Writes the older layout by hand: salt and hash go into protected_store.json in the same
    // folder, and no PIN length is recorded.
    FileProtectedStore older(QDir(dir_.path()).filePath(QStringLiteral("protected_store.json")));
    const QByteArray salt(16, '\x33');
    test::awaitTask(older.write(QString::fromLatin1(app_lock_keys::pinSalt),
                                QString::fromStdString(encodeBase64(salt))));
    // The hash is computed with the very salt stored above, or verify could not match it. Its
    // output is trimmed before storing because the tool ends it with a newline.
    const ToolRun hash =
        runTool({QStringLiteral("lock"), QStringLiteral("hash"), QStringLiteral("2580"),
                 QStringLiteral("--salt"), QString::fromStdString(encodeBase64(salt))});
    test::awaitTask(older.write(QString::fromLatin1(app_lock_keys::pinHash), hash.out.trimmed()));

    EXPECT_EQ(lock({QStringLiteral("verify"), QStringLiteral("2580")}).out, "true\n");
    // stored() reads the settings store, which the test did not write to, so finding the hash
    // there shows that the verify run moved it over. This check has to come after that run.
    EXPECT_EQ(stored(app_lock_keys::pinHash), hash.out.trimmed());
    // pinLength stays null although 2580 has four digits, since the older entries hold no length
    // to take over.
    EXPECT_EQ(lock({QStringLiteral("state")}).out,
              QStringLiteral("{\"pinSet\":true,\"pinLength\":null,\"biometricSwitch\":false,"
                             "\"biometricsAvailable\":false}\n"));
}

}  // namespace
}  // namespace orvane
