/*
 * Drives XrayController against a scripted runner at the other end of the method channel and a
 * clock that moves only when a test advances it. A typical test connects, queues replies, advances
 * the clock by one second to trigger a poll, and pumps the Qt event loop so that calls, replies
 * and stream deliveries arrive. It then compares the recorded calls, the published stats, the log
 * and the configuration file. The cases cover starting, polling, taking over a running tunnel,
 * core logs, stopping, and streams that outlive or lose their controller. The fixture also fails a
 * test when an error escapes from background work.
 */
#include "app/core/tunnel/xray_controller.h"

#include "app/core/async/spawn.h"
#include "app/core/log/log_service.h"
#include "app/core/platform/native_channel.h"
#include "app/core/utils/errors.h"
#include "channel/vpn_channel_api.h"
#include "tests/fakes/fake_scheduler.h"
#include "tests/support/await_task.h"
#include "tests/support/droppable.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <coroutine>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

// GoogleTest finds this printer through the namespace of VpnStats. It therefore has to stay in
// orvane and outside the unnamed namespace, or failures would no longer print readable values.
void PrintTo(const VpnStats& s, std::ostream* out) {
    *out << "{connected=" << s.connected() << " up=" << s.uploadRate()
         << " down=" << s.downloadRate()
         << " label=" << s.serverLabel().value_or(QStringLiteral("-")).toStdString()
         << " elapsedUs=" << (s.elapsed() ? std::to_string(s.elapsed()->count()) : "-") << "}";
}

namespace {

using namespace std::chrono_literals;
using test::awaitTask;
using test::Droppable;
using test::FakeScheduler;

// The connected flag is an arbitrary channel value, not a bool, so that tests can send numbers,
// text or null in its place.
ChannelValue stats(ChannelValue connected, std::int64_t upload = 0, std::int64_t download = 0) {
    return ChannelMap{{vpn::stats::kIsConnected, std::move(connected)},
                      {vpn::stats::kUpload, upload},
                      {vpn::stats::kDownload, download}};
}

// The runner's end of the channel: records every call and answers from a per-method script,
// falling back to the answers of a runner with a healthy tunnel. Calls of a held method stay
// unanswered until the test answers them.
struct FakeRunner {
    MethodChannel channel{kVpnChannelName};
    std::vector<MethodCall> calls;
    // Replies wait here in one queue for each method and are used up from the front. Once a queue
    // is empty the method goes back to its fallback, so a test scripts only the replies that
    // matter to it.
    std::map<std::string, std::deque<MethodReply>> script;
    std::map<std::string, MethodReply> fallback{
        {vpn::method::kConnect, MethodReply::success(true)},
        {vpn::method::kDisconnect, MethodReply::success(true)},
        {vpn::method::kGetStats, MethodReply::success(stats(std::int32_t{1}))},
        {vpn::method::kGetXrayLogs, MethodReply::notImplemented()},
    };
    // While this is empty no call is held, since it is compared with the method name.
    std::string held;
    // Holds the unanswered result objects, in the order of the calls, so that a test can reply at
    // a moment of its choosing, even after the controller is gone.
    std::vector<MethodResult> pending;

    FakeRunner() {
        // The handler captures this, so a FakeRunner must stay at its address while the channel
        // can still call it. A call is recorded before it is held or answered, which means calls
        // also counts those without a reply.
        channel.setMethodCallHandler([this](const MethodCall& call, MethodResult result) {
            calls.push_back(call);
            if (call.method == held) {
                pending.push_back(std::move(result));
                return;
            }
            MethodReply reply = MethodReply::notImplemented();
            // Looking up the script creates an empty queue for a method not seen before, which is
            // harmless because an empty queue leads on to the fallback. The reply is copied out
            // before the pop destroys it.
            if (auto& queue = script[call.method]; !queue.empty()) {
                reply = queue.front();
                queue.pop_front();
            } else if (auto it = fallback.find(call.method); it != fallback.end()) {
                reply = it->second;
            }
            if (reply.isSuccess()) {
                result.success(reply.value());
            } else if (reply.isError()) {
                result.error(reply.errorCode(), reply.errorMessage());
            } else {
                result.notImplemented();
            }
        });
    }

    void answer(std::string method, ChannelValue value) {
        script[method].push_back(MethodReply::success(std::move(value)));
    }

    std::vector<std::string> methods() const {
        std::vector<std::string> names;
        for (const MethodCall& call : calls) {
            names.push_back(call.method);
        }
        return names;
    }

    std::size_t count(const std::string& method) const {
        return static_cast<std::size_t>(std::count_if(
            calls.begin(), calls.end(), [&](const MethodCall& c) { return c.method == method; }));
    }
};

// Lets queued calls, replies and deliveries run.
void pump() {
    // One event often queues the next, for instance a call, its reply and then the delivery to a
    // listener, so a single round may not reach the end. Nothing here waits for real time: timers
    // on the fake clock fire only through advance.
    for (int i = 0; i < 40; ++i) {
        QCoreApplication::processEvents();
    }
}

// The path is taken by value so that the coroutine owns its copy and does not depend on the lambda
// that called it.
QCoro::Task<QString> fixedPath(QString path) {
    co_return path;
}

// A task run to its end in the background, so that the test can move the clock meanwhile.
struct Background {
    bool done = false;
    std::exception_ptr error;
};

// An exception is stored instead of thrown on, so done becomes true on success and on failure
// alike, and error tells the two apart. The state is written through a plain pointer when the task
// ends and must still exist then.
QCoro::Task<void> runInBackground(QCoro::Task<void> task, Background* state) {
    try {
        co_await task;
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
}

// The coroutine owns the stream, so destroying its handle destroys the stream too. The ended flag
// is set only when the stream finishes by itself; a listener that is dropped midway leaves it
// false.
Droppable consume(QCoro::AsyncGenerator<VpnStats> stream, std::vector<VpnStats>* seen,
                  bool* ended) {
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        seen->push_back(*it);
        co_await ++it;
    }
    *ended = true;
}

// One listener of a stats stream; destroying it drops the stream wherever it is.
class Listener {
  public:
    explicit Listener(QCoro::AsyncGenerator<VpnStats> stream)
        : handle_(consume(std::move(stream), &seen, &ended).handle) {}
    ~Listener() { handle_.destroy(); }
    // A copy would destroy the same coroutine twice, and the coroutine keeps writing to the vector
    // and flag of the object that started it.
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // These two members must stay declared before handle_. Members are initialized in declaration
    // order, and consume gets pointers to both while handle_ is being initialized.
    std::vector<VpnStats> seen;
    bool ended = false;

  private:
    std::coroutine_handle<> handle_;
};

// The keys keep the order in which the map yields them, which lets a test compare the order of
// arguments as well. A value that is not a map gives an empty list.
std::vector<std::string> keysOf(const ChannelValue& value) {
    std::vector<std::string> keys;
    if (const ChannelMap* map = value.asMap()) {
        for (const auto& [key, v] : *map) {
            keys.push_back(key);
        }
    }
    return keys;
}

ChannelValue textList(std::initializer_list<const char*> texts) {
    ChannelList list;
    for (const char* text : texts) {
        list.emplace_back(text);
    }
    return list;
}

std::vector<LogEntryPtr> entriesTagged(const QString& tag) {
    std::vector<LogEntryPtr> out;
    for (const LogEntryPtr& entry : appLog().entries()) {
        if (entry->tag == tag) {
            out.push_back(entry);
        }
    }
    return out;
}

// Level and message must both match exactly, so rewording a log line in the controller makes the
// tests that look for it fail.
bool logged(const QString& tag, LogLevel level, const QString& message) {
    for (const LogEntryPtr& entry : entriesTagged(tag)) {
        if (entry->level == level && entry->message == message) {
            return true;
        }
    }
    return false;
}

class XrayControllerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The log is shared by the whole process. Without clearing it, a line left by an earlier
        // test could satisfy a check in this one.
        appLog().clear();
        setEscapedErrorHandler([this](const std::string& what, const std::string& error) {
            escaped.push_back(what + ": " + error);
        });
        // The folders app/data do not exist yet, so a successful start has to create them, and a
        // refused one can be seen to have left nothing behind.
        configPath = dir.path() + QStringLiteral("/app/data/orvane_xray_config.json");
        controller = makeController();
    }

    // A controller on the fake runner and clock that writes its configuration to `configPath`.
    std::unique_ptr<XrayController> makeController() {
        return std::make_unique<XrayController>(runner.channel, clock,
                                                [path = configPath] { return fixedPath(path); });
    }
    void TearDown() override {
        // The controller goes first, and the pump then runs whatever it left in the queue while
        // errors are still being collected. Only after that is the handler removed, which is
        // necessary because it captures this fixture. The message with escaped.front() is
        // evaluated only on failure, when the list is not empty.
        controller.reset();
        pump();
        setEscapedErrorHandler(nullptr);
        EXPECT_TRUE(escaped.empty()) << escaped.front();
    }

    static XrayStartRequest request(QString config = QStringLiteral("{}")) {
        XrayStartRequest r;
        r.config = std::move(config);
        r.serverAddress = QStringLiteral("203.0.113.9");
        r.serverName = QStringLiteral("Frankfurt");
        r.socksPort = 10808;
        return r;
    }

    void connect() {
        // The start runs to its end before the calls are cleared, so a test that follows counts
        // only the calls it causes itself. The ASSERT leaves just this helper on failure, not the
        // test that called it.
        awaitTask(controller->start(request()));
        ASSERT_TRUE(controller->currentStats().connected());
        runner.calls.clear();
    }

    // Each case of a table starts from a new controller with a connected tunnel.
    void reconnect() {
        controller = makeController();
        connect();
    }

    // One tick of the poll timer with its replies.
    void tick() {
        // Advancing by exactly one second makes the poll due once; the pump then carries the
        // request to the runner and its reply back.
        clock.advance(1s);
        pump();
    }

    QTemporaryDir dir;
    QString configPath;
    FakeRunner runner;
    FakeScheduler clock;
    // Declared after the runner and the clock because it uses both: members are destroyed in
    // reverse order, so the controller goes before them.
    std::unique_ptr<XrayController> controller;
    std::vector<std::string> escaped;
};

// --- start ---

TEST_F(XrayControllerTest, ConfigurationThatIsNoJsonObjectIsRefusedBeforeAnyWork) {
    // Arrays are valid JSON but still refused, since the configuration has to be an object. The
    // checks after the loop show that the refusal comes before the runner is called, the file is
    // written or its folder is created.
    for (const char* text : {"[]", "[{\"outbounds\":[]}]", "not json", ""}) {
        SCOPED_TRACE(text);
        try {
            awaitTask(controller->start(request(QString::fromUtf8(text))));
            ADD_FAILURE() << "no error";
        } catch (const FormatError& error) {
            EXPECT_STREQ(error.what(), "Invalid xray config json");
        }
    }
    EXPECT_TRUE(runner.calls.empty());
    EXPECT_FALSE(QFileInfo::exists(configPath));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(configPath).absolutePath()));
    EXPECT_TRUE(logged(XrayController::kLogTag, LogLevel::error, "Config validation FAILED"));
}

TEST_F(XrayControllerTest, EmptyObjectIsWrittenOwnerOnlyThenConnectIsSent) {
    awaitTask(controller->start(request()));

    QFile file(configPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "{}");
    struct stat st {};
    ASSERT_EQ(::stat(configPath.toUtf8().constData(), &st), 0);
    // The mask keeps the permission bits alone. 0600 means that the owner can read and write and
    // nobody else has access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ASSERT_EQ(runner.methods(), std::vector<std::string>{vpn::method::kConnect});
    const ChannelValue& arguments = runner.calls[0].arguments;
    EXPECT_EQ(arguments, ChannelValue(ChannelMap{{vpn::arg::kConfig, "{}"},
                                                 {vpn::arg::kConfigPath, configPath.toStdString()},
                                                 {vpn::arg::kServerAddress, "203.0.113.9"},
                                                 {vpn::arg::kServerName, "Frankfurt"},
                                                 {vpn::arg::kSocksPort, std::int32_t{10808}}}));
    EXPECT_TRUE(controller->currentStats().connected());
    // The label shown in the stats is not the server name from the request, which is Frankfurt and
    // goes to the runner as an argument.
    EXPECT_EQ(controller->currentStats().serverLabel(), QStringLiteral("Selected server"));
    EXPECT_EQ(clock.activeTimers(), 1u) << "the poll ticker";
    EXPECT_TRUE(
        logged(XrayController::kLogTag, LogLevel::debug, "start() called, _connected=false"));
    EXPECT_TRUE(logged(XrayController::kLogTag, LogLevel::debug, "Config valid (2 chars)"));
    EXPECT_TRUE(logged(XrayController::kLogTag, LogLevel::info,
                       "Invoking platform connect… server=203.0.113.9 socks=10808"));
    EXPECT_TRUE(logged(XrayController::kLogTag, LogLevel::info, "Platform connect returned OK"));
}

TEST_F(XrayControllerTest, OptionalListsAreSentOnlyWhenNotEmptyAndInTheirOrder) {
    struct Case {
        const char* name;
        std::optional<QStringList> dns, disallowed, allowed;
        std::vector<std::string> extraKeys;
    };
    const QStringList one{QStringLiteral("C:/a.exe")};
    const Case cases[] = {
        {"all absent", std::nullopt, std::nullopt, std::nullopt, {}},
        {"all empty", QStringList(), QStringList(), QStringList(), {}},
        {"all given",
         QStringList{"1.1.1.1", "8.8.8.8"},
         one,
         one,
         {vpn::arg::kDnsServers, vpn::arg::kDisallowedApps, vpn::arg::kAllowedApps}},
        {"only allowed", std::nullopt, QStringList(), one, {vpn::arg::kAllowedApps}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runner.calls.clear();
        XrayStartRequest r = request();
        r.dnsServers = c.dns;
        r.disallowedApps = c.disallowed;
        r.allowedApps = c.allowed;
        awaitTask(controller->start(r));
        ASSERT_EQ(runner.methods(), std::vector<std::string>{vpn::method::kConnect});
        const ChannelValue& arguments = runner.calls.back().arguments;
        std::vector<std::string> expected{vpn::arg::kConfig, vpn::arg::kConfigPath,
                                          vpn::arg::kServerAddress, vpn::arg::kServerName,
                                          vpn::arg::kSocksPort};
        expected.insert(expected.end(), c.extraKeys.begin(), c.extraKeys.end());
        EXPECT_EQ(keysOf(arguments), expected);
        if (c.dns && !c.dns->isEmpty()) {
            EXPECT_EQ(*arguments.asMap()->find(vpn::arg::kDnsServers),
                      textList({"1.1.1.1", "8.8.8.8"}));
        }
        if (c.allowed && !c.allowed->isEmpty()) {
            EXPECT_EQ(*arguments.asMap()->find(vpn::arg::kAllowedApps), textList({"C:/a.exe"}));
        }
        // Without this stop the next round would count as a restart. It would send a disconnect
        // first and then wait on the fake clock, which nothing advances while awaitTask is
        // waiting.
        awaitTask(controller->stop());
    }
}

TEST_F(XrayControllerTest, ConfigFileIsReplacedOwnerOnlyAndNeverWrittenThroughALink) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(configPath).absolutePath()));
    {
        QFile old(configPath);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // The old content is longer than the new and others may read the file. A write that merely
        // reused it could leave a tail of old bytes or the wide permissions, and the checks below
        // would notice either.
        old.write("{\"a much longer older configuration\":true}");
        old.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    }
    awaitTask(controller->start(request(QStringLiteral("{\"k\":\"é\"}"))));
    QFile file(configPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("{\"k\":\"\xc3\xa9\"}"));
    EXPECT_EQ(file.permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());

    awaitTask(controller->stop());
    const QString target = dir.path() + QStringLiteral("/elsewhere.json");
    {
        QFile other(target);
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("untouched");
    }
    // The earlier file has to go first, because a link cannot be created where something already
    // exists.
    QFile::remove(configPath);
    ASSERT_TRUE(QFile::link(target, configPath));
    awaitTask(controller->start(request()));
    // The link itself was replaced by the new file; what it pointed to kept its bytes.
    EXPECT_FALSE(QFileInfo(configPath).isSymLink());
    QFile other(target);
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    EXPECT_EQ(other.readAll(), "untouched");
}

TEST_F(XrayControllerTest, AFileThatCannotBeWrittenStopsTheStartBeforeTheRunner) {
    // The configuration's folder is a file: nothing can be written there.
    const QString blocker = dir.path() + QStringLiteral("/blocker");
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The path lies below blocker, which is an ordinary file, so neither the folder nor the
    // configuration can be created. A separate controller is used because the fixture's own points
    // to a writable path.
    XrayController blocked(runner.channel, clock,
                           [path = blocker + "/config.json"] { return fixedPath(path); });
    EXPECT_THROW(awaitTask(blocked.start(request())), AppError);
    EXPECT_TRUE(runner.calls.empty()) << "the runner is not called when the file cannot be written";
    EXPECT_FALSE(blocked.currentStats().connected());
}

TEST_F(XrayControllerTest, RunnerRefusalReachesTheCallerUnchangedAndTheFileIsWiped) {
    // The runner's code and message must arrive as they are, so that the caller can react to a
    // code such as ADMIN_REQUIRED. After the refusal no timer runs, the file just written is gone,
    // and no disconnect follows for a tunnel that never came up.
    runner.script[vpn::method::kConnect].push_back(
        MethodReply::error("ADMIN_REQUIRED", "Run app as Administrator for TUN/xray process."));
    try {
        awaitTask(controller->start(request()));
        ADD_FAILURE() << "no error";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.code(), "ADMIN_REQUIRED");
        EXPECT_EQ(error.message(), "Run app as Administrator for TUN/xray process.");
    }
    EXPECT_EQ(controller->currentStats(), VpnStats::idle());
    EXPECT_EQ(clock.activeTimers(), 0u);
    EXPECT_FALSE(QFileInfo::exists(configPath));
    EXPECT_EQ(runner.methods(), std::vector<std::string>{vpn::method::kConnect});
}

TEST_F(XrayControllerTest, StartWhileConnectedDisconnectsWaits300MsThenConnects) {
    connect();
    Background second;
    // The restart waits on the fake clock and so has to run in the background; awaiting it here
    // would block before the clock could be advanced. The disconnect goes out and the state turns
    // idle at once, while connect is still missing at 299 ms and arrives with the 300th.
    auto task = runInBackground(controller->start(request()), &second);
    pump();
    EXPECT_EQ(runner.methods(), std::vector<std::string>{vpn::method::kDisconnect});
    EXPECT_FALSE(controller->currentStats().connected());
    clock.advance(299ms);
    pump();
    EXPECT_EQ(runner.count(vpn::method::kConnect), 0u);
    clock.advance(1ms);
    pump();
    ASSERT_TRUE(second.done);
    EXPECT_FALSE(second.error);
    EXPECT_EQ(runner.methods(),
              (std::vector<std::string>{vpn::method::kDisconnect, vpn::method::kConnect}));
    EXPECT_TRUE(controller->currentStats().connected());
}

// --- the stats poll ---

TEST_F(XrayControllerTest, DownReportsCountOnlyAfterTheGraceAndTwoInARowGiveUp) {
    struct Case {
        const char* name;
        std::vector<int> reports;  // isConnected of each tick, one per second from the start
        int idleFromTick;          // 0: stays connected
    };
    // A tick falls on each full second after connecting. Down reports up to second 11 are ignored;
    // those at 12 and 13 count as the first and second in a row, so the state turns idle at tick
    // 13. In the interrupted case the 1 at tick 13 clears the count, the 0 at 14 starts it again,
    // the 1 at 15 clears it, and the zeros at 16 and 17 complete it.
    std::vector<int> downFor11(11, 0);
    std::vector<int> downFor13(13, 0);
    std::vector<int> interrupted(12, 0);
    interrupted.insert(interrupted.end(), {1, 0, 1, 0, 0});
    const Case cases[] = {
        {"down for 11 s", downFor11, 0},
        {"down from the start", downFor13, 13},
        {"a report of 1 resets the count", interrupted, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reconnect();
        Listener listener(controller->stats());
        pump();
        for (std::size_t i = 0; i < c.reports.size(); ++i) {
            runner.answer(vpn::method::kGetStats, stats(std::int32_t{c.reports[i]}));
            tick();
            const int tickNumber = static_cast<int>(i) + 1;
            const bool expectConnected = c.idleFromTick == 0 || tickNumber < c.idleFromTick;
            ASSERT_EQ(controller->currentStats().connected(), expectConnected)
                << "tick " << tickNumber;
        }
        if (c.idleFromTick != 0) {
            EXPECT_EQ(listener.seen.back(), VpnStats::idle());
            EXPECT_EQ(clock.activeTimers(), 0u);
            EXPECT_EQ(runner.count(vpn::method::kDisconnect), 0u) << "the runner already knows";
            EXPECT_TRUE(logged(XrayController::kLogTag, LogLevel::info,
                               "Native service disconnected (notification or system)"));
        }
        controller.reset();
        runner.calls.clear();
    }
}

TEST_F(XrayControllerTest, ErrorTextInTheReplyMakesTheControllerIdle) {
    connect();
    Listener listener(controller->stats());
    // The reply still claims to be connected, but the error text takes precedence. It also acts on
    // the first poll, with neither the grace period nor the second report that a plain down report
    // needs.
    runner.answer(vpn::method::kGetStats, ChannelMap{{vpn::stats::kIsConnected, std::int32_t{1}},
                                                     {vpn::stats::kError, "core died"}});
    tick();
    ASSERT_EQ(listener.seen.size(), 2u);
    EXPECT_EQ(listener.seen[1], VpnStats::idle());
    EXPECT_FALSE(controller->currentStats().connected());
    EXPECT_EQ(clock.activeTimers(), 0u);
    EXPECT_TRUE(
        logged(XrayController::kLogTag, LogLevel::error, "Service error detected: core died"));
    tick();
    EXPECT_EQ(runner.count(vpn::method::kGetStats), 1u) << "no more polls";
}

TEST_F(XrayControllerTest, RatesComeFromTheTotalsBetweenTwoSamples) {
    struct Case {
        const char* name;
        // Replies of consecutive ticks, one second apart; null: a reply that is not a map.
        std::vector<std::optional<std::pair<std::int64_t, std::int64_t>>> totals;
        std::int64_t upload;
        std::int64_t download;
    };
    // A rate is the growth of a total divided by the time since the last usable sample. A reply
    // that is no map gives no sample, so the next difference spans 2 seconds: 10,000,000 becomes
    // 5,000,000 per second, and 3 and 1 become 1.5 and 0.5, rounded to 2 and 1. A total that falls
    // gives 0 instead of a negative rate. The last case has an upload above 2^30, which is cut,
    // and a download exactly on it.
    const Case cases[] = {
        {"first sample only", {{{1000, 500}}}, 0, 0},
        {"10,000,000 in 2.000 s",
         {{{0, 0}}, std::nullopt, {{10'000'000, 4'000'000}}},
         5'000'000,
         2'000'000},
        {"halves round away from zero", {{{0, 0}}, std::nullopt, {{3, 1}}}, 2, 1},
        {"falling totals", {{{5000, 5000}}, {{100, 4999}}}, 0, 0},
        {"clamped to 2^30",
         {{{0, 0}}, {{4'000'000'000, 1'073'741'824}}},
         1'073'741'824,
         1'073'741'824},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reconnect();
        Listener listener(controller->stats());
        pump();
        for (const auto& totals : c.totals) {
            runner.answer(vpn::method::kGetStats,
                          totals ? stats(std::int32_t{1}, totals->first, totals->second)
                                 : ChannelValue(true));
            tick();
        }
        ASSERT_FALSE(listener.seen.empty());
        const VpnStats& last = listener.seen.back();
        EXPECT_TRUE(last.connected());
        EXPECT_EQ(last.uploadRate(), c.upload);
        EXPECT_EQ(last.downloadRate(), c.download);
        // The time connected runs on through replies that gave no sample, so it equals the number
        // of ticks in seconds.
        EXPECT_EQ(last.elapsed(), std::chrono::microseconds(std::chrono::seconds(c.totals.size())));
        controller.reset();
    }
}

TEST_F(XrayControllerTest, FailedPollsPublishTheCurrentStats) {
    connect();
    Listener listener(controller->stats());
    pump();
    runner.script[vpn::method::kGetStats].push_back(MethodReply::error("BOOM", "no"));
    runner.script[vpn::method::kGetStats].push_back(MethodReply::notImplemented());
    // An error field that holds a number is not an error text, so this reply does not end the
    // connection as "core died" does in the earlier test. The listener gets its opening value and
    // one more for each of the three polls, four in all.
    runner.answer(vpn::method::kGetStats, ChannelMap{{vpn::stats::kError, std::int32_t{5}}});
    for (int i = 0; i < 3; ++i) {
        tick();
    }
    ASSERT_EQ(listener.seen.size(), 4u);
    for (const VpnStats& s : listener.seen) {
        EXPECT_TRUE(s.connected());
    }
    EXPECT_TRUE(controller->currentStats().connected());
}

// --- taking over a running tunnel ---

TEST_F(XrayControllerTest, IsConnectedReadsTheRunnerLeniently) {
    struct Case {
        const char* name;
        ChannelValue isConnected;
        bool adopted;
    };
    const Case cases[] = {
        {"32-bit 1", std::int32_t{1}, true},
        {"64-bit 1", std::int64_t{1}, true},
        {"text \"1\"", "1", true},
        {"real 1.0", 1.0, true},
        {"real 1.9 truncated", 1.9, true},
        {"text that is no number", "yes", false},
        {"2 is not 1", std::int32_t{2}, false},
        {"null", ChannelValue(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A controller tries to take over a running tunnel only once, so each case needs a new
        // one. The flag is converted to an integer and must then equal 1, which is why 1.9 is
        // accepted and 2 is not.
        controller = makeController();
        runner.answer(vpn::method::kGetStats, stats(c.isConnected));
        EXPECT_EQ(awaitTask(controller->isConnected()), c.adopted);
        controller.reset();
    }
}

TEST_F(XrayControllerTest, ARunningTunnelIsAdoptedOnceWithItsTotalsAsTheFirstSample) {
    runner.answer(vpn::method::kGetStats, stats("1", 100, 200));
    Listener first(controller->stats());
    Listener second(controller->stats());
    pump();
    EXPECT_EQ(runner.count(vpn::method::kGetStats), 1u) << "one attempt for both listeners";
    ASSERT_EQ(first.seen.size(), 1u);
    ASSERT_EQ(second.seen.size(), 1u);
    EXPECT_TRUE(first.seen[0].connected());
    EXPECT_EQ(first.seen[0].elapsed(), std::chrono::microseconds(0)) << "counted from now";
    EXPECT_EQ(first.seen[0], second.seen[0]);
    EXPECT_TRUE(
        logged(XrayController::kLogTag, LogLevel::info, "Adopted existing native VPN session"));

    // The totals of the takeover, 100 and 200, already serve as the first sample. One second later
    // 1100 and 3200 give rates of 1000 and 3000, where an ordinary first poll would still report
    // 0.
    runner.answer(vpn::method::kGetStats, stats(std::int32_t{1}, 1100, 3200));
    tick();
    ASSERT_EQ(first.seen.size(), 2u);
    EXPECT_EQ(first.seen[1].uploadRate(), 1000);
    EXPECT_EQ(first.seen[1].downloadRate(), 3000);
    EXPECT_EQ(second.seen.back(), first.seen.back());

    // A late listener and a direct isConnected call ask the runner nothing more, because the
    // controller already holds a connected state. The two requests counted are the takeover and
    // the one tick.
    Listener third(controller->stats());
    EXPECT_TRUE(awaitTask(controller->isConnected()));
    pump();
    EXPECT_EQ(runner.count(vpn::method::kGetStats), 2u) << "only the tick's poll";
}

TEST_F(XrayControllerTest, AdoptionCountsTheTimeConnectedFromTheRunnersStart) {
    const std::int64_t nowMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch())
            .count();
    struct Case {
        std::int64_t startedAt;
        std::chrono::microseconds elapsed;
    };
    // The start time is in milliseconds since the epoch. A start 90,000 ms ago gives 90 seconds,
    // and a start of 1 gives almost the whole time since the epoch. Zero and negative numbers are
    // not taken as times, so counting begins at the takeover with 0.
    for (const Case& c : {Case{nowMs - 90'000, 90s}, Case{1, clock.now().time_since_epoch() - 1ms},
                          Case{0, 0us}, Case{-5, 0us}}) {
        SCOPED_TRACE(c.startedAt);
        controller = makeController();
        runner.answer(vpn::method::kGetStats,
                      ChannelMap{{vpn::stats::kIsConnected, std::int32_t{1}},
                                 {vpn::stats::kStartedAt, c.startedAt}});
        Listener listener(controller->stats());
        pump();
        ASSERT_EQ(listener.seen.size(), 1u);
        EXPECT_EQ(listener.seen[0].elapsed(), c.elapsed);
        controller.reset();
    }
}

TEST_F(XrayControllerTest, AFailedAdoptionIsNotTriedAgain) {
    // One error reply settles the question for this controller. The listener receives the idle
    // value, isConnected answers false without asking again, and no poll timer is started.
    runner.script[vpn::method::kGetStats].push_back(MethodReply::error("X", "y"));
    Listener listener(controller->stats());
    pump();
    ASSERT_EQ(listener.seen.size(), 1u);
    EXPECT_EQ(listener.seen[0], VpnStats::idle());
    EXPECT_FALSE(awaitTask(controller->isConnected()));
    EXPECT_EQ(runner.count(vpn::method::kGetStats), 1u);
    EXPECT_EQ(clock.activeTimers(), 0u);
}

// --- the log poll ---

TEST_F(XrayControllerTest, CoreLinesReachTheLogWithTheirLevel) {
    connect();
    // Of these eight items the empty text, the number and the null are dropped, which leaves five
    // lines. The level mark is found in any case and also in the middle of a line, and a line
    // marked both error and warning is logged as an error.
    runner.answer(vpn::method::kGetXrayLogs,
                  ChannelList{"2026/01/01 [Error] dial failed", "[warning] slow", "x [Debug] y",
                              "[Info] started", "", std::int32_t{5}, ChannelValue(),
                              "[error] [Warning] both"});
    tick();
    const std::vector<LogEntryPtr> lines = entriesTagged(QStringLiteral("xray"));
    ASSERT_EQ(lines.size(), 5u);
    const std::pair<LogLevel, const char*> expected[] = {
        {LogLevel::error, "2026/01/01 [Error] dial failed"},
        {LogLevel::warning, "[warning] slow"},
        {LogLevel::debug, "x [Debug] y"},
        {LogLevel::info, "[Info] started"},
        {LogLevel::error, "[error] [Warning] both"},
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i]->level, expected[i].first) << i;
        EXPECT_EQ(lines[i]->message, QString::fromUtf8(expected[i].second));
    }
    // The runner's own answer: not implemented, every second, swallowed.
    tick();
    // With the scripted lines used up, these polls get the fallback answer. The controller keeps
    // asking on each tick all the same, which makes three requests, and adds no lines to the log.
    tick();
    EXPECT_EQ(runner.count(vpn::method::kGetXrayLogs), 3u);
    EXPECT_EQ(entriesTagged(QStringLiteral("xray")).size(), 5u);
}

// --- stop ---

TEST_F(XrayControllerTest, StopPublishesIdleAndIgnoresADisconnectError) {
    connect();
    Listener listener(controller->stats());
    pump();
    // Two samples one second apart are needed before a rate appears. The rate of 1000 makes it
    // visible that stopping publishes the plain idle value and not the last numbers with the flag
    // turned off.
    runner.answer(vpn::method::kGetStats, stats(std::int32_t{1}, 0, 0));
    runner.answer(vpn::method::kGetStats, stats(std::int32_t{1}, 1000, 1000));
    tick();
    tick();
    ASSERT_EQ(listener.seen.back().uploadRate(), 1000);
    // A failed disconnect must not reach the caller of stop, so awaitTask returns normally and the
    // state still ends idle.
    runner.script[vpn::method::kDisconnect].push_back(MethodReply::error("GONE", "channel broke"));
    awaitTask(controller->stop());
    pump();
    EXPECT_EQ(listener.seen.back(), VpnStats::idle());
    EXPECT_EQ(runner.methods().back(), vpn::method::kDisconnect);
    EXPECT_EQ(clock.activeTimers(), 0u);
    EXPECT_TRUE(logged(XrayController::kLogTag, LogLevel::info, "VPN stopped"));

    // Idle: the runner is still told, nothing is published.
    const std::size_t published = listener.seen.size();
    awaitTask(controller->stop());
    pump();
    EXPECT_EQ(runner.count(vpn::method::kDisconnect), 2u);
    EXPECT_EQ(listener.seen.size(), published);
}

// --- streams and lifetimes ---

TEST_F(XrayControllerTest, StreamsDeliverOnALaterTurnAndDetachWhenDropped) {
    connect();
    auto listener = std::make_unique<Listener>(controller->stats());
    pump();
    ASSERT_EQ(listener->seen.size(), 1u);
    EXPECT_TRUE(listener->seen[0].connected());
    EXPECT_EQ(controller->statsListenerCount(), 1u);

    // stop() publishes the idle value before it awaits the runner; the listener hears of it only
    // on a later turn of the loop.
    Background stopped;
    auto stopping = runInBackground(controller->stop(), &stopped);
    // This check has to come before the pump: it shows that publishing does not run the listener
    // from inside stop.
    EXPECT_EQ(listener->seen.size(), 1u);
    pump();
    ASSERT_TRUE(stopped.done);
    ASSERT_EQ(listener->seen.size(), 2u);
    EXPECT_EQ(listener->seen[1], VpnStats::idle());

    // Dropped with a delivery already on its way: nothing resumes it, and it is gone.
    awaitTask(controller->start(request()));
    pump();
    ASSERT_EQ(listener->seen.size(), 3u);
    Background stoppedAgain;
    auto stoppingAgain = runInBackground(controller->stop(), &stoppedAgain);
    // The stop above has queued an idle value for this listener. Destroying it here must withdraw
    // it from the controller at once, as the count of 0 shows before the loop turns, so that the
    // queued delivery does not resume a destroyed coroutine.
    listener.reset();
    EXPECT_EQ(controller->statsListenerCount(), 0u);
    pump();
    EXPECT_TRUE(stoppedAgain.done);
}

TEST_F(XrayControllerTest, StreamEndsWhenTheControllerGoes) {
    Listener listener(controller->stats());
    pump();
    ASSERT_EQ(listener.seen.size(), 1u);
    // The listener stays alive while its controller goes. It is released through the normal end of
    // the stream, not left suspended on a source that no longer exists.
    controller.reset();
    pump();
    EXPECT_TRUE(listener.ended);
}

TEST_F(XrayControllerTest, ControllerDestroyedWhileRepliesAreOutstanding) {
    connect();
    // From here stats requests stay unanswered. The tick leaves the first controller with an open
    // poll, and the listener below makes the second one open a takeover request, which gives two
    // pending results.
    runner.held = vpn::method::kGetStats;
    tick();
    ASSERT_EQ(runner.pending.size(), 1u);
    // A stream waiting for the takeover attempt of a second controller, and a poll of the first.
    auto other = makeController();
    Listener listener(other->stats());
    pump();
    ASSERT_EQ(runner.pending.size(), 2u);
    controller.reset();
    other.reset();
    // Both replies arrive after their controllers are destroyed and must be ignored. The listener
    // ends without having seen a value, because the takeover it waited for did not finish in time.
    // An error raised on the way would be collected by the fixture and fail the test in TearDown.
    for (MethodResult& result : runner.pending) {
        result.success(stats(std::int32_t{0}));
    }
    pump();
    EXPECT_TRUE(listener.ended);
    EXPECT_TRUE(listener.seen.empty());
}

}  // namespace
}  // namespace orvane
