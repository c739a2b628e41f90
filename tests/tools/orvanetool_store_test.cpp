/*
 * Checks `store dump`, which prints the entries of a store file as JSON lines and must leave the
 * folder as it found it. The tests make a real store with KvStore, close it, run the tool on the
 * file and compare the output with one fixed dump. Around the run they compare the file's bytes
 * and the folder listing, so a repair, a copy or a leftover file would be noticed. One test keeps
 * the store open on purpose to see the tool refuse it.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

#include "app/core/storage/kv_store.h"
#include "app/core/utils/base64.h"
#include "tests/support/tool_runner.h"

namespace orvane {
namespace {

using test::runTool;
using test::ToolRun;

// A fixed key of 32 bytes, the one length the tool accepts. makeStore encrypts with it and the
// tests pass it on in Base64.
const QByteArray kKey(32, '\x21');

QString base64(const QByteArray& bytes) {
    return QString::fromStdString(encodeBase64(bytes));
}

// Gives no bytes when the file cannot be opened.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The entries of every dump below, and the lines they print as.
void fill(KvStore& store) {
    // The values cover the kinds that could change in print: 2.0 must not become 2, and binary
    // data comes out as a list of numbers, also inside a map. One key is a number among text keys.
    store.putAll({
        {QStringLiteral("a"), Json{{"id", "x"},
                                   {"port", 443},
                                   {"ratio", 0.5},
                                   {"whole", 2.0},
                                   {"raw", Json::binary({1, 2})},
                                   {"list", Json::array({1, "a", nullptr})}}},
        {QStringLiteral("\u00fc"), true},
        {3u, "three"},
        {QStringLiteral("b"), Json::binary({0, 255})},
        {QStringLiteral("gone"), 1},
    });
    // Deleted after it was written, so the dump has to honour the deletion and not print "gone".
    store.deleteKey(QStringLiteral("gone"));
}

// Store order, not the order of writing: the number key comes first, then the text keys a, b and
// ü, although fill gives them as a, ü, 3, b.
const QString kDump = QStringLiteral(
    "{\"key\":3,\"value\":\"three\"}\n"
    "{\"key\":\"a\",\"value\":{\"id\":\"x\",\"port\":443,\"ratio\":0.5,\"whole\":2.0,"
    "\"raw\":[1,2],\"list\":[1,\"a\",null]}}\n"
    "{\"key\":\"b\",\"value\":[0,255]}\n"
    "{\"key\":\"\u00fc\",\"value\":true}\n");

// Holds one private folder per test with at most one store named "servers" in it. The file name
// comes from KvStore, so the tests do not repeat how it is formed.
class OrvanetoolStoreTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(QFileInfo(test::toolPath()).isExecutable()) << test::toolPath().toStdString();
    }
    QString folder() const { return dir_.path(); }
    QString storeFile() const {
        return KvStore::storeFilePath(folder(), QStringLiteral("servers"));
    }
    // Creates the filled store and closes it again, because the tool cannot read a store that is
    // still open here. Without a cipher the entries are written unencrypted.
    void makeStore(bool encrypted) {
        auto store = KvStore::open({QStringLiteral("servers"), folder(),
                                    encrypted ? std::make_shared<StoreCipher>(kKey) : nullptr});
        fill(*store);
        store->close();
    }
    // Hidden files are included so that a leftover with a leading dot is seen too, and sorting by
    // name makes two listings comparable.
    QStringList folderListing() const {
        return QDir(folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    QTemporaryDir dir_;
};

TEST_F(OrvanetoolStoreTest, DumpPrintsEveryEntryInStoreOrderPlainAndEncrypted) {
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        // Removes the plain store of the first round, so the encrypted one starts from no file.
        QFile::remove(storeFile());
        makeStore(encrypted);
        const QByteArray before = readFile(storeFile());
        QStringList args{QStringLiteral("store"), QStringLiteral("dump"), storeFile()};
        if (encrypted) {
            args << QStringLiteral("--key-base64") << base64(kKey);
        }
        const ToolRun run = runTool(args);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.err, QString());
        EXPECT_EQ(run.out, kDump);
        EXPECT_EQ(readFile(storeFile()), before);
        // The store file is the only one left, so neither the tool nor the closed store leaves
        // another file beside it.
        EXPECT_EQ(folderListing(), QStringList{QFileInfo(storeFile()).fileName()});
    }
}

// Opening such a file would cut or copy it; the dump reads it as opening would keep it and
// changes nothing.
TEST_F(OrvanetoolStoreTest, DumpOfADamagedStoreChangesNoFile) {
    // Both tails follow intact entries. A tail that merely stops short is passed over in silence,
    // while one with an impossible length is reported as damage. The sizes are given because the
    // tails hold zero bytes, which would otherwise end the text early.
    const struct {
        const char* what;
        QByteArray tail;
        bool damaged;
    } cases[] = {
        {"torn tail", QByteArray("\x20\x00", 2), false},
        {"length shorter than any frame", QByteArray("\x03\x00\x00\x00zz", 6), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(storeFile());
        makeStore(false);
        {
            // The scope closes the file, so the added bytes are written before the time is set
            // below.
            QFile file(storeFile());
            ASSERT_TRUE(file.open(QIODevice::Append));
            file.write(c.tail);
        }
        // A time three days back reveals a rewrite even if it put the same bytes in place.
        const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-3);
        {
            QFile file(storeFile());
            // Qt sets a file time only on an open file, and ReadWrite opens it without cutting its
            // content.
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
        }
        const QByteArray before = readFile(storeFile());
        const QStringList filesBefore = folderListing();

        const ToolRun run = runTool({QStringLiteral("store"), QStringLiteral("dump"), storeFile()});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, kDump);
        // Compares two truth values, so the message must appear for the damaged case and must be
        // absent for the torn tail.
        EXPECT_EQ(run.err.contains(QLatin1String("the file is damaged")), c.damaged)
            << run.err.toStdString();
        EXPECT_EQ(readFile(storeFile()), before);
        EXPECT_EQ(QFileInfo(storeFile()).lastModified().toUTC(), old);
        EXPECT_EQ(folderListing(), filesBefore);
    }
}

TEST_F(OrvanetoolStoreTest, FailuresPrintTheMessageExitOneAndLeaveTheFilesAlone) {
    makeStore(true);
    // Only a path: no store of this name is made, which gives the "No store file at" case.
    const QString missing = KvStore::storeFilePath(folder(), QStringLiteral("missing"));
    // The same name with a capital letter. It is refused for its form, with another message than a
    // missing file gets.
    const QString upperCase =
        folder() + QStringLiteral("/Servers.") + QFileInfo(storeFile()).suffix();
    const QString otherExtension = folder() + QStringLiteral("/servers.txt");
    // The file is created empty and closed at once, so the refusal is about its extension and not
    // about a missing file.
    QFile(otherExtension).open(QIODevice::WriteOnly);
    const QByteArray before = readFile(storeFile());
    const QStringList filesBefore = folderListing();

    // The key cases fail at different steps: text that is not Base64, a decoded key of 16 bytes
    // instead of 32, and a key of the right length with other bytes, which only reading the store
    // can reveal. A missing key is noticed from the file itself.
    const struct {
        const char* what;
        QStringList args;
        const char* message;
    } cases[] = {
        {"wrong key",
         {storeFile(), QStringLiteral("--key-base64"), base64(QByteArray(32, '\x22'))},
         "cannot be read with this key."},
        {"no key for an encrypted store", {storeFile()}, "an encrypted store needs --key-base64"},
        {"key not Base64",
         {storeFile(), QStringLiteral("--key-base64"), QStringLiteral("not base64!")},
         "The store key is not valid Base64."},
        {"key of 16 bytes",
         {storeFile(), QStringLiteral("--key-base64"), base64(QByteArray(16, 'k'))},
         "A store key must be 32 bytes."},
        {"no such store", {missing}, "No store file at "},
        {"a name the program never writes", {upperCase}, "Not the file of a store"},
        {"another extension", {otherExtension}, "Not the file of a store"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun run =
            runTool(QStringList{QStringLiteral("store"), QStringLiteral("dump")} + c.args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, QString());
        // The prefix names the command and the rest tells the cause, so both are checked. The long
        // path inside some messages is why the cause is searched for and not compared whole.
        EXPECT_TRUE(run.err.startsWith(QStringLiteral("orvanetool store: ")) &&
                    run.err.contains(QLatin1String(c.message)))
            << run.err.toStdString();
        EXPECT_EQ(readFile(storeFile()), before);
        EXPECT_EQ(folderListing(), filesBefore);
    }
}

TEST_F(OrvanetoolStoreTest, StoreOpenInAnotherProcessIsAnError) {
    makeStore(false);
    // Held open in this process while the tool runs in its own; closing it before runTool would
    // let the dump succeed.
    auto held = KvStore::open({QStringLiteral("servers"), folder(), nullptr});
    const ToolRun run = runTool({QStringLiteral("store"), QStringLiteral("dump"), storeFile()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, QString());
    EXPECT_EQ(
        run.err,
        QStringLiteral("orvanetool store: The store \"servers\" is open in another process.\n"));
    held->close();
}

// The cases are a missing subcommand, a missing file, an unknown subcommand, an option without its
// value, an unknown option and a second file. Errors in the command line exit with 2, while a
// store that cannot be read gives 1.
TEST_F(OrvanetoolStoreTest, BadInvocationsPrintUsageAndExitTwo) {
    // No store is made in this test; the path only fills the argument.
    const QString file = storeFile();
    const QList<QStringList> invocations{
        {QStringLiteral("store")},
        {QStringLiteral("store"), QStringLiteral("dump")},
        {QStringLiteral("store"), QStringLiteral("show"), file},
        {QStringLiteral("store"), QStringLiteral("dump"), file, QStringLiteral("--key-base64")},
        {QStringLiteral("store"), QStringLiteral("dump"), file, QStringLiteral("--key"),
         base64(kKey)},
        {QStringLiteral("store"), QStringLiteral("dump"), file, file},
    };
    for (const QStringList& args : invocations) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const ToolRun run = runTool(args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, QString());
        EXPECT_TRUE(run.err.contains(QStringLiteral("usage: orvanetool"))) << run.err.toStdString();
    }
    // None of the refused commands may have created the store file.
    EXPECT_FALSE(QFileInfo::exists(file));
}

}  // namespace
}  // namespace orvane
