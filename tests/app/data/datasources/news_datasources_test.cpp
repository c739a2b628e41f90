// The two news clients against the maker's fake API host on loopback (HTTPS under the test
// authority), with the 15 s limit on a virtual clock.

#include <gtest/gtest.h>

#include <QTest>

#include <chrono>
#include <string>
#include <vector>

#include "app/core/network/http_exchange.h"
#include "app/data/datasources/app_news_datasource.h"
#include "app/data/datasources/project_news_datasource.h"
#include "tests/fakes/fake_scheduler.h"
#include "tests/support/await_task.h"
#include "tests/support/maker_fake.h"
#include "tests/support/run_on_clock.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using test::awaitTask;
using test::CannedResponse;
using test::MakerOrigin;

// The same constants script the fake host and check the recorded requests, so both sides of a test
// agree on the path.
const QByteArray kNewsPath = "/api/public/news.php";
const QByteArray kAppNewsPath = "/api/public/app-news.php";

std::vector<std::int64_t> noticeIds(const ProjectNewsResult& result) {
    std::vector<std::int64_t> ids;
    for (const ProjectNotice& notice : result.notices) {
        ids.push_back(notice.id());
    }
    return ids;
}

QStringList projectIds(const ProjectNewsResult& result) {
    QStringList ids;
    for (const ProjectInfo& project : result.projects) {
        ids.append(project.projectId());
    }
    return ids;
}

// The error's text, or "" when the task succeeded.
template <typename T>
std::string failureOf(QCoro::Task<T> task) {
    // Only exceptions derived from std::exception are turned into text; anything else passes
    // through to the test framework. An exception with an empty text would look like success.
    try {
        awaitTask(std::move(task));
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

class NewsDataSourcesTest : public testing::Test {
  protected:
    // A fatal failure here keeps the test body from running, so no test waits on a host that never
    // opened its port.
    void SetUp() override { ASSERT_TRUE(fake_.isListening()); }

    // Tests may script the same path again and expect the newer answer to take over. One scripted
    // answer can also serve several requests, which the app news test relies on when it fetches
    // twice per case.
    void answerNews(QByteArray body, int status = 200) {
        fake_.script(MakerOrigin::api, "POST", kNewsPath,
                     {.status = status, .body = std::move(body)});
    }
    void answerAppNews(QByteArray body, int status = 200) {
        fake_.script(MakerOrigin::api, "GET", kAppNewsPath,
                     {.status = status, .body = std::move(body)});
    }

    // Members are built in declaration order and destroyed in reverse. The clock and the fake host
    // must stay above the two data sources, whose initialisers use them.
    test::FakeScheduler clock_;
    test::MakerFake fake_;
    ProjectNewsDataSource projectNews_{clock_, fake_.hosts()};
    AppNewsDataSource appNews_{clock_, fake_.hosts()};
};

TEST_F(NewsDataSourcesTest, ProjectIdsAreTrimmedAndDeduplicatedIntoOneJsonPost) {
    answerNews(R"({"notices":[],"projects":[]})");
    // Leaves p1, p2 and p3 in order of first appearance. Trimming also covers the no-break space
    // and the byte order mark around p2; Qt's own trimmed() would leave the latter in place. Since
    // duplicates are compared after trimming, " p1" and "p1" count as one.
    awaitTask(projectNews_.fetchByProjectIds(
        {u" p1"_s, u"p1"_s, u""_s, u"\u00a0p2\ufeff"_s, u"  "_s, u"p3"_s, u"p2"_s}));

    // Must be fatal, as the next line takes the first element.
    ASSERT_EQ(fake_.requests(MakerOrigin::api).size(), 1u);
    const test::RecordedRequest& request = fake_.requests(MakerOrigin::api)[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, kNewsPath);
    EXPECT_EQ(request.body, R"({"projectIds":["p1","p2","p3"]})");
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
    EXPECT_TRUE(fake_.requests(MakerOrigin::web).empty());
}

TEST_F(NewsDataSourcesTest, NoProjectIdLeftMeansNoRequestAndNoNews) {
    // The scripted answer holds a notice, so a request sent by mistake would show up in the result
    // as well as in the request list.
    answerNews(R"({"notices":[{"id":1}]})");
    for (const QStringList& ids : {QStringList{}, QStringList{u""_s, u" \t"_s}}) {
        const ProjectNewsResult result = awaitTask(projectNews_.fetchByProjectIds(ids));
        EXPECT_EQ(result, ProjectNewsResult{});
    }
    EXPECT_TRUE(fake_.requests(MakerOrigin::api).empty());
}

TEST_F(NewsDataSourcesTest, ProjectNewsRepliesAreReadAsTheServiceSendsThem) {
    struct Case {
        const char* name;
        QByteArray body;
        std::vector<std::int64_t> notices;
        QStringList projects;
        // Empty means the fetch succeeds, "*" means a TypeError with any text, and anything else
        // is the exact text of a FormatError.
        std::string error;
    };
    // Leniency depends on the level. A root or list of the wrong type counts as empty, and list
    // elements that are not objects are skipped. An object with a field of the wrong type fails
    // the whole reply: the good notice 1 is lost along with notice 2. A project without an id is
    // dropped, but one whose id is the number 9 fails.
    const Case cases[] = {
        {"both lists, non-objects skipped, projects without id dropped",
         R"({"projects":[{"projectId":"p1","name":"One"},{"projectId":"","name":"Blank"},7,
             {"name":"No id"},{"projectId":"p2","name":"Two"}],
             "notices":[{"id":5,"projectId":"p1","title":"a"},"x",null,
             {"id":3,"parentId":5,"projectId":"p1"}]})",
         {5, 3},
         {u"p1"_s, u"p2"_s},
         ""},
        {"notices a text, projects absent", R"({"notices":"soon"})", {}, {}, ""},
        {"a list", R"([{"id":1}])", {}, {}, ""},
        {"a text", R"("down for maintenance")", {}, {}, ""},
        {"null", "null", {}, {}, ""},
        {"not JSON", "<html>captive portal</html>", {}, {}, "The text is not valid JSON"},
        {"empty body", "", {}, {}, "The text is not valid JSON"},
        {"a notice its reader refuses",
         R"({"notices":[{"id":1},{"id":2,"title":["x"]}]})",
         {},
         {},
         "*"},
        {"a project its reader refuses", R"({"projects":[{"projectId":9}]})", {}, {}, "*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answerNews(c.body);
        if (c.error.empty()) {
            // Only p1 is asked for, yet the first case expects p2 as well: the client returns what
            // the service sends and does not filter by the requested ids.
            const ProjectNewsResult result = awaitTask(projectNews_.fetchByProjectIds({u"p1"_s}));
            EXPECT_EQ(noticeIds(result), c.notices);
            EXPECT_EQ(projectIds(result), c.projects);
        } else {
            // Written out by hand because the expected type depends on the case and the text must
            // be compared too. Each handler also rejects the other kind: a TypeError in a case
            // that names a text fails the comparison with "*".
            try {
                awaitTask(projectNews_.fetchByProjectIds({u"p1"_s}));
                ADD_FAILURE() << "no failure";
            } catch (const FormatError& error) {
                EXPECT_EQ(error.what(), c.error);
            } catch (const TypeError&) {
                EXPECT_EQ(c.error, "*");
            }
        }
    }
}

TEST_F(NewsDataSourcesTest, AStatusOutside2xxFailsWithItsNumberAndNoBodyIsRead) {
    // 300 is the first status above the accepted range, so it pins the upper edge and shows that a
    // redirect status counts as a failure.
    for (const int status : {300, 404, 500, 503}) {
        SCOPED_TRACE(status);
        // The bodies are well formed, so a client that ignored the status would succeed and the
        // expected error text would be missing.
        answerNews(R"({"notices":[{"id":1}]})", status);
        answerAppNews(R"({"posts":[{"id":1}]})", status);
        const std::string expected = "HTTP " + std::to_string(status);
        EXPECT_EQ(failureOf(projectNews_.fetchByProjectIds({u"p1"_s})), expected);
        EXPECT_EQ(failureOf(appNews_.fetch()), expected);
    }
}

TEST_F(NewsDataSourcesTest, AnAnswerThatDoesNotComeWithin15SecondsFails) {
    // The fake accepts both requests but holds back its answers, leaving the time limit as the
    // only way for the fetches to end.
    fake_.script(MakerOrigin::api, "POST", kNewsPath, {.holdHead = true});
    fake_.script(MakerOrigin::api, "GET", kAppNewsPath, {.holdHead = true});
    const auto news = test::startTask(projectNews_.fetchByProjectIds({u"p1"_s}));
    const auto posts = test::startTask(appNews_.fetch());
    // Network traffic runs in real time while the limit runs on the virtual clock. Both requests
    // must have reached the host before that clock moves, or the test would not be about a missing
    // answer.
    QTRY_COMPARE(fake_.requests(MakerOrigin::api).size(), 2u);

    clock_.advance(14999ms);
    // Gives the event loop a few real milliseconds to deliver a timeout that fired too early;
    // without this the two checks below could pass before it was noticed.
    QTest::qWait(20);
    EXPECT_FALSE(news->done);
    EXPECT_FALSE(posts->done);
    // Brings the virtual total to exactly 15000 ms, so the limit is pinned to the millisecond from
    // both sides.
    clock_.advance(1ms);
    test::turnUntilDone(clock_, news, posts);
    EXPECT_THROW(test::takeResult(news), FetchTimeoutError);
    EXPECT_THROW(test::takeResult(posts), FetchTimeoutError);
}

TEST_F(NewsDataSourcesTest, AppNewsAreOneBareGetAndTheirRepliesAreReadLeniently) {
    struct Case {
        const char* name;
        QByteArray body;
        std::vector<std::int64_t> posts;
        // Uses the same three markers as the project news table.
        std::string error;
    };
    // As with project news, a wrong shape gives an empty list, while text cut off in the middle is
    // an error. An id that is an object makes the fetch fail.
    const Case cases[] = {
        {"posts in order, non-objects skipped",
         R"({"posts":[{"id":9,"title":"New"},1,"x",{"id":4,"version":" 3.2 "}]})",
         {9, 4},
         ""},
        {"posts a map", R"({"posts":{"id":1}})", {}, ""},
        {"no posts", R"({"items":[{"id":1}]})", {}, ""},
        {"a list", R"([{"id":1}])", {}, ""},
        {"not JSON", "{\"posts\":[", {}, "The text is not valid JSON"},
        {"a post its reader refuses", R"({"posts":[{"id":{}}]})", {}, "*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answerAppNews(c.body);
        // The first fetch only collects the error text. Successful cases and "*" cases then fetch
        // again, to read the posts or to check the exception's type.
        const std::string failure = failureOf(appNews_.fetch());
        if (c.error.empty()) {
            // Fatal, because after an unexpected failure the second fetch would throw out of the
            // test body.
            ASSERT_EQ(failure, "");
            std::vector<std::int64_t> ids;
            for (const AppNewsPost& post : awaitTask(appNews_.fetch())) {
                ids.push_back(post.id());
            }
            EXPECT_EQ(ids, c.posts);
        } else if (c.error != "*") {
            EXPECT_EQ(failure, c.error);
        } else {
            EXPECT_THROW(awaitTask(appNews_.fetch()), TypeError);
        }
    }
    // Runs after the loop and so covers the requests of every case, including those whose replies
    // were refused.
    for (const test::RecordedRequest& request : fake_.requests(MakerOrigin::api)) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.target, kAppNewsPath);
        EXPECT_TRUE(request.body.isEmpty());
        EXPECT_FALSE(request.header("Content-Type").has_value());
    }
}

}  // namespace
}  // namespace orvane
