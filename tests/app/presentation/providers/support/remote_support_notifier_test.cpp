// The remote-support holder against the maker's fake API host on loopback (answers scripted as
// the session goes), the real settings holder over a real "settings" store in a private folder,
// a fake protected store and polls on a virtual clock. A restart reopens the store under new
// holders.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "app/core/async/spawn.h"
#include "app/core/log/log_service.h"
#include "app/core/services/app_version_service.h"
#include "app/core/storage/kv_store.h"
#include "app/presentation/providers/settings/app_settings_notifier.h"
#include "app/presentation/providers/support/remote_support_notifier.h"
#include "tests/fakes/fake_protected_store.h"
#include "tests/fakes/fake_scheduler.h"
#include "tests/support/await_task.h"
#include "tests/support/maker_fake.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using test::awaitTask;
using test::CannedResponse;
using test::MakerOrigin;
using test::RecordedRequest;

// The token the fake service grants. Tests look for it in request headers and in the protected
// store, and make sure that it stays out of logs and files.
const char* const kToken = "tok-7f3a91c2e5";
const QString kTokenKey = SavedSupportSession::kTokenKey;
const QString kSavedKey = SavedSupportSession::kSavedSessionKey;

// `scopes` goes into the reply as raw JSON. "null" leaves the scopes that were asked for in force,
// while "[]" grants none.
QByteArray granted(const char* scopes) {
    return QByteArray(R"({"ok":true,"appToken":")") + kToken + R"(","code":"K7Q2","scopes":)" +
           scopes + "}";
}

class RemoteSupportNotifierTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(fake_.isListening());
        // Fixed because the device label in the request body contains the version.
        AppVersionService::setValuesForTesting(u"3.1.0"_qs, u"77"_qs);
        // The log is shared by the whole process; entries of earlier tests would spoil the checks
        // on warnings.
        appLog().clear();
        setEscapedErrorHandler([this](const std::string& what, const std::string& error) {
            escaped_.push_back(what + ": " + error);
        });
        store_ = KvStore::open({u"settings"_qs, dir_.path(), nullptr});
        start();
    }
    // The support holder goes before the settings holder it was built over. The store and the
    // error handler stay until late calls have finished, so an error thrown by one of them still
    // fails the test.
    void TearDown() override {
        support_.reset();
        settings_.reset();
        // Calls still under way finish against the fake and the clock, which outlive them.
        QTest::qWait(100);
        store_->close();
        setEscapedErrorHandler(nullptr);
        EXPECT_EQ(escaped_, std::vector<std::string>());
    }

    void start() {
        settings_ = std::make_unique<AppSettingsNotifier>(store_, protected_);
        support_ = std::make_unique<RemoteSupportNotifier>(
            std::make_shared<RemoteSupportDataSource>(clock_, fake_.hosts()), *settings_, store_,
            protected_, clock_);
        // Waits until a saved session has been read, so a test sees the resumed state and not the
        // empty one before it.
        awaitTask(support_->restored());
    }
    // Closing and reopening the store means the new holders see only what reached the file. The
    // fake host, its scripted answers, the clock and the protected store carry on, as they would
    // outlive a program.
    void restart() {
        support_.reset();
        settings_.reset();
        store_->close();
        store_ = KvStore::open({u"settings"_qs, dir_.path(), nullptr});
        start();
    }

    // One script serves repeated calls until it is replaced: a single result.php answer covers six
    // results in one test. An answer with commands therefore has to be replaced before the next
    // poll, or the commands arrive again.
    void answer(const char* endpoint, QByteArray body, int status = 200) {
        const QByteArray method = QByteArray(endpoint) == "poll.php" ? "GET" : "POST";
        fake_.script(MakerOrigin::api, method, QByteArray("/api/support/") + endpoint,
                     {.status = status, .body = std::move(body)});
    }
    // Counts from the start of the test, so helpers and loops compare with a count taken before
    // the step. The target must match in full.
    std::vector<RecordedRequest> calls(const char* endpoint) const {
        std::vector<RecordedRequest> found;
        for (const RecordedRequest& request : fake_.requests(MakerOrigin::api)) {
            if (request.target == QByteArray("/api/support/") + endpoint) {
                found.push_back(request);
            }
        }
        return found;
    }
    // Waits in real time with the event loop running, because the HTTP calls use real sockets even
    // though the poll timer is virtual.
    static bool waitFor(const std::function<bool()>& condition) {
        return QTest::qWaitFor(condition, 10000);
    }
    // Opens a session granted `scopes` and waits for its first poll to be answered.
    void open(QStringList scopes, const char* grant) {
        answer("request.php", granted(grant));
        const std::size_t before = calls("poll.php").size();
        awaitTask(support_->requestSupport(SupportConnectMode::code, std::nullopt, scopes));
        ASSERT_EQ(support_->value().phase, SupportPhase::pending);
        ASSERT_TRUE(waitFor([&] { return calls("poll.php").size() == before + 1; }));
        // The count only tells that the request has arrived. The pause gives the holder time to
        // handle the reply before the test scripts the next one.
        QTest::qWait(50);
    }
    // The next poll the timer starts. A tick that comes while the last poll still runs is
    // skipped by the holder, so the clock moves on until a poll reaches the fake.
    void nextPoll() {
        const std::size_t before = calls("poll.php").size();
        // The clock stops moving as soon as a poll arrives, so a call normally starts just one.
        // After 20 ticks without a poll the loop gives up and the assertion below fails.
        for (int tick = 0; tick < 20 && calls("poll.php").size() == before; ++tick) {
            clock_.advance(RemoteSupportNotifier::kPollInterval);
            (void)QTest::qWaitFor([&] { return calls("poll.php").size() > before; }, 1000);
        }
        ASSERT_EQ(calls("poll.php").size(), before + 1);
    }
    std::vector<QString> supportWarnings() const {
        std::vector<QString> texts;
        for (const LogEntryPtr& entry : appLog().entries()) {
            if (entry->tag == u"Support" && entry->level == LogLevel::warning) {
                texts.push_back(entry->message);
            }
        }
        return texts;
    }
    // Empty when no session is stored.
    std::optional<Json> saved() const { return store_->get(kSavedKey); }
    // Reads raw bytes and not decoded values, so it would also show remains of an old value. A
    // file that cannot be opened gives an empty array.
    QByteArray storeFile() const {
        QFile file(store_->path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The fake, the clock and the protected store are declared before the holders, so they are
    // destroyed after them.
    QTemporaryDir dir_;
    test::MakerFake fake_;
    test::FakeScheduler clock_;
    test::FakeProtectedStore protected_;
    std::shared_ptr<KvStore> store_;
    std::unique_ptr<AppSettingsNotifier> settings_;
    std::unique_ptr<RemoteSupportNotifier> support_;
    std::vector<std::string> escaped_;
};

TEST_F(RemoteSupportNotifierTest, ARequestOpensAPendingSessionThatIsSavedAndPolled) {
    // The reply grants "admin:all", which was not asked for; the expected scopes below do not have
    // it.
    answer("request.php", granted(R"(["settings:read","admin:all","logs:read"])"));
    answer("poll.php", R"({"ok":true,"status":"pending"})");
    awaitTask(support_->requestSupport(SupportConnectMode::project, u"p-9"_qs,
                                       {u"settings:read"_qs, u"logs:read"_qs}));

    RemoteSupportState expected;
    expected.phase = SupportPhase::pending;
    expected.mode = SupportConnectMode::project;
    expected.code = u"K7Q2"_qs;
    expected.scopes = {u"settings:read"_qs, u"logs:read"_qs};
    expected.projectId = u"p-9"_qs;
    EXPECT_EQ(support_->value(), expected);
    // The body is compared as text, so the order of the keys counts too. The two escaped bytes are
    // the middle dot in UTF-8.
    EXPECT_EQ(calls("request.php").at(0).body,
              "{\"projectId\":\"p-9\",\"scopes\":[\"settings:read\",\"logs:read\"],"
              "\"deviceLabel\":\"Linux \xC2\xB7 v3.1.0\"}");
    // The token goes to the protected store, and the session saved in the settings store, compared
    // next, has no token.
    EXPECT_EQ(protected_.values[kTokenKey], QString::fromLatin1(kToken));
    EXPECT_EQ(toCompactJson(saved().value()),
              R"({"mode":"project","code":"K7Q2","scopes":["settings:read","logs:read"],)"
              R"("projectId":"p-9","changes":[]})");

    // One poll at once, then one every 4 s, each with the token.
    ASSERT_TRUE(waitFor([&] { return calls("poll.php").size() == 1; }));
    // One millisecond short of the 4 s interval; the wait after it gives a poll sent too early the
    // time to arrive.
    clock_.advance(3999ms);
    QTest::qWait(50);
    EXPECT_EQ(calls("poll.php").size(), 1u);
    clock_.advance(1ms);
    ASSERT_TRUE(waitFor([&] { return calls("poll.php").size() == 2; }));
    EXPECT_EQ(calls("poll.php").back().header("X-Support-Token"), QByteArray(kToken));
    EXPECT_EQ(support_->value().phase, SupportPhase::pending);
}

// A refusal without an error text is reported by its HTTP status, hence "http_200". Nothing is
// stored, so a restart would find no session.
TEST_F(RemoteSupportNotifierTest, AFailedRequestEndsInErrorAndCanBeTriedAgain) {
    answer("request.php", R"({"ok":false})");
    awaitTask(support_->requestSupport(SupportConnectMode::project, u"p-9"_qs, {u"logs:read"_qs}));
    EXPECT_EQ(support_->value().phase, SupportPhase::error);
    EXPECT_FALSE(support_->hasSession());
    EXPECT_EQ(supportWarnings(), std::vector<QString>{u"request failed: http_200"_qs});
    EXPECT_FALSE(saved());
    EXPECT_TRUE(protected_.values.empty());

    // Code mode sends no project even when one is given.
    answer("request.php", granted("[]"));
    answer("poll.php", R"({"ok":true})");
    awaitTask(support_->requestSupport(SupportConnectMode::code, u"p-9"_qs, {u"logs:read"_qs}));
    EXPECT_EQ(support_->value().phase, SupportPhase::pending);
    EXPECT_EQ(support_->value().projectId, std::nullopt);
    EXPECT_EQ(support_->value().scopes, QStringList());
    EXPECT_FALSE(calls("request.php").back().body.contains("projectId"));
}

// One poll brings nine commands. Three have an id of 0, none or -3 and get no result at all; the
// other six are each answered, in order, even when an earlier one failed.
TEST_F(RemoteSupportNotifierTest, CommandsRunOneByOneWithinTheScopesInForce) {
    answer("poll.php", R"({"ok":true,"status":"pending"})");
    open({u"settings:read"_qs, u"settings:write"_qs}, "null");
    const std::int64_t portBefore = settings_->value().httpPort();
    // Scripted before the poll, because the results are sent as soon as its commands have run.
    answer("result.php", R"({"ok":true})");
    answer("poll.php",
           R"({"ok":true,"status":"active","developerConnected":true,)"
           R"("scopes":["settings:write","logs:read","settings:read"],"commands":[)"
           R"({"id":1,"type":"get_settings"},)"
           R"({"id":2,"type":"set_settings","payload":{"patch":{"httpPort":18080,"newKey":1}}},)"
           R"({"id":3,"type":"get_logs","payload":{"limit":5}},)"
           R"({"id":4,"type":"reboot"},)"
           R"({"id":0,"type":"get_settings"},{"type":"get_settings"},{"id":-3,"type":"get_logs"},)"
           R"({"id":5,"type":"set_settings","payload":{"patch":{"httpPort":"x"}}},)"
           R"({"id":6,"type":"set_settings","payload":{"patch":[1]}}]})");
    nextPoll();
    ASSERT_TRUE(waitFor([&] { return calls("result.php").size() == 6; }));
    // Replaces the answer with commands, so a later poll does not deliver them again.
    answer("poll.php", R"({"ok":true,"status":"active"})");

    // The reply's extra scope is not added; its order is kept.
    EXPECT_EQ(support_->value().phase, SupportPhase::active);
    EXPECT_TRUE(support_->value().developerConnected);
    // The reply listed write, logs and read. Logs was not in the session, so it drops out, and
    // that is why command 3 is refused below.
    EXPECT_EQ(support_->value().scopes, QStringList({u"settings:write"_qs, u"settings:read"_qs}));

    const auto results = calls("result.php");
    const Json first = parseUntrustedJson(results[0].body.toStdString());
    EXPECT_EQ(first["commandId"], 1);
    EXPECT_EQ(first["status"], "done");
    EXPECT_EQ(first["result"]["settings"]["httpPort"], portBefore);
    EXPECT_EQ(first["result"]["redacted"], false);
    // The result has as many settings as the holder itself, so none was left out.
    EXPECT_EQ(first["result"]["settings"].size(), settings_->value().toMap().size());
    // Entry i - 1 belongs to result i, as the first result is checked above. The null entry is
    // command 5, whose message is checked only in part.
    const char* const rest[] = {
        R"({"commandId":2,"status":"done","result":{"applied":["httpPort","newKey"]}})",
        R"({"commandId":3,"status":"error","result":{"error":"scope_not_granted"}})",
        R"({"commandId":4,"status":"error","result":{"error":"bad_type"}})",
        nullptr,
        R"({"commandId":6,"status":"error","result":{"error":"The patch must be a map, not a list"}})",
    };
    for (std::size_t i = 1; i < results.size(); ++i) {
        SCOPED_TRACE(i);
        if (rest[i - 1]) {
            EXPECT_EQ(results[i].body, QByteArray(rest[i - 1]));
        }
    }
    // A patch the settings refuse changes nothing and is not journalled.
    const Json refused = parseUntrustedJson(results[4].body.toStdString());
    EXPECT_EQ(refused["commandId"], 5);
    EXPECT_EQ(refused["status"], "error");
    // The message has to name the setting at fault.
    EXPECT_TRUE(refused["result"]["error"].get<std::string>().find("httpPort") !=
                std::string::npos);

    EXPECT_EQ(settings_->value().httpPort(), 18080);
    ASSERT_EQ(support_->value().changes.size(), 1u);
    const SupportChange& change = support_->value().changes.front();
    // Both keys count as applied, yet `before` holds only httpPort, because newKey had no earlier
    // value to go back to.
    EXPECT_EQ(change.keys, QStringList({u"httpPort"_qs, u"newKey"_qs}));
    EXPECT_EQ(change.before, Json({{"httpPort", portBefore}}));
    // The id is the time of the change as a tick count. The virtual clock has not moved since the
    // poll, so it can be compared exactly.
    EXPECT_EQ(change.id.toLongLong(), clock_.now().time_since_epoch().count());
    // The journal is saved along with the session, so that a change can be undone after a restart.
    EXPECT_EQ(saved().value()["changes"], Json::array({change.toJson()}));
    EXPECT_EQ(supportWarnings().size(), 2u);  // the two refused patches
}

TEST_F(RemoteSupportNotifierTest, RollbackRestoresThePreviousValuesOnly) {
    answer("poll.php", R"({"ok":true,"status":"pending"})");
    open({u"settings:write"_qs}, "null");
    const std::int64_t portBefore = settings_->value().httpPort();
    answer("result.php", R"({"ok":true})");
    answer("poll.php",
           R"({"ok":true,"status":"active","commands":[)"
           R"({"id":1,"type":"set_settings","payload":{"patch":{"httpPort":18080,"x":1}}}]})");
    nextPoll();
    ASSERT_TRUE(waitFor([&] { return calls("result.php").size() == 1; }));
    // The result reaches the fake before the poll has ended in the holder; the pause lets it
    // finish, so the next tick is not skipped.
    QTest::qWait(50);
    answer("poll.php",
           R"({"ok":true,"status":"active","commands":[)"
           R"({"id":2,"type":"set_settings","payload":{"patch":{"proxyUsername":"u1"}}}]})");
    nextPoll();
    ASSERT_TRUE(waitFor([&] { return calls("result.php").size() == 2; }));
    answer("poll.php", R"({"ok":true,"status":"active"})");
    // The second patch took effect, which the rollback check below depends on.
    EXPECT_EQ(settings_->value().proxyUsername(), u"u1"_qs);

    // Newest first: the credential change journals no previous value, so rolling it back
    // leaves it as the patch set it.
    const std::vector<SupportChange> journal = support_->value().changes;
    EXPECT_EQ(journal[0].before, Json::object());
    // There is nothing to restore here, yet the entry still leaves the journal. The journal was
    // copied above because each rollback changes the list.
    awaitTask(support_->rollback(journal[0]));
    EXPECT_EQ(settings_->value().proxyUsername(), u"u1"_qs);
    awaitTask(support_->rollback(journal[1]));
    EXPECT_EQ(settings_->value().httpPort(), portBefore);
    EXPECT_TRUE(support_->value().changes.empty());
    EXPECT_EQ(saved().value()["changes"], Json::array());
    // The old port is back in the store as well, not just in the holder's memory.
    EXPECT_EQ(store_->get(AppSettingsNotifier::kSettingsKey).value()["httpPort"], portBefore);
}

TEST_F(RemoteSupportNotifierTest, ALogsOnlySessionReadsTheNewestLinesAndNoSettings) {
    answer("poll.php", R"({"ok":true,"status":"pending"})");
    open({u"logs:read"_qs}, "null");
    // Clears what opening the session logged, so that the five test lines are the newest.
    appLog().clear();
    for (const char* message : {"a", "b", "c", "d", "e"}) {
        appLog().i(u"Test"_qs, QString::fromLatin1(message));
    }
    answer("result.php", R"({"ok":true})");
    // The first two commands need a settings scope and are refused; the third asks for two lines.
    answer("poll.php", R"({"ok":true,"status":"active","commands":[)"
                       R"({"id":7,"type":"get_settings"},)"
                       R"({"id":8,"type":"set_settings","payload":{"patch":{"httpPort":1}}},)"
                       R"({"id":9,"type":"get_logs","payload":{"limit":2}}]})");
    const Json before = settings_->value().toMap();
    nextPoll();
    ASSERT_TRUE(waitFor([&] { return calls("result.php").size() == 3; }));
    const auto results = calls("result.php");
    EXPECT_EQ(results[0].body,
              R"({"commandId":7,"status":"error","result":{"error":"scope_not_granted"}})");
    EXPECT_EQ(results[1].body,
              R"({"commandId":8,"status":"error","result":{"error":"scope_not_granted"}})");
    const Json logs = parseUntrustedJson(results[2].body.toStdString());
    ASSERT_EQ(logs["result"]["lines"].size(), 2u);
    // With a limit of 2 the newest lines d and e come back, the older one first. Only the end is
    // compared, as each line starts with a part that varies.
    EXPECT_TRUE(QString::fromStdString(logs["result"]["lines"][0]).endsWith(u" I/Test: d"_qs));
    EXPECT_TRUE(QString::fromStdString(logs["result"]["lines"][1]).endsWith(u" I/Test: e"_qs));
    EXPECT_EQ(settings_->value().toMap(), before);
    EXPECT_TRUE(support_->value().changes.empty());
}

// Each round opens a session, brings it to active and then scripts one answer. `ends` tells
// whether that answer closes the session; `warning` is the one line it logs, if any.
TEST_F(RemoteSupportNotifierTest, PollAnswersEndTheSessionOrKeepItForTheNextTick) {
    const struct {
        const char* name;
        int status;
        const char* body;
        bool ends;
        const char* warning;
    } cases[] = {
        {"closed status", 200, R"({"ok":true,"status":"closed"})", true, nullptr},
        {"session_not_found", 404, R"({"error":"session_not_found"})", true, nullptr},
        {"session_closed", 500, R"({"error":"session_closed"})", true, nullptr},
        {"no status", 200, R"({"ok":true})", false, nullptr},
        {"other error", 500, R"({"error":"busy"})", false, "poll failed: busy"},
        {"not JSON", 502, "<html>", false, "poll failed: The text is not valid JSON"},
    };
    // The two session errors end it whatever the HTTP status, here 404 and 500. Other errors are
    // logged and the session lives on.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        appLog().clear();
        // The round has to start from active, or a step back to pending would not show.
        answer("poll.php", R"({"ok":true,"status":"active"})");
        open({u"logs:read"_qs}, "null");
        ASSERT_TRUE(waitFor([&] { return support_->value().phase == SupportPhase::active; }));
        answer("poll.php", c.body, c.status);
        nextPoll();
        if (c.ends) {
            // The session is over only when the state equals a new one, the saved copy and the
            // token are gone and no timer is left.
            ASSERT_TRUE(waitFor([&] { return support_->value() == RemoteSupportState(); }));
            EXPECT_FALSE(support_->hasSession());
            EXPECT_FALSE(saved());
            EXPECT_TRUE(protected_.values.empty());
            EXPECT_EQ(clock_.activeTimers(), 0u);
        } else {
            // A failed poll leaves the phase as it was, so it stays active. A good reply without a
            // status counts as pending, so the phase moves back.
            const SupportPhase phase = c.warning ? SupportPhase::active : SupportPhase::pending;
            const std::vector<QString> warnings =
                c.warning ? std::vector<QString>{QString::fromLatin1(c.warning)}
                          : std::vector<QString>{};
            EXPECT_TRUE(waitFor(
                [&] { return support_->value().phase == phase && supportWarnings() == warnings; }));
            nextPoll();  // still polling
            answer("end.php", R"({"ok":true})");
            // Ends the session so that the next round can open its own.
            awaitTask(support_->endSession());
        }
    }
}

TEST_F(RemoteSupportNotifierTest, EndingDuringAPollStopsItBeforeItsCommands) {
    answer("poll.php", R"({"ok":true,"status":"pending"})");
    open({u"logs:read"_qs}, "null");
    // The poll's answer is held back until the session has ended here.
    fake_.script(MakerOrigin::api, "GET", "/api/support/poll.php", {.hold = true});
    answer("result.php", R"({"ok":true})");
    // The service refuses to end the session, but the local side must be cleared all the same.
    answer("end.php", R"({"ok":false,"error":"already gone"})");
    const std::size_t before = calls("poll.php").size();
    clock_.advance(RemoteSupportNotifier::kPollInterval);
    ASSERT_TRUE(waitFor([&] { return calls("poll.php").size() == before + 1; }));

    awaitTask(support_->endSession());
    EXPECT_EQ(calls("end.php").size(), 1u);
    EXPECT_EQ(calls("end.php")[0].header("X-Support-Token"), QByteArray(kToken));
    EXPECT_EQ(support_->value(), RemoteSupportState());
    // The late reply says active and carries a command. It must neither bring the session back nor
    // run the command.
    fake_.feedHeld(MakerOrigin::api,
                   R"({"ok":true,"status":"active","commands":[{"id":1,"type":"get_logs"}]})");
    fake_.endHeld(MakerOrigin::api);
    // Gives a wrong result call or state change time to show up.
    QTest::qWait(300);
    EXPECT_EQ(support_->value(), RemoteSupportState());
    EXPECT_TRUE(calls("result.php").empty());
    EXPECT_FALSE(saved());
    EXPECT_TRUE(protected_.values.empty());

    // An ended session leaves nothing to resume.
    restart();
    QTest::qWait(50);
    EXPECT_EQ(support_->value(), RemoteSupportState());
    // Still the single poll that was held, so the restarted holder did not resume.
    EXPECT_EQ(calls("poll.php").size(), before + 1);
}

TEST_F(RemoteSupportNotifierTest, ASessionGrantedAfterTheUserEndedIsEndedAtTheService) {
    // The delay of 300 ms in real time leaves room to end the session before the grant arrives.
    fake_.script(MakerOrigin::api, "POST", "/api/support/request.php",
                 {.body = granted("null"), .headDelay = 300ms});
    answer("end.php", R"({"ok":true})");
    auto requesting =
        support_->requestSupport(SupportConnectMode::code, std::nullopt, {u"logs:read"_qs});
    bool requested = false;
    // The lambda captures nothing and takes what it needs as parameters. Parameters are kept in
    // the coroutine's frame, while captures would vanish with the temporary lambda at the end of
    // the statement.
    spawn([](QCoro::Task<void> task, bool* done) -> QCoro::Task<void> {
        co_await std::move(task);
        *done = true;
    }(std::move(requesting), &requested));
    ASSERT_TRUE(waitFor([&] { return support_->value().phase == SupportPhase::requesting; }));
    // There is no token yet, so nothing can be ended at the service at this point; only the local
    // state is cleared.
    awaitTask(support_->endSession());
    EXPECT_EQ(support_->value(), RemoteSupportState());

    // The end call comes once the grant has arrived and uses the token from it. Without it the
    // session would stay open at the service with nobody using it.
    ASSERT_TRUE(waitFor([&] { return requested && calls("end.php").size() == 1; }));
    EXPECT_EQ(calls("end.php")[0].header("X-Support-Token"), QByteArray(kToken));
    EXPECT_EQ(support_->value(), RemoteSupportState());
    EXPECT_FALSE(support_->hasSession());
    EXPECT_FALSE(saved());
    EXPECT_TRUE(calls("poll.php").empty());
}

TEST_F(RemoteSupportNotifierTest, ASessionResumesAfterARestartWithItsJournal) {
    answer("request.php", granted(R"(["settings:write"])"));
    // The first poll already carries the command, so the journal has an entry without the clock
    // moving.
    answer("poll.php",
           R"({"ok":true,"status":"active","commands":[)"
           R"({"id":1,"type":"set_settings","payload":{"patch":{"httpPort":18081}}}]})");
    answer("result.php", R"({"ok":true})");
    awaitTask(
        support_->requestSupport(SupportConnectMode::project, u"p-2"_qs, {u"settings:write"_qs}));
    ASSERT_TRUE(waitFor([&] { return support_->value().changes.size() == 1; }));
    // Replaced before the restart, or the resumed session would be given the same command again.
    answer("poll.php", R"({"ok":true,"status":"active"})");
    const RemoteSupportState before = support_->value();

    restart();
    RemoteSupportState expected = before;
    // The phase and the developer's presence are not restored but start afresh until a poll
    // reports them. The mode, code, project, scopes and journal come back as they were.
    expected.phase = SupportPhase::pending;
    expected.developerConnected = false;
    // Times are saved to the millisecond.
    expected.changes[0].at = std::chrono::floor<std::chrono::milliseconds>(before.changes[0].at);
    EXPECT_EQ(support_->value(), expected);
    ASSERT_TRUE(waitFor([&] { return support_->value().phase == SupportPhase::active; }));
    EXPECT_EQ(calls("poll.php").back().header("X-Support-Token"), QByteArray(kToken));
    EXPECT_EQ(settings_->value().httpPort(), 18081);
    // The entry was read back from the store, so this shows that the previous value survived the
    // restart too.
    awaitTask(support_->rollback(support_->value().changes[0]));
    EXPECT_NE(settings_->value().httpPort(), 18081);
}

// A saved session is dropped whole if a part of it has the wrong form. An unknown mode is not such
// a fault: with a project id it is read as project mode.
TEST_F(RemoteSupportNotifierTest, AMalformedSavedSessionIsDropped) {
    const struct {
        const char* name;
        const char* map;
        bool restores;
    } cases[] = {
        {"change without id", R"({"mode":"code","changes":[{"at":1,"keys":[]}]})", false},
        {"scopes not a list", R"({"mode":"code","scopes":"logs:read"})", false},
        {"unknown mode with a project", R"({"mode":"team","projectId":"p-4"})", true},
    };
    answer("poll.php", R"({"ok":true,"status":"pending"})");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        appLog().clear();
        store_->put(kSavedKey, parseUntrustedJson(c.map));
        // Dropping a session removes its token too, so each round has to put it back.
        protected_.values[kTokenKey] = QString::fromLatin1(kToken);
        restart();
        if (c.restores) {
            EXPECT_EQ(support_->value().phase, SupportPhase::pending);
            EXPECT_EQ(support_->value().mode, SupportConnectMode::project);
            EXPECT_EQ(support_->value().projectId, u"p-4"_qs);
            EXPECT_TRUE(saved());
            awaitTask(support_->endSession());
            continue;
        }
        EXPECT_EQ(support_->value(), RemoteSupportState());
        EXPECT_FALSE(saved());
        EXPECT_TRUE(protected_.values.empty());
        // One warning with a fixed beginning; the rest of it depends on the error and is not
        // compared.
        ASSERT_EQ(supportWarnings().size(), 1u);
        EXPECT_TRUE(
            supportWarnings()[0].startsWith(u"restore failed, dropping saved session: "_qs));
    }
}

TEST_F(RemoteSupportNotifierTest, TheLegacyTokenLeavesTheSettingsFileAtOnce) {
    answer("poll.php", R"({"ok":true,"status":"pending"})");
    const char* legacy = "legacy-9d2b7e41aa";
    // The older form of the saved session, with the token kept inside the map in the settings
    // store.
    store_->put(kSavedKey, Json{{"mode", "code"},
                                {"code", "Z9"},
                                {"scopes", {"logs:read"}},
                                {"projectId", nullptr},
                                {"changes", Json::array()},
                                {"appToken", legacy}});
    // Makes sure that the token really is readable in the file, as the check after the restart
    // would otherwise prove nothing.
    ASSERT_TRUE(storeFile().contains(legacy));
    restart();

    EXPECT_EQ(support_->value().phase, SupportPhase::pending);
    EXPECT_EQ(support_->value().code, u"Z9"_qs);
    EXPECT_EQ(protected_.values[kTokenKey], QString::fromLatin1(legacy));
    EXPECT_FALSE(saved().value().contains("appToken"));
    // Searching the raw file is stricter than reading the value back: an old record left in place
    // after an overwrite would fail here.
    EXPECT_FALSE(storeFile().contains(legacy));
    ASSERT_TRUE(waitFor([&] { return !calls("poll.php").empty(); }));
    // The moved token is in use for polling, not merely stored.
    EXPECT_EQ(calls("poll.php").back().header("X-Support-Token"), QByteArray(legacy));
}

TEST_F(RemoteSupportNotifierTest, TheTokenReachesNeitherTheLogNorAnyFile) {
    // The service echoes the token in its errors; nothing may write it down.
    const QByteArray echo = QByteArray(R"({"error":"bad token )") + kToken + "\"}";
    // An error of this kind does not end the session, so the test can go on with it while the
    // token has already come back once in a reply.
    answer("poll.php", echo, 500);
    open({u"settings:write"_qs}, "null");
    answer("result.php", echo, 500);
    answer("poll.php",
           R"({"ok":true,"status":"active","commands":[)"
           R"({"id":1,"type":"set_settings","payload":{"patch":{"httpPort":18082}}}]})");
    nextPoll();
    // There is one command but two calls: a result that could not be delivered is sent a second
    // time.
    ASSERT_TRUE(waitFor([&] { return calls("result.php").size() == 2; }));
    // Compacts the store and reopens it, so the search below covers what these steps write as
    // well.
    store_->compact();
    restart();

    // At least one warning for the poll and one for the result; without them the search of the log
    // would have nothing to find.
    EXPECT_GE(supportWarnings().size(), 2u);
    for (const LogEntryPtr& entry : appLog().entries()) {
        EXPECT_FALSE(entry->message.contains(QString::fromLatin1(kToken)))
            << entry->message.toStdString();
    }
    // The error text is still logged, with only the token replaced by asterisks.
    EXPECT_TRUE(supportWarnings().front().contains(u"bad token ***"_qs));
    EXPECT_FALSE(storeFile().contains(kToken));
    // Covers the other files in the folder too, not just the store's own.
    for (const QString& name : QDir(dir_.path()).entryList(QDir::Files)) {
        QFile file(QDir(dir_.path()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains(kToken)) << name.toStdString();
    }
    // The token was not lost either: the protected store still has it after the restart.
    EXPECT_EQ(protected_.values[kTokenKey], QString::fromLatin1(kToken));
}

}  // namespace
}  // namespace orvane
