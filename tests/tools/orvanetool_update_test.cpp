// `orvanetool update` against the maker_fake_server program: reading manifests, the update check
// and a verified download, pointed at the fake with --web and --ca.

#include "tests/support/signing_key.h"
#include "tests/support/tool_runner.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <map>

namespace orvane {
namespace {

using test::runTool;

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A fatal check leaves just this helper; the caller goes on with the test already marked as
    // failed.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file is flushed and closed when it goes out of scope, so it is complete before another
    // program reads it.
    file.write(bytes);
}

TEST(OrvanetoolUpdate, ReadsAManifestAndComparesItWithARunningVersion) {
    // The comment line and the leading space are skipped. Version and build are split at the plus
    // sign, and the second address becomes windowsUrl. Build 70 of 1.2.0 counts as newer than
    // build 68 of 1.2.
    const test::ToolRun newer =
        runTool({u"update"_qs, u"manifest"_qs, u"# top\n 1.2.0+70 https://a https://w/x.exe"_qs,
                 u"--running"_qs, u"1.2"_qs, u"68"_qs});
    EXPECT_EQ(newer.exitCode, 0) << newer.err.toStdString();
    EXPECT_EQ(newer.out,
              u"version 1.2.0\nbuild 70\nlabel 1.2.0+70\nwindowsUrl https://w/x.exe\n"
              "newer yes\n"_qs);

    // A build with no version before the plus sign is refused with code 1, and the message goes to
    // standard output.
    const test::ToolRun bad = runTool({u"update"_qs, u"manifest"_qs, u"+70 https://a"_qs});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.out, u"not a usable manifest\n"_qs);
}

// Serves a signed installer from a fake web host in a process of its own, so a blocking tool run
// cannot keep the host from answering.
class OrvanetoolUpdateOnTheFake : public testing::Test {
  protected:
    // The files are written before the server starts, since its script refers to them by name.
    void SetUp() override {
        body_ = QByteArray(64 * 1024, 'i');
        writeFile(folder_.filePath(u"setup.exe"_qs), body_);
        // The signature covers the full body and is made with the maker's key; the stranger's key
        // signs nothing and serves for the refusal.
        writeFile(folder_.filePath(u"setup.exe.sig"_qs), maker_.sign(body_));
        writeFile(folder_.filePath(u"maker.pem"_qs), QByteArray::fromStdString(maker_.publicPem));
        writeFile(folder_.filePath(u"stranger.pem"_qs),
                  QByteArray::fromStdString(stranger_.publicPem));
        writeFile(folder_.filePath(u"script.json"_qs), R"({"answers": [
            {"origin": "web", "path": "/ver", "body": "1.3.0+80 https://a https://w/setup.exe"},
            {"origin": "web", "path": "/dl/setup.exe", "bodyFile": "setup.exe"},
            {"origin": "web", "path": "/dl/setup.exe.sig", "bodyFile": "setup.exe.sig"}]})");

        fake_.start(QStringLiteral(MAKER_FAKE_SERVER_PATH), {folder_.filePath(u"script.json"_qs)});
        ASSERT_TRUE(fake_.waitForStarted(10000));
        // The server prints name and value pairs, among them the web address and the certificate
        // path that the tests need. Counting distinct names means a repeated one does not end the
        // wait.
        while (lines_.size() < 3) {
            // Lines already buffered are checked first, because waitForReadyRead waits for new
            // data and would time out on them.
            ASSERT_TRUE(fake_.canReadLine() || fake_.waitForReadyRead(10000));
            while (fake_.canReadLine()) {
                const QList<QByteArray> words = fake_.readLine().trimmed().split(' ');
                // A value containing a space would split into more than two words and fail here.
                ASSERT_EQ(words.size(), 2);
                lines_[words[0]] = QString::fromUtf8(words[1]);
            }
        }
    }

    void TearDown() override {
        // This also runs when SetUp fails, so a server that did start is still stopped.
        fake_.terminate();
        EXPECT_TRUE(fake_.waitForFinished(10000));
    }

    const test::SigningKey maker_;
    const test::SigningKey stranger_;
    QByteArray body_;
    QTemporaryDir folder_;
    QProcess fake_;
    std::map<QByteArray, QString> lines_;
};

TEST_F(OrvanetoolUpdateOnTheFake, ChecksAndDownloadsAVerifiedInstallerWithoutStartingIt) {
    // The scripted manifest offers 1.3.0 build 80 against a running 1.2.0 build 68.
    const test::ToolRun check =
        runTool({u"update"_qs, u"check"_qs, u"--web"_qs, lines_["web"], u"--ca"_qs, lines_["ca"],
                 u"--running"_qs, u"1.2.0"_qs, u"68"_qs});
    EXPECT_EQ(check.exitCode, 0) << check.err.toStdString();
    EXPECT_TRUE(check.out.startsWith(u"offered 1.3.0+80 (running 1.2.0 (68))\n"_qs))
        << check.out.toStdString();

    QTemporaryDir target;
    const QString url = lines_["web"] + u"/dl/setup.exe"_qs;
    const test::ToolRun download =
        runTool({u"update"_qs, u"download"_qs, url, u"--key"_qs, folder_.filePath(u"maker.pem"_qs),
                 u"--dir"_qs, target.path(), u"--ca"_qs, lines_["ca"]});
    EXPECT_EQ(download.exitCode, 0) << download.err.toStdString();
    // The first and last progress lines are fixed; how many come between depends on how the data
    // arrives.
    EXPECT_TRUE(download.out.startsWith(u"progress 0.00\n"_qs)) << download.out.toStdString();
    EXPECT_TRUE(download.out.endsWith(u"progress 1.00\nverified "_qs + target.path() +
                                      u"/orvane_update.exe\n"_qs))
        << download.out.toStdString();
    // The file has a fixed name, whatever the last part of the address was.
    QFile installer(target.filePath(u"orvane_update.exe"_qs));
    ASSERT_TRUE(installer.open(QIODevice::ReadOnly));
    EXPECT_EQ(installer.readAll(), body_);

    // Another key: refused, and nothing is left in the folder.
    QTemporaryDir other;
    // Address and certificate are the same as before, so the key alone causes the refusal.
    const test::ToolRun refused = runTool({u"update"_qs, u"download"_qs, url, u"--key"_qs,
                                           folder_.filePath(u"stranger.pem"_qs), u"--dir"_qs,
                                           other.path(), u"--ca"_qs, lines_["ca"]});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains(u"Подпись обновления не прошла проверку"_qs))
        << refused.err.toStdString();
    EXPECT_TRUE(QDir(other.path()).isEmpty());
}

}  // namespace
}  // namespace orvane
