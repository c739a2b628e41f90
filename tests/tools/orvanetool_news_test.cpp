// `orvanetool news` against the maker's fake API host in this process, and against a real
// "settings" store in a private folder.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "app/core/storage/kv_store.h"
#include "app/core/storage/storage_encryption.h"
#include "app/core/utils/json.h"
#include "tests/support/maker_fake.h"
#include "tests/support/tool_runner.h"

namespace orvane {
namespace {

using test::MakerOrigin;
using test::runTool;
using test::runToolServing;

// The fake's certificate reaches the tool as a file, since `--ca` takes a path. The folder and the
// fake are members, so each test starts with an empty folder and its own scripted replies.
class OrvanetoolNews : public testing::Test {
  protected:
    // A failed ASSERT in SetUp keeps gtest from running the test body, so no test goes on without
    // a folder or a listening host.
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        ASSERT_TRUE(fake_.isListening());
        caPath_ = write(QStringLiteral("ca.pem"), fake_.authority().certificate().toPem());
    }

    // Writes a file into the private folder and gives its path for use as an argument. The QFile
    // closes on return, so the bytes are on disk before the tool starts. The check is an EXPECT
    // because ASSERT needs a function returning void.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = folder_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    QStringList hostOptions() const {
        return {QStringLiteral("--api"), fake_.base(MakerOrigin::api).toString(),
                QStringLiteral("--ca"), caPath_};
    }

    QTemporaryDir folder_;
    test::MakerFake fake_;
    QString caPath_;
};

TEST_F(OrvanetoolNews, FetchPrintsTheProjectNewsForTheCleanedIds) {
    // The second project has an empty id; it is there to be dropped from the printed result.
    fake_.script(MakerOrigin::api, "POST", "/api/public/news.php",
                 {.body = R"({"projects":[{"projectId":"p1","name":"One"},{"projectId":""}],
                             "notices":[{"id":4,"parentId":2,"projectId":"p1","title":"Back",
                             "createdAt":"2026-03-01T10:00:00Z"}]})"});
    // The id list is cleaned before it is sent: " p1,,p2,p1" loses its leading space, the empty
    // item and the repeated p1, which leaves p1 and p2 in their first order.
    const test::ToolRun run =
        runToolServing(QStringList{QStringLiteral("news"), QStringLiteral("fetch"),
                                   QStringLiteral("--projects"), QStringLiteral(" p1,,p2,p1")} +
                       hostOptions());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Fatal, because the next line indexes the first request.
    ASSERT_EQ(fake_.requests(MakerOrigin::api).size(), 1u);
    EXPECT_EQ(fake_.requests(MakerOrigin::api)[0].body, R"({"projectIds":["p1","p2"]})");

    const Json out = parseUntrustedJson(run.out.trimmed().toStdString());
    // Two projects came in the reply and one is printed, the one with an id.
    ASSERT_EQ(out["projects"].size(), 1u);
    EXPECT_EQ(out["projects"][0]["projectId"], "p1");
    EXPECT_EQ(out["projects"][0]["name"], "One");
    ASSERT_EQ(out["notices"].size(), 1u);
    EXPECT_EQ(out["notices"][0]["id"], 4);
    EXPECT_EQ(out["notices"][0]["parentId"], 2);
    EXPECT_EQ(out["notices"][0]["title"], "Back");
}

TEST_F(OrvanetoolNews, AppPrintsThePostsAndAFailureItsText) {
    fake_.script(MakerOrigin::api, "GET", "/api/public/app-news.php",
                 {.body = R"({"posts":[{"id":8,"title":"3.2 is out","version":"3.2"}]})"});
    test::ToolRun run =
        runToolServing(QStringList{QStringLiteral("news"), QStringLiteral("app")} + hostOptions());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const Json out = parseUntrustedJson(run.out.trimmed().toStdString());
    ASSERT_EQ(out["posts"].size(), 1u);
    EXPECT_EQ(out["posts"][0]["id"], 8);
    EXPECT_EQ(out["posts"][0]["version"], "3.2");

    // The same route is scripted anew, so the second run gets a 500 where the first got posts. The
    // failure has to show the status in the error text as well as in the exit code.
    fake_.script(MakerOrigin::api, "GET", "/api/public/app-news.php", {.status = 500});
    run =
        runToolServing(QStringList{QStringLiteral("news"), QStringLiteral("app")} + hostOptions());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("HTTP 500"))) << run.err.toStdString();
}

TEST_F(OrvanetoolNews, UnreadPrintsTheUnreadIdsAgainstTheStoredOnesAndChangesNothing) {
    const QString storeDir = folder_.filePath(QStringLiteral("store"));
    {
        // The inner scope closes the store before the tool runs, since the tool refuses a store
        // that another process holds open. The null third value leaves the store unencrypted.
        auto store = KvStore::open({store_names::settings, storeDir, nullptr});
        // One seen id is a number and the other a text; both have to count, so notice 2 is matched
        // by "2".
        store->putAll({{QStringLiteral("seen_notice_ids"), Json::parse(R"([1,"2"])")},
                       {QStringLiteral("dismissed_notice_ids"), Json::parse("[3]")}});
        store->close();
    }
    const QString storeFile = KvStore::storeFilePath(storeDir, store_names::settings);
    QFile before(storeFile);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();

    // Notices 1 and 2 are seen and 3 is dismissed. Notice 4 drops out because its parent 3 is
    // dismissed, while 6 stays because its parent 1 is only seen. With 5, which has no mark at
    // all, that leaves 5 and 6.
    const QString notices = write(QStringLiteral("notices.json"),
                                  R"([{"id":1},{"id":2},{"id":3},{"id":4,"parentId":3},
                                      {"id":5},{"id":6,"parentId":1}])");
    const test::ToolRun run =
        runTool({QStringLiteral("news"), QStringLiteral("unread"), QStringLiteral("--store"),
                 storeDir, QStringLiteral("--notices"), notices});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringLiteral("5\n6\n"));

    QFile after(storeFile);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    // Comparing the raw bytes shows that listing unread notices does not mark them as seen.
    EXPECT_EQ(after.readAll(), bytes);
}

}  // namespace
}  // namespace orvane
