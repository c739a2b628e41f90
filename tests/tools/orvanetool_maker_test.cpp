// `orvanetool maker` against the maker_fake_server program: the developer's way to the maker's
// hosts, pointed at the fake with --web, --api and --ca.

#include "app/core/utils/json.h"
#include "tests/support/tool_runner.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <map>

namespace orvane {
namespace {

using test::runTool;

// Each test gets its own fake server process, started in SetUp and stopped in TearDown. The
// process first prints its addresses and the path of its certificate file, then one line per
// request, and both are read from the same output stream.
class OrvanetoolMaker : public testing::Test {
  protected:
    void SetUp() override {
        const QString script = folder_.filePath(QStringLiteral("script.json"));
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Two scripted answers: a POST on the api origin that returns an empty list of notices,
        // and a GET on the web origin that redirects to a path on the api origin.
        file.write(R"({"answers": [
            {"origin": "api", "method": "POST", "path": "/api/public/news.php",
             "headers": {"Content-Type": "application/json"}, "body": "{\"notices\":[]}"},
            {"origin": "web", "method": "GET", "path": "/old",
             "redirectTo": {"origin": "api", "path": "/api/public/app-news.php"}}]})");
        file.close();

        fake_.start(QStringLiteral(MAKER_FAKE_SERVER_PATH), {script});
        ASSERT_TRUE(fake_.waitForStarted(10000));
        // Reads "name value" lines until three different names are known; the tests use web, api
        // and ca. canReadLine is asked first because waitForReadyRead waits for new data and would
        // overlook lines already buffered. Once these are consumed, what remains on the stream is
        // the request log.
        while (lines_.size() < 3) {
            ASSERT_TRUE(fake_.canReadLine() || fake_.waitForReadyRead(10000));
            while (fake_.canReadLine()) {
                const QList<QByteArray> words = fake_.readLine().trimmed().split(' ');
                ASSERT_EQ(words.size(), 2);
                lines_[words[0]] = QString::fromUtf8(words[1]);
            }
        }
    }

    void TearDown() override {
        fake_.terminate();
        EXPECT_TRUE(fake_.waitForFinished(10000));
        // It ends through its event loop and takes the authority's file with it.
        EXPECT_FALSE(QFile::exists(lines_["ca"]));
    }

    // The requests the fake logged so far, one JSON map each.
    std::vector<Json> logged() {
        // Gives the fake time to write, then reads until 200 ms pass with nothing new. Lines are
        // consumed, so a second call returns just the requests made since the first.
        QTest::qWait(100);
        std::vector<Json> requests;
        while (fake_.canReadLine() || fake_.waitForReadyRead(200)) {
            while (fake_.canReadLine()) {
                requests.push_back(parseUntrustedJson(fake_.readLine().trimmed().toStdString()));
            }
        }
        return requests;
    }

    // Members are destroyed in reverse order, so the process object goes before the folder that
    // holds its script.
    QTemporaryDir folder_;
    QProcess fake_;
    std::map<QByteArray, QString> lines_;
};

TEST_F(OrvanetoolMaker, CallsTheFakeThroughItsAuthorityAndItLogsTheRequest) {
    EXPECT_TRUE(lines_["web"].startsWith(u"https://127.0.0.1:"_qs));
    EXPECT_TRUE(lines_["api"].startsWith(u"https://127.0.0.1:"_qs));

    const test::ToolRun run =
        runTool({u"maker"_qs, u"POST"_qs, u"api"_qs, u"/api/public/news.php"_qs, u"--json"_qs,
                 u"{ \"projectIds\": [\"p2\", \"p1\"], \"a\": 1 }"_qs, u"--api"_qs, lines_["api"],
                 u"--ca"_qs, lines_["ca"]});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith(u"HTTP 200\n"_qs)) << run.out.toStdString();
    // The output is the status line, the headers, a blank line and the body, with no newline added
    // after it.
    EXPECT_TRUE(run.out.endsWith(u"\n\n{\"notices\":[]}"_qs)) << run.out.toStdString();

    const std::vector<Json> requests = logged();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["origin"], "api");
    EXPECT_EQ(requests[0]["method"], "POST");
    EXPECT_EQ(requests[0]["target"], "/api/public/news.php");
    // The JSON was typed with extra blanks and arrives compact, its keys in the order given:
    // projectIds still comes before a.
    EXPECT_EQ(requests[0]["body"], "{\"projectIds\":[\"p2\",\"p1\"],\"a\":1}");
    // Headers are logged as [name, value] pairs, so the search is for a whole pair and their order
    // does not matter.
    EXPECT_NE(std::find(requests[0]["headers"].begin(), requests[0]["headers"].end(),
                        Json::array({"Content-Type", "application/json"})),
              requests[0]["headers"].end());
}

TEST_F(OrvanetoolMaker, WithoutTheAuthorityTheCallIsRefusedBeforeAnyRequest) {
    const test::ToolRun run =
        runTool({u"maker"_qs, u"GET"_qs, u"web"_qs, u"/ver"_qs, u"--web"_qs, lines_["web"]});
    // --ca is left out, so the fake's certificate is not accepted. The empty log shows that the
    // failure comes before a request is sent.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(u"certificate"_qs)) << run.err.toStdString();
    EXPECT_TRUE(logged().empty());
}

TEST_F(OrvanetoolMaker, ARedirectToTheOtherHostIsShownNotFollowed) {
    const test::ToolRun run =
        runTool({u"maker"_qs, u"GET"_qs, u"web"_qs, u"/old?x=1"_qs, u"--web"_qs, lines_["web"],
                 u"--api"_qs, lines_["api"], u"--ca"_qs, lines_["ca"]});
    // A redirect counts as a failure, code 1, yet the status and the Location header are still
    // printed.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.startsWith(u"HTTP 302\n"_qs)) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(u"Location: "_qs + lines_["api"] + u"/api/public/app-news.php"_qs))
        << run.out.toStdString();
    const std::vector<Json> requests = logged();
    // One logged request means the Location was not called, although --api makes that host known
    // to the tool. The query x=1 stays in the logged target, while the scripted answer was found
    // by the path /old.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["origin"], "web");
    EXPECT_EQ(requests[0]["target"], "/old?x=1");
}

TEST_F(OrvanetoolMaker, HostsAndAuthoritiesThatCannotBeUsedAreRefused) {
    // The first address is valid but for the path added to it. The second case passes the fake's
    // own script as --ca: a file that exists and holds no certificate.
    struct Case {
        QStringList options;
        const char* message;
    } cases[] = {
        {{u"--web"_qs, lines_["web"] + u"/sub"_qs}, "--web must be http(s)://HOST[:PORT]"},
        {{u"--web"_qs, lines_["web"], u"--ca"_qs, folder_.filePath(u"script.json"_qs)},
         "--ca names no file of PEM certificates"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const test::ToolRun run =
            runTool(QStringList{u"maker"_qs, u"GET"_qs, u"web"_qs, u"/ver"_qs} + c.options);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.contains(QString::fromLatin1(c.message))) << run.err.toStdString();
    }
    // Checked once after both cases, since logged() would return requests from either of them.
    EXPECT_TRUE(logged().empty());
}

}  // namespace
}  // namespace orvane
