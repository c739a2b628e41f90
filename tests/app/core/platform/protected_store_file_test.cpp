/*
 * Exercises FileProtectedStore against real files: it keeps strings as one JSON object in a file
 * and folder open to their owner alone. The tests read, write and remove keys through helpers that
 * report an Outcome, then inspect the file directly for its mode, inode and bytes. Together they
 * pin that a change replaces the file as a whole, that a damaged or linked file is refused and
 * left untouched, and that a failed write does not reveal the value.
 */
#include "app/core/platform/protected_store.h"

#include "app/core/utils/errors.h"
#include "app/core/utils/json.h"

#include <gtest/gtest.h>

#include "tests/support/protected_store_calls.h"

#include <qcoro/qcorotask.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <type_traits>

namespace orvane {
namespace {

using test::Outcome;
using test::readKey;
using test::removeKey;
using test::writeKey;

// The mask keeps the setuid, setgid and sticky bits beside the permissions, so comparing with 0600
// also proves those are clear. If stat fails, the test is marked failed and the zeroed struct
// yields 0.
mode_t modeOf(const QString& path) {
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

// An inode number tells files apart only while both exist, as it may be reused after a deletion.
ino_t inodeOf(const QString& path) {
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_ino;
}

// A file that cannot be opened marks the test as failed and reads as empty, so the caller carries
// on.
QByteArray contentOf(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Creates missing parent folders and overwrites existing content in place. The ASSERTs leave only
// this helper, not the calling test. The file is closed on return, so the bytes are written before
// a store looks at them.
void putFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// GoogleTest builds a new fixture for each test, so no test sees files left by another.
class FileProtectedStoreTest : public ::testing::Test {
  protected:
    // Neither of the two nested folders exists at first, so the first write has to create both.
    QString folder() const { return dir_.path() + QStringLiteral("/data/orvane"); }
    QString path() const { return folder() + QStringLiteral("/protected_store.json"); }

    QTemporaryDir dir_;
};

TEST_F(FileProtectedStoreTest, KeepsPlainStringsAcrossInstances) {
    // Mixes Cyrillic, quotes, a backslash, a newline and a character that takes two UTF-16 units,
    // to strain both escaping and encoding.
    const QString unicode = QStringLiteral("пароль \"quoted\" \\ 🚀\n");
    {
        // This store is destroyed before the second one is made, so what the second reads can only
        // come from the file.
        FileProtectedStore store(path());
        ASSERT_FALSE(
            writeKey(store, QStringLiteral("subs_storage_aes_key_v1"), QStringLiteral("AAEC+/8="))
                .failed);
        ASSERT_FALSE(writeKey(store, QStringLiteral("proxy_password_v1"), unicode).failed);
        ASSERT_FALSE(writeKey(store, QStringLiteral("proxy_username_v1"), QString()).failed);
        ASSERT_FALSE(
            writeKey(store, QStringLiteral("proxy_username_v1"), QStringLiteral("bob")).failed);
    }

    FileProtectedStore reopened(path());
    EXPECT_EQ(readKey(reopened, QStringLiteral("subs_storage_aes_key_v1")).value,
              QStringLiteral("AAEC+/8="));
    EXPECT_EQ(readKey(reopened, QStringLiteral("proxy_password_v1")).value, unicode);
    EXPECT_EQ(readKey(reopened, QStringLiteral("proxy_username_v1")).value, QStringLiteral("bob"));
    // A key that was never written is not a failure: the call succeeds and holds no value.
    const Outcome missing = readKey(reopened, QStringLiteral("remote_support_token_v1"));
    EXPECT_FALSE(missing.failed);
    EXPECT_EQ(missing.value, std::nullopt);

    // One object of plain strings in first-written order; an overwrite keeps its place.
    const Json stored = parseUntrustedJson(contentOf(path()).toStdString());
    EXPECT_EQ(stored, Json::parse(R"({"subs_storage_aes_key_v1":"AAEC+/8=",)"
                                  R"("proxy_password_v1":"пароль \"quoted\" \\ 🚀\n",)"
                                  R"("proxy_username_v1":"bob"})"));
    EXPECT_EQ(stored.begin().key(), "subs_storage_aes_key_v1");
}

TEST_F(FileProtectedStoreTest, EmptyValueIsStoredNotMissing) {
    FileProtectedStore store(path());
    ASSERT_FALSE(writeKey(store, QStringLiteral("k"), QString()).failed);
    // Qt treats null and empty strings as equal, but an empty optional would not match, so this
    // separates "stored as empty" from "missing".
    EXPECT_EQ(readKey(store, QStringLiteral("k")).value, QString());
}

TEST_F(FileProtectedStoreTest, RemoveDropsOnlyThatKey) {
    FileProtectedStore store(path());
    ASSERT_FALSE(writeKey(store, QStringLiteral("a"), QStringLiteral("1")).failed);
    ASSERT_FALSE(writeKey(store, QStringLiteral("b"), QStringLiteral("2")).failed);

    EXPECT_FALSE(removeKey(store, QStringLiteral("a")).failed);
    // Removing a key that is already gone, or was never there, succeeds.
    EXPECT_FALSE(removeKey(store, QStringLiteral("a")).failed);
    EXPECT_FALSE(removeKey(store, QStringLiteral("never-there")).failed);

    EXPECT_EQ(readKey(store, QStringLiteral("a")).value, std::nullopt);
    EXPECT_EQ(readKey(store, QStringLiteral("b")).value, QStringLiteral("2"));
    EXPECT_EQ(parseUntrustedJson(contentOf(path()).toStdString()), Json::parse(R"({"b":"2"})"));
}

TEST_F(FileProtectedStoreTest, ReadAndRemoveWithoutFileCreateNothing) {
    FileProtectedStore store(path());
    EXPECT_EQ(readKey(store, QStringLiteral("a")).value, std::nullopt);
    EXPECT_FALSE(removeKey(store, QStringLiteral("a")).failed);
    // Not even the folder may appear; only a write creates it.
    EXPECT_FALSE(QFileInfo::exists(folder()));
}

TEST_F(FileProtectedStoreTest, FileAndFolderAreOwnerOnlyWhateverTheUmask) {
    // A zero umask takes nothing away from the requested modes, so the store itself has to ask for
    // 0700 and 0600. The umask belongs to the whole process, so it is restored before any
    // assertion can leave the test.
    const mode_t previous = ::umask(0);
    FileProtectedStore store(path());
    const Outcome written = writeKey(store, QStringLiteral("k"), QStringLiteral("v"));
    ::umask(previous);
    ASSERT_FALSE(written.failed) << written.message;

    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(modeOf(path()), 0600u);
}

TEST_F(FileProtectedStoreTest, OpenFolderAndFileAreClosedOnWrite) {
    ASSERT_TRUE(QDir().mkpath(folder()));
    putFile(path(), R"({"old":"x"})");
    // Set explicitly, because the modes given at creation depend on the umask. Both start out
    // readable by other users, and the next write must tighten them.
    ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0644), 0);

    FileProtectedStore store(path());
    ASSERT_FALSE(writeKey(store, QStringLiteral("k"), QStringLiteral("v")).failed);

    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(modeOf(path()), 0600u);
    // Tightening the modes must not cost the values already stored.
    EXPECT_EQ(readKey(store, QStringLiteral("old")).value, QStringLiteral("x"));
}

TEST_F(FileProtectedStoreTest, ChangesReplaceTheFileAndLeaveNoTemporaryBehind) {
    FileProtectedStore store(path());
    ASSERT_FALSE(writeKey(store, QStringLiteral("k"), QStringLiteral("first")).failed);
    // The replacement is created while the old file still exists, so it cannot be given the same
    // inode number, and the comparison below is reliable.
    const ino_t before = inodeOf(path());
    ASSERT_FALSE(writeKey(store, QStringLiteral("k"), QStringLiteral("second")).failed);
    // A new file renamed into place, not the old one rewritten: a reader never sees half of it.
    EXPECT_NE(inodeOf(path()), before);
    ASSERT_FALSE(removeKey(store, QStringLiteral("k")).failed);

    // Hidden entries are listed too, so a leftover temporary with a leading dot would show up. The
    // file itself remains even after its last key is removed.
    const QStringList entries =
        QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_EQ(entries, QStringList{QStringLiteral("protected_store.json")});
}

// A write must fail as well: starting afresh would replace whatever could still be recovered from
// the file with the new key alone.
TEST_F(FileProtectedStoreTest, DamagedFileFailsEveryOperationAndIsKept) {
    // Cut short, not an object, values that are not strings, text after the value, not UTF-8.
    const char* const cases[] = {
        "{",
        "[\"k\",\"v\"]",
        "null",
        "{\"k\":1}",
        "{\"k\":{\"v\":\"x\"}}",
        "{\"k\":\"v\"} trailing",
        "{\"k\":\"\xff\"}",
    };
    for (const char* content : cases) {
        SCOPED_TRACE(content);
        putFile(path(), QByteArray(content));
        FileProtectedStore store(path());

        const Outcome read = readKey(store, QStringLiteral("k"));
        const Outcome written = writeKey(store, QStringLiteral("k"), QStringLiteral("new-secret"));
        const Outcome removed = removeKey(store, QStringLiteral("k"));
        // All three operations have run by now, so the content check after this loop covers the
        // effect of each.
        for (const Outcome* outcome : {&read, &written, &removed}) {
            EXPECT_TRUE(outcome->failed);
            EXPECT_EQ(outcome->code, "KEYCHAIN");
            EXPECT_NE(outcome->message.find("damaged"), std::string::npos) << outcome->message;
        }
        EXPECT_EQ(contentOf(path()), QByteArray(content));
    }
}

// Following the link would read or change a file that is not the store's own, so all three
// operations must refuse it.
TEST_F(FileProtectedStoreTest, SecretFileBehindALinkIsRefusedAndWhatItLeadsToIsLeftAlone) {
    const QString victim = dir_.path() + QStringLiteral("/victim.json");
    const QByteArray victimBytes("{\"k\":\"someone else's\"}");
    for (const bool symbolic : {true, false}) {
        SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
        // Removes the link left by the previous round, not the file it leads to, so that the next
        // link can be made under the same name.
        QFile::remove(path());
        putFile(victim, victimBytes);
        QDir().mkpath(folder());
        const QByteArray from = QFile::encodeName(victim);
        const QByteArray at = QFile::encodeName(path());
        // A hard link looks like an ordinary file and gives itself away only by its link count, so
        // a check for symbolic links alone would miss it.
        ASSERT_EQ(symbolic ? ::symlink(from.constData(), at.constData())
                           : ::link(from.constData(), at.constData()),
                  0);

        FileProtectedStore store(path());
        const Outcome read = readKey(store, QStringLiteral("k"));
        const Outcome written = writeKey(store, QStringLiteral("k"), QStringLiteral("new"));
        const Outcome removed = removeKey(store, QStringLiteral("k"));
        for (const Outcome* outcome : {&read, &written, &removed}) {
            EXPECT_TRUE(outcome->failed);
            EXPECT_EQ(outcome->code, "KEYCHAIN");
            EXPECT_NE(outcome->message.find("link"), std::string::npos) << outcome->message;
        }
        EXPECT_EQ(contentOf(victim), victimBytes);
        // The link must still be there: refusing does not mean deleting it or putting a new file
        // in its place.
        EXPECT_TRUE(symbolic ? QFileInfo(path()).isSymLink() : QFileInfo::exists(path()));
    }
}

// Zero bytes are not valid JSON, yet unlike the damaged contents above they count as a store
// without keys, and writing works.
TEST_F(FileProtectedStoreTest, EmptyFileHoldsNothing) {
    putFile(path(), QByteArray());
    FileProtectedStore store(path());
    EXPECT_EQ(readKey(store, QStringLiteral("k")).value, std::nullopt);
    ASSERT_FALSE(writeKey(store, QStringLiteral("k"), QStringLiteral("v")).failed);
    EXPECT_EQ(readKey(store, QStringLiteral("k")).value, QStringLiteral("v"));
}

TEST_F(FileProtectedStoreTest, WriteThatCannotBeKeptFailsWithoutTheSecret) {
    // A plain file where the folder should be: no mode bits stop root, this does.
    putFile(dir_.path() + QStringLiteral("/data/orvane"), QByteArray("not a folder"));
    FileProtectedStore store(path());

    // The value is distinctive enough that searching the message for it is a meaningful check.
    const Outcome written = writeKey(store, QStringLiteral("k"), QStringLiteral("s3cr3t-value"));
    EXPECT_TRUE(written.failed);
    EXPECT_EQ(written.code, "KEYCHAIN");
    EXPECT_NE(written.message.find("could not be written"), std::string::npos) << written.message;
    EXPECT_EQ(written.message.find("s3cr3t-value"), std::string::npos);
}

TEST_F(FileProtectedStoreTest, FolderOfAnotherUserIsRefused) {
    // Giving a folder to another user takes root, so for other users the test is skipped, not
    // failed.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give the folder to another user";
    }
    ASSERT_TRUE(QDir().mkpath(folder()));
    // Plain numeric ids are enough, with no such account needed; the owner just has to differ from
    // the effective user, 0.
    ASSERT_EQ(::chown(QFile::encodeName(folder()).constData(), 12345, 12345), 0);
    FileProtectedStore store(path());
    const Outcome written = writeKey(store, QStringLiteral("k"), QStringLiteral("v"));
    // Root could write into this folder regardless of its mode, so the refusal must come from
    // checking the owner.
    EXPECT_TRUE(written.failed);
    EXPECT_FALSE(QFileInfo::exists(path()));
}

// A relative path would depend on the current directory. Reading must fail too, instead of
// reporting the key as missing.
TEST_F(FileProtectedStoreTest, StoreWithoutAnAbsolutePathFails) {
    for (const QString& bad : {QString(), QStringLiteral("relative/protected_store.json")}) {
        SCOPED_TRACE(bad.toStdString());
        FileProtectedStore store(bad);
        EXPECT_TRUE(readKey(store, QStringLiteral("k")).failed);
        EXPECT_TRUE(writeKey(store, QStringLiteral("k"), QStringLiteral("v")).failed);
    }
}

}  // namespace
}  // namespace orvane
