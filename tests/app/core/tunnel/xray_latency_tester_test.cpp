/*
 * Drives XrayLatencyTester against a scripted runner: real timers and real local sockets, but no
 * real core. The fixture's channel handler records each call, and on startLatencyCore it parses
 * the configuration it was given and opens a small TCP server on every inbound port named there.
 * The tester's probes then arrive at those servers, whose replies follow the test's lanes. Calls,
 * pauses and incoming requests share one event list, so the tests can check order as well as
 * results. The native path opens no ports: its measureDelay replies are held back and released in
 * groups, which shows how many were running at once.
 */
#include "app/core/tunnel/xray_latency_tester.h"

#include "app/core/platform/native_channel.h"
#include "app/core/xray/xray_config_builder.h"
#include "tests/support/await_task.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// How the stand-in for one inbound of the latency core answers a proxied GET.
struct Lane {
    int status = 204;
    int delayMs = 0;
    // Closes the connection without a word.
    bool hangUp = false;
    // Starts a chunked body and drops the connection in the middle of it.
    bool breakBody = false;
};

// The latency core's HTTP inbound, answering for the server behind it.
class StandInInbound {
  public:
    // Both vectors are borrowed and must outlive the inbound. A failed listen does not throw; it
    // shows only through listening(), which the fixture checks.
    StandInInbound(quint16 port, Lane lane, int index, std::vector<std::string>* events,
                   std::vector<QByteArray>* requests)
        : lane_(lane), index_(index), events_(events), requests_(requests) {
        listening_ = server_.listen(QHostAddress::LocalHost, port);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] { accept(); });
    }

    [[nodiscard]] bool listening() const { return listening_; }

  private:
    void accept() {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            // The socket dies with the server, so clearing the fixture's inbounds also ends
            // connections that are still waiting for their answer.
            socket->setParent(&server_);
            // A request head may arrive in several pieces. The buffer is shared with the handler
            // so that it lives on from one readyRead to the next.
            auto head = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
                *head += socket->readAll();
                // Nothing happens before the blank line that ends the head. The property then
                // makes later bytes on the same connection count for nothing, so one connection
                // gives at most one recorded request and one answer.
                if (!head->contains("\r\n\r\n") || socket->property("seen").toBool()) {
                    return;
                }
                socket->setProperty("seen", true);
                // Recorded on arrival, before the lane's delay, so the place in the event list
                // tells when the request came and not when it was answered.
                requests_->push_back(*head);
                events_->push_back("request " + std::to_string(index_));
                // With the socket as context the timer is dropped if the socket is destroyed
                // first, so answer() never gets a dangling pointer.
                QTimer::singleShot(lane_.delayMs, socket, [this, socket] { answer(socket); });
            });
        }
    }

    void answer(QTcpSocket* socket) {
        if (lane_.hangUp) {
            socket->abort();
            return;
        }
        QByteArray out = "HTTP/1.1 " + QByteArray::number(lane_.status) + " Stand-in\r\n";
        // Any 3xx status gets a target outside this inbound. A client that followed it would leave
        // the lane instead of finishing on the redirect itself.
        if (lane_.status / 100 == 3) {
            out += "Location: http://127.0.0.1:1/elsewhere\r\n";
        }
        // One complete chunk of 5 bytes is sent, but not the zero-length chunk that ends such a
        // body, so the client can tell that it was cut short.
        if (lane_.breakBody) {
            socket->write(out + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n");
            socket->flush();
            // abort() throws away unsent data. The flush and the 20 ms let the head and the first
            // chunk go out before the connection breaks.
            QTimer::singleShot(20, socket, [socket] { socket->abort(); });
            return;
        }
        socket->write(out + "Content-Length: 0\r\nConnection: close\r\n\r\n");
        // Unlike abort(), this closes only after the pending bytes are written.
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    Lane lane_;
    int index_;
    std::vector<std::string>* events_;
    std::vector<QByteArray>* requests_;
    bool listening_ = false;
};

// Real timers, and every pause the tester asks for written into the shared record of events.
class RecordingScheduler final : public Scheduler {
  public:
    explicit RecordingScheduler(std::vector<std::string>* events) : events_(events) {}
    [[nodiscard]] TimePoint now() const override { return real_.now(); }
    [[nodiscard]] TimerHandle singleShot(std::chrono::milliseconds delay,
                                         std::function<void()> fn) override {
        // Written when the pause is asked for, not when it ends. A pause that is last in the list
        // therefore means that nothing was recorded after the request for it.
        events_->push_back("pause " + std::to_string(delay.count()));
        return real_.singleShot(delay, std::move(fn));
    }
    [[nodiscard]] TimerHandle periodic(std::chrono::milliseconds interval,
                                       std::function<void()> fn) override {
        // Not recorded: a periodic timer leaves no trace in the events.
        return real_.periodic(interval, std::move(fn));
    }

  private:
    QtScheduler real_;
    std::vector<std::string>* events_;
};

// Number i gets the id "id-i" and the address ending in i + 1, so server(0) ends in .1.
// serverIndexOf() turns the address back into the number, so the two must change together.
ServerProfile server(int i) {
    const QString address = QStringLiteral("198.51.100.%1").arg(i + 1);
    return ServerProfile(
        ServerProfile::Fields{.id = QStringLiteral("id-%1").arg(i),
                              .protocol = QStringLiteral("trojan"),
                              .address = address,
                              .port = 443,
                              .remark = QStringLiteral("trojan://pw@%1:443").arg(address)});
}

std::vector<ServerProfile> servers(int count) {
    std::vector<ServerProfile> list;
    for (int i = 0; i < count; ++i) {
        list.push_back(server(i));
    }
    return list;
}

AppSettings settingsWithUrl(const QString& url) {
    return AppSettings(AppSettings::Fields{.pingTestUrl = url});
}

const QString kProbeUrl = QStringLiteral("http://probe.test/generate_204");

// The runner as the tester sees it: every call is recorded; startLatencyCore opens a stand-in
// inbound for each inbound of the configuration (unless told the core never opens its port) and
// answers as scripted.
class XrayLatencyTesterTest : public ::testing::Test {
  protected:
    // Every call is recorded before it is dispatched, so calls that are answered with an error or
    // with notImplemented appear in the lists too.
    void SetUp() override {
        quiet_.setSingleShot(true);
        quiet_.setInterval(50);
        // The 50 ms timer starts anew with each measureDelay call, so it fires only once the
        // tester has stopped sending.
        QObject::connect(&quiet_, &QTimer::timeout, [this] { answerHeld(); });
        channel_.setMethodCallHandler([this](const MethodCall& call, MethodResult result) {
            events_.push_back(call.method);
            calls_.push_back(call);
            if (call.method == "startLatencyCore") {
                startCore(call, std::move(result));
            } else if (call.method == "stopLatencyCore") {
                inbounds_.clear();
                result.success(true);
            } else if (call.method == "measureDelay") {
                measureDelay(call, std::move(result));
            } else {
                result.notImplemented();
            }
        });
    }

    // A scripted startReply_ replaces the whole start: it is passed on as success, error or
    // notImplemented, and no inbound is opened.
    void startCore(const MethodCall& call, MethodResult result) {
        if (startReply_) {
            const MethodReply reply = *startReply_;
            if (reply.isError()) {
                result.error(reply.errorCode(), reply.errorMessage());
            } else if (reply.isNotImplemented()) {
                result.notImplemented();
            } else {
                result.success(reply.value());
            }
            return;
        }
        const Json config = Json::parse(*call.arguments.asMap()->find("config")->asText());
        if (coreOpensPort_) {
            int index = 0;
            for (const Json& inbound : config["inbounds"]) {
                // Port and index are captured by value because the loop has moved on by the time a
                // delayed open runs. The pointer into inboundRequests_ stays valid because a
                // std::map does not move its elements when others are added.
                const auto open = [this, port = inbound["port"].get<quint16>(), index] {
                    inbounds_.push_back(std::make_unique<StandInInbound>(
                        port, laneFor(index), index, &events_, &inboundRequests_[index]));
                    EXPECT_TRUE(inbounds_.back()->listening());
                };
                // The first inbound at once, the others a little later: a core opens its
                // inbounds in no particular order.
                if (laterInboundsAfterMs_ > 0 && index > 0) {
                    // quiet_ serves as the context object, so a delayed open still pending at the
                    // end of a test is dropped along with the fixture's timer.
                    QTimer::singleShot(laterInboundsAfterMs_, &quiet_, open);
                } else {
                    open();
                }
                ++index;
            }
        }
        // Sent without waiting for the delayed inbounds, so a successful start does not prove that
        // all ports are open.
        result.success(startAnswer_);
    }

    // An index without an entry gets the default lane: status 204, no delay. Tests list only the
    // lanes that differ or matter to them.
    Lane laneFor(int index) const {
        const auto it = lanes_.find(index);
        return it == lanes_.end() ? Lane{} : it->second;
    }

    // Held until no new request has come for a moment, then all answered together: what was
    // held at once is what the tester ran at once.
    void measureDelay(const MethodCall& call, MethodResult result) {
        const std::string config = *call.arguments.asMap()->find("config")->asText();
        // The result object is kept along with its configuration, which leaves the call unanswered
        // until answerHeld() runs.
        held_.emplace_back(config, std::move(result));
        quiet_.start();
    }

    void answerHeld() {
        // One entry per release: a single call followed by two groups of sixteen gives 1, 16, 16.
        batches_.push_back(held_.size());
        for (auto& [config, result] : held_) {
            delayAnswer_(config, result);
        }
        held_.clear();
    }

    std::vector<std::string> methods() const {
        std::vector<std::string> names;
        for (const MethodCall& call : calls_) {
            names.push_back(call.method);
        }
        return names;
    }

    // Members are built in this order and destroyed in reverse. The scheduler writes into events_,
    // and the tester is handed the channel and the scheduler, so each comes after what it uses.
    std::vector<std::string> events_;
    MethodChannel channel_{kVpnChannelName};
    RecordingScheduler scheduler_{&events_};
    XrayLatencyTester tester_{channel_, scheduler_};
    std::vector<MethodCall> calls_;
    std::vector<std::unique_ptr<StandInInbound>> inbounds_;
    std::map<int, Lane> lanes_;
    std::map<int, std::vector<QByteArray>> inboundRequests_;
    // When false, the start still succeeds but nothing listens, which leaves the tester to run
    // into its port wait.
    bool coreOpensPort_ = true;
    int laterInboundsAfterMs_ = 0;
    ChannelValue startAnswer_;
    std::optional<MethodReply> startReply_;
    std::vector<std::pair<std::string, MethodResult>> held_;
    std::vector<std::size_t> batches_;
    std::function<void(const std::string& config, MethodResult& result)> delayAnswer_ =
        [](const std::string&, MethodResult& result) { result.success(std::int32_t{42}); };
    // Declared last and so destroyed first: the delayed opens tied to it are gone before the
    // inbounds and lists they would touch.
    QTimer quiet_;
};

struct Reported {
    std::vector<std::pair<QString, std::optional<qint64>>> calls;
    // The callback holds a pointer to this object, which must stay in place until the measurement
    // is over.
    LatencyCallback callback() {
        return [this](const QString& id, std::optional<qint64> ms) { calls.emplace_back(id, ms); };
    }
};

// An event that is missing gives events.size(). A request that never came is thus never less than
// the position of the stop, and the order checks fail as they should.
std::size_t indexOf(const std::vector<std::string>& events, const std::string& event) {
    const auto it = std::find(events.begin(), events.end(), event);
    return static_cast<std::size_t>(it - events.begin());
}

// Five lanes run in one batch, each ending differently. Only 204 and 302 yield a time; a 403, a
// silent close and a body that breaks off after a 200 give none.
TEST_F(XrayLatencyTesterTest, MeasuresEveryServerThroughItsOwnInbound) {
    lanes_ = {{0, Lane{.status = 204, .delayMs = 150}},
              {1, Lane{.status = 403}},
              {2, Lane{.status = 302}},
              {3, Lane{.hangUp = true}},
              {4, Lane{.status = 200, .breakBody = true}}};
    Reported reported;
    const LatencyResults results = test::awaitTask(
        tester_.measureServers(servers(5), settingsWithUrl(kProbeUrl), reported.callback()));

    ASSERT_EQ(results.size(), 5u);
    ASSERT_TRUE(results.at("id-0").has_value());
    EXPECT_GE(*results.at("id-0"), 150) << "the time to the head, not to the connection";
    EXPECT_LT(*results.at("id-0"), XrayLatencyTester::kBatchProbeTimeout.count());
    EXPECT_EQ(results.at("id-1"), std::nullopt) << "403 is no answer";
    EXPECT_TRUE(results.at("id-2").has_value()) << "a redirect counts and is not followed";
    EXPECT_EQ(results.at("id-3"), std::nullopt);
    EXPECT_EQ(results.at("id-4"), std::nullopt) << "a body that breaks off";

    ASSERT_EQ(reported.calls.size(), 5u);
    // Compared as a map because probes may finish in any order. Together with the size of 5 this
    // also rules out an id reported twice, since the map would then be short of an entry.
    std::map<QString, std::optional<qint64>> reportedById(reported.calls.begin(),
                                                          reported.calls.end());
    EXPECT_EQ(reportedById, results);

    // One inbound per server on consecutive ports; each got exactly its one GET.
    const Json config = Json::parse(*calls_[0].arguments.asMap()->find("config")->asText());
    const int base = config["inbounds"][0]["port"].get<int>();
    EXPECT_GE(base, 28000);
    EXPECT_LT(base, 28500);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(config["inbounds"][i]["port"], base + i);
        // The client tries a GET that met a closed connection again by itself.
        ASSERT_EQ(inboundRequests_[i].size() == 1u, i != 3) << inboundRequests_[i].size();
        const QByteArray request = inboundRequests_[i][0];
        // The full URL in the request line is the form an HTTP client uses towards a proxy, so
        // this shows that the probe went through the inbound and not straight to the host.
        EXPECT_TRUE(request.startsWith("GET http://probe.test/generate_204 HTTP/1.1\r\n"))
            << request.toStdString();
        EXPECT_TRUE(request.contains("\r\nUser-Agent: orvane/1.0\r\n")) << request.toStdString();
    }

    // The core is stopped once every probe is done, and the answer waits out the pause.
    EXPECT_EQ(methods(), (std::vector<std::string>{"startLatencyCore", "stopLatencyCore"}));
    const std::size_t stop = indexOf(events_, "stopLatencyCore");
    for (int i = 0; i < 5; ++i) {
        EXPECT_LT(indexOf(events_, "request " + std::to_string(i)), stop);
    }
    EXPECT_EQ(events_.back(), "pause 120");
}

TEST_F(XrayLatencyTesterTest, WaitsForEveryInboundNotOnlyTheFirst) {
    // Inbound 0 opens at once and 1 to 3 only 400 ms later. If the tester probed as soon as the
    // first port answered, the other three servers would be refused and get no latency.
    laterInboundsAfterMs_ = 400;
    for (int i = 0; i < 4; ++i) {
        lanes_[i] = Lane{.status = 204};
    }
    const LatencyResults results =
        test::awaitTask(tester_.measureServers(servers(4), settingsWithUrl(kProbeUrl)));
    ASSERT_EQ(results.size(), 4u);
    for (const auto& [id, latency] : results) {
        EXPECT_TRUE(latency.has_value()) << id.toStdString();
    }
}

TEST_F(XrayLatencyTesterTest, NoServersNoCall) {
    EXPECT_TRUE(test::awaitTask(tester_.measureServers({}, AppSettings())).empty());
    EXPECT_TRUE(test::awaitTask(tester_.measureServersNative({}, AppSettings())).empty());
    EXPECT_TRUE(calls_.empty());
    // An empty list must not settle whether the runner can measure; that stays undecided until a
    // call has been made.
    EXPECT_EQ(tester_.nativeMeasureSupported(), std::nullopt);
}

// What escapes is the exception named; "none" means the servers get none instead.
enum class Escapes { none, vpnActive, missingMethod };

// Runs `measure`, telling which of the expected failures escaped it.
template <typename Measure>
Escapes escapesFrom(Measure measure) {
    try {
        measure();
    } catch (const LatencyTestVpnActiveException&) {
        return Escapes::vpnActive;
    } catch (const MissingMethodError&) {
        return Escapes::missingMethod;
    }
    return Escapes::none;
}

// A start counts as failed in four ways. The text VPN_ACTIVE arrives as a success and must still
// become an exception, a missing handler escapes as MissingMethodError, and other text or an error
// reply leaves every server with none. In each case the stop and its pause must follow, for a
// batch and for a single server alike.
TEST_F(XrayLatencyTesterTest, CoreThatIsNotStartedGivesNoneAndIsStillStopped) {
    struct Case {
        const char* name;
        MethodReply reply;
        Escapes escapes;
    };
    const Case cases[] = {
        {"tunnel active", MethodReply::success("VPN_ACTIVE"), Escapes::vpnActive},
        {"other text", MethodReply::success("core busy"), Escapes::none},
        {"error reply", MethodReply::error("XRAY_NOT_FOUND", "orvane-core.exe not found."),
         Escapes::none},
        {"no handler", MethodReply::notImplemented(), Escapes::missingMethod},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startReply_ = c.reply;
        const AppSettings settings = settingsWithUrl(kProbeUrl);

        calls_.clear();
        events_.clear();
        Reported reported;
        EXPECT_EQ(escapesFrom([&] {
                      const LatencyResults results = test::awaitTask(
                          tester_.measureServers(servers(2), settings, reported.callback()));
                      EXPECT_EQ(results,
                                (LatencyResults{{"id-0", std::nullopt}, {"id-1", std::nullopt}}));
                  }),
                  c.escapes);
        EXPECT_TRUE(reported.calls.empty()) << "early results come without callbacks";
        EXPECT_EQ(methods(), (std::vector<std::string>{"startLatencyCore", "stopLatencyCore"}));
        EXPECT_EQ(events_.back(), "pause 120");

        // The lists are emptied again so that the single-server run is judged on its own calls;
        // otherwise methods() would return four entries.
        calls_.clear();
        events_.clear();
        EXPECT_EQ(escapesFrom([&] {
                      EXPECT_EQ(test::awaitTask(tester_.measureServer(server(0), settings)),
                                std::nullopt);
                  }),
                  c.escapes);
        EXPECT_EQ(methods(), (std::vector<std::string>{"startLatencyCore", "stopLatencyCore"}));
        EXPECT_EQ(events_.back(), "pause 120");
    }
}

// The start succeeds but every connection attempt is refused. The tester has to keep trying for
// the whole of kPortWait, then give none for all servers and still stop the core.
TEST_F(XrayLatencyTesterTest, CoreThatNeverOpensItsPortGivesNoneAfterTheWait) {
    coreOpensPort_ = false;
    Reported reported;
    QElapsedTimer stopwatch;
    stopwatch.start();
    const LatencyResults results = test::awaitTask(
        tester_.measureServers(servers(2), settingsWithUrl(kProbeUrl), reported.callback()));
    EXPECT_GE(stopwatch.elapsed(), XrayLatencyTester::kPortWait.count());
    EXPECT_EQ(results, (LatencyResults{{"id-0", std::nullopt}, {"id-1", std::nullopt}}));
    EXPECT_TRUE(reported.calls.empty());
    // Refused attempts, each followed by the short pause, then the stop and its pause.
    ASSERT_GE(events_.size(), 4u);
    EXPECT_EQ(events_.front(), "startLatencyCore");
    EXPECT_EQ(events_[1], "pause 100");
    EXPECT_EQ(events_[events_.size() - 2], "stopLatencyCore");
    EXPECT_EQ(events_.back(), "pause 120");
    // At least ten pauses of 100 ms show repeated attempts, not one long wait.
    EXPECT_GE(std::count(events_.begin(), events_.end(), "pause 100"), 10);
}

// A blank value and two particular stored addresses are replaced by the default, while the same
// host with https and the generate_204 path is kept. Other values are only trimmed. Text without a
// scheme comes back unchanged and fails later, at the probe.
TEST_F(XrayLatencyTesterTest, ProbeUrl) {
    const std::pair<const char*, QString> cases[] = {
        {"", AppSettings::kDefaultPingTestUrl},
        {" \t", AppSettings::kDefaultPingTestUrl},
        {"https://cp.cloudflare.com/", AppSettings::kDefaultPingTestUrl},
        {"http://cp.cloudflare.com/generate_204", AppSettings::kDefaultPingTestUrl},
        {"https://cp.cloudflare.com/generate_204", "https://cp.cloudflare.com/generate_204"},
        {"  http://probe.test/x?y=1 ", "http://probe.test/x?y=1"},
        {"probe.test", "probe.test"},
    };
    for (const auto& [stored, expected] : cases) {
        SCOPED_TRACE(stored);
        EXPECT_EQ(XrayLatencyTester::probeUrl(settingsWithUrl(QString::fromLatin1(stored))),
                  expected);
    }
}

// Here the core does start, so each server is reported through the callback with none, unlike a
// failed start, which reports nothing. No request may reach an inbound.
TEST_F(XrayLatencyTesterTest, UrlWithoutSchemeGivesNoneForEveryServer) {
    Reported reported;
    const LatencyResults results = test::awaitTask(tester_.measureServers(
        servers(2), settingsWithUrl(QStringLiteral("probe.test/generate_204")),
        reported.callback()));
    EXPECT_EQ(results, (LatencyResults{{"id-0", std::nullopt}, {"id-1", std::nullopt}}));
    EXPECT_EQ(reported.calls.size(), 2u);
    EXPECT_TRUE(inboundRequests_[0].empty());
    EXPECT_TRUE(inboundRequests_[1].empty());
    EXPECT_EQ(methods(), (std::vector<std::string>{"startLatencyCore", "stopLatencyCore"}));
}

// The third argument is the bridge. Traffic must enter through bridge_input, which the first
// routing rule names. Mux and fragment are switched on as well, yet the outbound list must hold
// exactly these four tags.
TEST_F(XrayLatencyTesterTest, OneServerBehindItsBridge) {
    startAnswer_ = ChannelValue("");
    lanes_ = {{0, Lane{.status = 204, .delayMs = 150}}};
    const AppSettings settings(AppSettings::Fields{.pingTestUrl = kProbeUrl,
                                                   .bridgeEnabled = true,
                                                   .enableMux = true,
                                                   .enableFragment = true});
    const std::optional<qint64> latency =
        test::awaitTask(tester_.measureServer(server(0), settings, server(1)));
    ASSERT_TRUE(latency.has_value());
    EXPECT_GE(*latency, 150);

    const Json config = Json::parse(*calls_[0].arguments.asMap()->find("config")->asText());
    EXPECT_EQ(config["routing"]["rules"][0]["outboundTag"], "bridge_input");
    std::vector<std::string> tags;
    for (const Json& outbound : config["outbounds"]) {
        tags.push_back(outbound["tag"].get<std::string>());
    }
    EXPECT_EQ(tags, (std::vector<std::string>{"bridge_input", "proxy", "direct", "block"}));
    const int port = config["inbounds"][0]["port"].get<int>();
    EXPECT_GE(port, 28000);
    // A single server draws from 28000 to 29999, whereas the base port of a batch stays below
    // 28500.
    EXPECT_LT(port, 30000);
    EXPECT_LT(indexOf(events_, "request 0"), indexOf(events_, "stopLatencyCore"));
    EXPECT_EQ(events_.back(), "pause 120");
}

// Something listens on every third port of the base range and every other port above it: a draw
// that ignored it would hit a taken port about every second time.
TEST_F(XrayLatencyTesterTest, PortDrawsSkipPortsInUse) {
    std::vector<std::unique_ptr<QTcpServer>> taken;
    const auto take = [&](int port) {
        auto listener = std::make_unique<QTcpServer>();
        // A failed listen is ignored: the port is then already held by something else, which
        // serves the test just as well.
        if (listener->listen(QHostAddress::LocalHost, static_cast<quint16>(port))) {
            taken.push_back(std::move(listener));
        }
    };
    // Only one base in three has both its ports free. Since 28002 is divisible by 3, base 28000
    // works (28000 and 28001), but 28001 would need the taken 28002.
    for (int port = 28000; port < 28502; ++port) {
        if (port % 3 == 0) {
            take(port);
        }
    }
    for (int port = 28502; port < 30000; port += 2) {
        take(port);
    }
    const auto bindable = [](int port) {
        // The probe server closes when the lambda returns, so the check itself does not keep the
        // port occupied.
        QTcpServer probe;
        return probe.listen(QHostAddress::LocalHost, static_cast<quint16>(port));
    };
    // Draws are random, so one good port proves little. Twenty in a row make a lucky pass very
    // unlikely.
    for (int draw = 0; draw < 20; ++draw) {
        const int port = tester_.nextPort();
        EXPECT_GE(port, 28000);
        EXPECT_LT(port, 30000);
        EXPECT_TRUE(bindable(port)) << port;
        const int base = tester_.nextBasePort(2);
        EXPECT_GE(base, 28000);
        EXPECT_LT(base, 28500);
        EXPECT_TRUE(bindable(base) && bindable(base + 1)) << base;
    }
}

int serverIndexOf(const std::string& config) {
    const std::size_t at = config.find("198.51.100.");
    // The prefix is 11 characters long. stoi stops at the first character that is not a digit, so
    // an address ending in .17 gives 17 and then index 16.
    return std::stoi(config.substr(at + 11)) - 1;
}

// The first server goes alone to find out whether the runner measures at all; the other 32 follow
// in groups of sixteen. Only positive numbers count as a latency, and a real loses its fraction:
// 12.9 becomes 12. Zero, negatives, text and an error give none.
TEST_F(XrayLatencyTesterTest, NativeMeasuresOneThenBatchesOfSixteen) {
    // By server number modulo 6: an integer, a real, zero, a negative, a text, an error.
    delayAnswer_ = [](const std::string& config, MethodResult& result) {
        switch (serverIndexOf(config) % 6) {
            case 0:
                result.success(std::int32_t{25});
                break;
            case 1:
                result.success(12.9);
                break;
            case 2:
                result.success(std::int32_t{0});
                break;
            case 3:
                result.success(std::int64_t{-3});
                break;
            case 4:
                result.success("40");
                break;
            default:
                result.error("TIMEOUT", "no answer");
                break;
        }
    };
    Reported reported;
    const LatencyResults results = test::awaitTask(tester_.measureServersNative(
        servers(33), settingsWithUrl(QStringLiteral(" ")), reported.callback()));
    EXPECT_EQ(batches_, (std::vector<std::size_t>{1, 16, 16}));
    EXPECT_EQ(tester_.nativeMeasureSupported(), true);
    ASSERT_EQ(results.size(), 33u);
    for (int i = 0; i < 33; ++i) {
        SCOPED_TRACE(i);
        const std::optional<qint64> expected = i % 6 == 0   ? std::optional<qint64>(25)
                                               : i % 6 == 1 ? std::optional<qint64>(12)
                                                            : std::nullopt;
        EXPECT_EQ(results.at(QStringLiteral("id-%1").arg(i)), expected);
    }
    ASSERT_EQ(reported.calls.size(), 33u);
    EXPECT_EQ(LatencyResults(reported.calls.begin(), reported.calls.end()), results);

    const ChannelMap& arguments = *calls_[0].arguments.asMap();
    EXPECT_EQ(*arguments.find("config")->asText(),
              XrayConfigBuilder::buildOutboundProbeConfig(server(0)).toStdString());
    // The blank URL set above must reach the runner as the default one.
    EXPECT_EQ(*arguments.find("url")->asText(), AppSettings::kDefaultPingTestUrl.toStdString());

    // Decided now: the next call goes straight to batches.
    test::awaitTask(tester_.measureServersNative(servers(3), AppSettings()));
    // The three servers go out together, with no lone first call, because support is already
    // known.
    EXPECT_EQ(batches_, (std::vector<std::size_t>{1, 16, 16, 3}));
}

// A missing handler and the error code UNSUPPORTED both mean that the runner cannot measure, while
// another error such as TIMEOUT only costs that one server its result.
TEST_F(XrayLatencyTesterTest, RunnerThatDoesNotMeasureIsAskedOnce) {
    const std::pair<const char*, std::function<void(MethodResult&)>> cases[] = {
        {"no handler", [](MethodResult& result) { result.notImplemented(); }},
        {"UNSUPPORTED", [](MethodResult& result) { result.error("UNSUPPORTED", "Not here."); }},
    };
    for (const auto& [name, answer] : cases) {
        SCOPED_TRACE(name);
        calls_.clear();
        delayAnswer_ = [answer = answer](const std::string&, MethodResult& result) {
            answer(result);
        };
        // A fresh tester for each case, because a tester remembers the verdict; a shared one would
        // not ask again in the second case.
        XrayLatencyTester tester(channel_, scheduler_);
        Reported reported;
        EXPECT_THROW(test::awaitTask(tester.measureServersNative(servers(3), AppSettings(),
                                                                 reported.callback())),
                     NativeMeasureUnsupported);
        // Three servers but one call: the lone first call settles it and the others are never
        // sent.
        EXPECT_EQ(calls_.size(), 1u);
        EXPECT_EQ(tester.nativeMeasureSupported(), false);
        EXPECT_THROW(test::awaitTask(tester.measureServersNative(servers(3), AppSettings())),
                     NativeMeasureUnsupported);
        EXPECT_EQ(calls_.size(), 1u) << "asked again";
        EXPECT_TRUE(reported.calls.empty());
    }
}

}  // namespace
}  // namespace orvane
