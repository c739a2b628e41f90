// The support API client against the maker's fake API host on loopback, and the pieces of a
// session that need no network: the saved form, scopes, the device label and the log lines.
#include "app/core/services/remote_support_data_source.h"
#include "app/core/services/remote_support_session.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTest>

#include "tests/fakes/fake_scheduler.h"
#include "tests/support/await_task.h"
#include "tests/support/maker_fake.h"

namespace orvane {
namespace {

using test::awaitTask;
using test::CannedResponse;
using test::FakeScheduler;
using test::MakerFake;
using test::MakerOrigin;

std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no failure";
}

class RemoteSupportDataSourceTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(fake_.isListening()); }

    void answer(const QByteArray& endpoint, CannedResponse response,
                const QByteArray& method = "POST") {
        fake_.script(MakerOrigin::api, method, "/api/support/" + endpoint, std::move(response));
    }

    FakeScheduler clock_;
    MakerFake fake_;
    RemoteSupportDataSource api_{clock_, fake_.hosts()};
};

TEST_F(RemoteSupportDataSourceTest, EachCallHasItsPathHeadersAndBodyInOrder) {
    answer("request.php", {.body = R"({"ok":true,"appToken":"t-1","code":"K7Q2","scopes":)"
                                   R"(["logs:read",5,"settings:read"]})"});
    answer("poll.php",
           {.body = R"({"ok":true,"status":"active","developerConnected":true,)"
                    R"("commands":[{"id":1,"type":"get_logs"},"junk",{"id":2}]})"},
           "GET");
    answer("result.php", {.body = R"({"ok":true})"});
    answer("end.php", {.body = R"({"ok":true})"});

    const SupportSessionGrant grant = awaitTask(api_.requestSession(
        u"Linux \u00B7 v1.0"_qs, u"p-9"_qs, {u"settings:read"_qs, u"logs:read"_qs}));
    EXPECT_EQ(grant.token, u"t-1"_qs);
    EXPECT_EQ(grant.code, u"K7Q2"_qs);
    EXPECT_EQ(grant.scopes, QStringList({u"logs:read"_qs, u"settings:read"_qs}));
    const SupportPollReply poll = awaitTask(api_.poll(grant.token));
    EXPECT_EQ(poll.status, u"active"_qs);
    EXPECT_TRUE(poll.developerConnected);
    EXPECT_EQ(poll.scopes, std::nullopt);
    ASSERT_EQ(poll.commands.size(), 2u);
    awaitTask(api_.submitResult(grant.token, 1, Json{{"lines", Json::array()}}, u"done"_qs));
    awaitTask(api_.end(grant.token));
    // Without a project the request names none.
    awaitTask(api_.requestSession(u"L"_qs, u""_qs, {}));

    const auto& requests = fake_.requests(MakerOrigin::api);
    ASSERT_EQ(requests.size(), 5u);
    const struct {
        const char* method;
        const char* target;
        const char* body;
    } expected[] = {
        {"POST", "/api/support/request.php",
         "{\"projectId\":\"p-9\",\"scopes\":[\"settings:read\",\"logs:read\"],"
         "\"deviceLabel\":\"Linux \xC2\xB7 v1.0\"}"},
        {"GET", "/api/support/poll.php", ""},
        {"POST", "/api/support/result.php",
         R"({"commandId":1,"status":"done","result":{"lines":[]}})"},
        {"POST", "/api/support/end.php", ""},
        {"POST", "/api/support/request.php", R"({"scopes":[],"deviceLabel":"L"})"},
    };
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(requests[i].method, expected[i].method);
        EXPECT_EQ(requests[i].target, expected[i].target);
        EXPECT_EQ(requests[i].body, QByteArray(expected[i].body));
        EXPECT_EQ(requests[i].header("Content-Type"), "application/json");
        const bool first = expected[i].target == std::string("/api/support/request.php");
        EXPECT_EQ(requests[i].header("X-Support-Token"),
                  first ? std::nullopt : std::optional<QByteArray>("t-1"));
    }
}

TEST_F(RemoteSupportDataSourceTest, TheReplyRuleDecidesEveryCall) {
    const struct {
        const char* name;
        CannedResponse response;
        const char* failure;  // nullptr: accepted
    } cases[] = {
        {"ok", {.body = R"({"ok":true,"status":"pending"})"}, nullptr},
        {"ok false, no error", {.body = R"({"ok":false})"}, "http_200"},
        {"ok not a boolean", {.body = R"({"ok":"true"})"}, "http_200"},
        {"error text wins",
         {.status = 500, .body = R"({"error":"session_closed"})"},
         "session_closed"},
        {"error text even on ok",
         {.status = 403, .body = R"({"ok":true,"error":"denied"})"},
         "denied"},
        {"error not a text", {.status = 502, .body = R"({"error":7})"}, "http_502"},
        {"empty body", {.status = 204}, "http_204"},
        {"empty body, 200", {.status = 200}, "http_200"},
        {"a list", {.body = "[1]"}, "bad_response"},
        {"a text", {.body = "\"ok\""}, "bad_response"},
        {"not JSON", {.body = "<html>"}, "The text is not valid JSON"},
        {"not JSON, 500", {.status = 500, .body = "oops"}, "The text is not valid JSON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answer("poll.php", c.response, "GET");
        const std::string failure = failureOf([&] { awaitTask(api_.poll(u"t"_qs)); });
        EXPECT_EQ(failure, c.failure ? c.failure : "no failure");
    }
    // A grant without a token is no grant.
    answer("request.php", {.body = R"({"ok":true,"code":"X"})"});
    EXPECT_EQ(failureOf([&] { awaitTask(api_.requestSession(u"L"_qs, std::nullopt, {})); }),
              "bad_response");
}

TEST_F(RemoteSupportDataSourceTest, ARedirectFailsAndItsTargetHearsNothing) {
    for (const int status : {301, 302, 307, 308}) {
        SCOPED_TRACE(status);
        fake_.redirect(MakerOrigin::api, "GET", "/api/support/poll.php", MakerOrigin::web,
                       u"/steal"_qs, status);
        EXPECT_EQ(failureOf([&] { awaitTask(api_.poll(u"secret-token"_qs)); }),
                  "http_" + std::to_string(status));
    }
    EXPECT_TRUE(fake_.requests(MakerOrigin::web).empty());
}

TEST_F(RemoteSupportDataSourceTest, PlainHttpOnlyToALoopbackAddress) {
    MakerFake plain(MakerFake::Scheme::http);
    plain.script(MakerOrigin::api, "POST", "/api/support/end.php", {.body = R"({"ok":true})"});
    RemoteSupportDataSource loopback(clock_, plain.hosts());
    EXPECT_NO_THROW(awaitTask(loopback.end(u"t"_qs)));

    for (const char* base : {"http://api.example.invalid", "http://10.0.0.1:8080"}) {
        SCOPED_TRACE(base);
        RemoteSupportDataSource outside(clock_, {{}, QUrl(QString::fromLatin1(base)), {}});
        EXPECT_EQ(failureOf([&] { awaitTask(outside.end(u"t"_qs)); }),
                  "The support service is reached only over https.");
    }
}

TEST(RemoteSupportSessionTest, ASavedSessionReadsBackOrFailsAsAWhole) {
    SavedSupportSession saved;
    saved.mode = SupportConnectMode::project;
    saved.code = u"K7Q2"_qs;
    saved.scopes = {u"settings:read"_qs};
    saved.projectId = u"p-9"_qs;
    saved.changes = {{u"1767225600123456"_qs,
                      TimePoint(std::chrono::milliseconds(1767225600123)),
                      {u"httpPort"_qs, u"x"_qs},
                      Json{{"httpPort", 10809}}}};
    const Json map = saved.toMap();
    EXPECT_EQ(toCompactJson(map),
              R"({"mode":"project","code":"K7Q2","scopes":["settings:read"],"projectId":"p-9",)"
              R"("changes":[{"id":"1767225600123456","at":1767225600123,"keys":["httpPort","x"],)"
              R"("before":{"httpPort":10809}}]})");
    const SavedSupportSession back = SavedSupportSession::fromMap(map);
    EXPECT_EQ(back.changes, saved.changes);
    EXPECT_EQ(back.mode, SupportConnectMode::project);

    const struct {
        const char* name;
        const char* map;
        std::optional<SupportConnectMode> mode;  // none: the whole session fails
    } cases[] = {
        {"unknown mode with a project", R"({"mode":"x","projectId":"p"})",
         SupportConnectMode::project},
        {"unknown mode without one", R"({"mode":1})", SupportConnectMode::code},
        {"code mode", R"({"mode":"code","projectId":"p"})", SupportConnectMode::code},
        {"non-map changes skipped", R"({"changes":[1,"x",null]})", SupportConnectMode::code},
        {"change without id", R"({"changes":[{"at":1,"keys":[],"before":{}}]})", std::nullopt},
        {"change with a numeric id", R"({"changes":[{"id":5,"at":1}]})", std::nullopt},
        {"change without a time", R"({"changes":[{"id":"5","keys":[]}]})", std::nullopt},
        {"before not a map", R"({"changes":[{"id":"5","at":1,"before":[]}]})", std::nullopt},
        {"changes not a list", R"({"changes":{}})", std::nullopt},
        {"scopes not texts", R"({"scopes":["settings:read",1]})", std::nullopt},
        {"code not a text", R"({"code":12})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Json given = parseUntrustedJson(c.map);
        if (c.mode) {
            EXPECT_EQ(SavedSupportSession::fromMap(given).mode, *c.mode);
        } else {
            EXPECT_THROW(SavedSupportSession::fromMap(given), TypeError);
        }
    }
}

TEST(RemoteSupportSessionTest, RepliesNarrowTheGrantAndNeverWidenIt) {
    const QStringList granted = {u"settings:read"_qs, u"logs:read"_qs};
    EXPECT_EQ(narrowSupportScopes(std::nullopt, granted), granted);
    EXPECT_EQ(narrowSupportScopes(QStringList{}, granted), QStringList{});
    EXPECT_EQ(narrowSupportScopes(
                  QStringList{u"logs:read"_qs, u"settings:write"_qs, u"logs:read"_qs}, granted),
              QStringList{u"logs:read"_qs});
    EXPECT_EQ(supportDeviceLabel(u"2.4.1"_qs), u"Linux \u00B7 v2.4.1"_qs);
}

TEST(RemoteSupportSessionTest, LogLinesAreTheNewestInLogOrder) {
    std::vector<LogEntryPtr> entries;
    const char* messages[] = {"one", "two", "three", "four", "five"};
    const LogTime base = std::chrono::time_point_cast<std::chrono::microseconds>(
        std::chrono::system_clock::from_time_t(1767225600));
    for (int i = 0; i < 5; ++i) {
        entries.push_back(std::make_shared<const LogEntry>(LogEntry{
            base + std::chrono::seconds(i * 61), i % 2 ? LogLevel::warning : LogLevel::info,
            u"Tag"_qs, QString::fromLatin1(messages[i])}));
    }
    const QStringList two = supportLogLines(entries, 2);
    ASSERT_EQ(two.size(), 2);
    const QDateTime fourth = QDateTime::fromSecsSinceEpoch(1767225600 + 3 * 61);
    EXPECT_EQ(two[0], fourth.toString(u"HH:mm:ss"_qs) + u" W/Tag: four"_qs);
    EXPECT_TRUE(two[1].endsWith(u" I/Tag: five"_qs));
    EXPECT_EQ(supportLogLines(entries, 500).size(), 5);
    EXPECT_TRUE(supportLogLines(entries, 0).isEmpty());
    EXPECT_THROW(supportLogLines(entries, -1), RangeError);
}

}  // namespace
}  // namespace orvane
