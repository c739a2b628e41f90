#include "app/core/network/http_exchange.h"

#include "app/core/network/maker_hosts.h"
#include "tests/fakes/fake_scheduler.h"
#include "tests/support/await_task.h"
#include "tests/support/maker_fake.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using test::awaitTask;
using test::CannedResponse;
using test::FakeScheduler;
using test::MakerFake;
using test::MakerOrigin;

constexpr char kToken[] = "t0ken-SECRET";

std::string messageOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// Every byte value, and more than one read's worth.
QByteArray binaryBody() {
    QByteArray bytes;
    for (int round = 0; round < 1200; ++round) {
        for (int value = 0; value < 256; ++value) {
            bytes.append(static_cast<char>((value + round) & 0xFF));
        }
    }
    return bytes;
}

class CollectingSink final : public HttpBodySink {
  public:
    void begin(const HttpHead& head) override {
        ++begun;
        announced = head.contentLength;
        if (refuseStatus && head.status == *refuseStatus) {
            throw StateError("refused by the sink");
        }
    }
    void write(QByteArrayView chunk) override {
        EXPECT_EQ(begun, 1);
        body.append(chunk);
        ++writes;
    }

    int begun = 0;
    int writes = 0;
    std::optional<qint64> announced;
    std::optional<int> refuseStatus;
    QByteArray body;
};

// An exchange left running while the test moves virtual time along.
struct Running {
    std::optional<HttpExchangeResponse> response;
    std::exception_ptr error;
    bool done = false;
    QCoro::Task<> task;
};

QCoro::Task<> runInto(Scheduler& scheduler, HttpExchangeRequest request,
                      HttpExchangeOptions options, Running* out) {
    try {
        out->response.emplace(co_await httpExchange(scheduler, std::move(request), options));
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

class HttpExchangeTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(fake_.isListening()); }

    HttpExchangeRequest get(MakerOrigin origin, const QString& path) const {
        return {.url = makerUrl(fake_.base(origin), path, u"token="_qs + kToken)};
    }

    HttpExchangeResponse exchange(HttpExchangeRequest request, HttpExchangeOptions options) {
        return awaitTask(httpExchange(scheduler_, std::move(request), std::move(options)));
    }

    std::exception_ptr failure(HttpExchangeRequest request, HttpExchangeOptions options) {
        try {
            exchange(std::move(request), std::move(options));
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    // Starts the exchange and returns once the fake has its request.
    std::unique_ptr<Running> start(HttpExchangeRequest request, HttpExchangeOptions options,
                                   MakerOrigin origin = MakerOrigin::web) {
        const std::size_t before = fake_.requests(origin).size();
        auto running = std::make_unique<Running>();
        running->task = runInto(scheduler_, std::move(request), std::move(options), running.get());
        EXPECT_TRUE(QTest::qWaitFor([&] { return fake_.requests(origin).size() > before; }));
        return running;
    }

    // Virtual time moves on while the real connection gets a moment to deliver.
    void advance(std::chrono::milliseconds by) {
        scheduler_.advance(by);
        QTest::qWait(50);
    }

    FakeScheduler scheduler_;
    MakerFake fake_;
};

TEST_F(HttpExchangeTest, BodiesGoBothWaysByteForByte) {
    const QByteArray body = binaryBody();
    fake_.script(MakerOrigin::api, "POST", "/api/public/news.php",
                 {.headers = {{"Content-Type", "application/octet-stream"}}, .body = body});
    fake_.script(MakerOrigin::web, "GET", "/installer.exe", {.body = body, .chunked = true});

    HttpExchangeRequest post = get(MakerOrigin::api, u"/api/public/news.php"_qs);
    post.method = "POST";
    Json json = Json::object();
    json["projectIds"] = Json::array({"p2", "p1"});
    json["a"] = "Привет";
    setJsonBody(post, json);
    const HttpExchangeResponse answer = exchange(post, makerCallOptions(fake_.hosts()));
    EXPECT_EQ(answer.head.status, 200);
    EXPECT_EQ(answer.head.header("content-type"), "application/octet-stream");
    EXPECT_EQ(answer.head.contentLength, body.size());
    EXPECT_EQ(answer.body, body);
    EXPECT_EQ(answer.bodyBytes, body.size());

    ASSERT_EQ(fake_.requests(MakerOrigin::api).size(), 1u);
    const test::RecordedRequest& sent = fake_.requests(MakerOrigin::api)[0];
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, QByteArray("/api/public/news.php?token=") + kToken);
    // Compact, in the order the keys were set.
    EXPECT_EQ(sent.body, "{\"projectIds\":[\"p2\",\"p1\"],\"a\":\"Привет\"}");
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    // Nothing compressed, so that what arrives is what the server sent.
    EXPECT_EQ(sent.header("Accept-Encoding"), "identity");

    // Streamed: the sink sees every byte once, after the head, and nothing stays in the answer.
    CollectingSink sink;
    const HttpExchangeResponse streamed = exchange(get(MakerOrigin::web, u"/installer.exe"_qs),
                                                   makerDownloadOptions(fake_.hosts(), sink));
    EXPECT_EQ(sink.body, body);
    EXPECT_EQ(sink.begun, 1);
    EXPECT_EQ(sink.announced, std::nullopt);
    EXPECT_TRUE(streamed.body.isEmpty());
    EXPECT_EQ(streamed.bodyBytes, body.size());
    EXPECT_EQ(scheduler_.activeTimers(), 0u);
}

TEST_F(HttpExchangeTest, AStreamedBodyNeverPilesUpInMemory) {
    // A sink slower than loopback: whatever the exchange holds back between two writes shows in
    // the size of the next one.
    class SlowSink final : public HttpBodySink {
      public:
        void write(QByteArrayView chunk) override {
            total += chunk.size();
            largest = std::max(largest, chunk.size());
            QThread::msleep(5);
        }
        qsizetype total = 0;
        qsizetype largest = 0;
    } sink;
    const qsizetype size = qsizetype(48) << 20;
    fake_.script(MakerOrigin::web, "GET", "/big.exe", {.body = QByteArray(size, 'i')});
    exchange(get(MakerOrigin::web, u"/big.exe"_qs), makerDownloadOptions(fake_.hosts(), sink));
    EXPECT_EQ(sink.total, size);
    // The reply stops reading once its 1 MiB buffer is full, which one read from the socket may
    // overshoot a little; without the cap the 48 MiB would pile up many megabytes deep.
    EXPECT_LE(sink.largest, qsizetype(2) << 20);
}

TEST_F(HttpExchangeTest, CertificatesAreCheckedAgainstTheSystemAndTheAddedAuthority) {
    fake_.script(MakerOrigin::web, "GET", "/ver", {.body = "1.2.0+70 https://a https://w"});
    MakerHosts untrusted = fake_.hosts();
    untrusted.extraCaCertificates.clear();
    const std::exception_ptr refused =
        failure(get(MakerOrigin::web, u"/ver"_qs), makerCallOptions(untrusted));
    ASSERT_TRUE(refused);
    EXPECT_THROW(std::rethrow_exception(refused), FetchNetworkError);
    EXPECT_TRUE(fake_.requests(MakerOrigin::web).empty());

    // Another authority's certificate is no better than none.
    MakerHosts stranger = fake_.hosts();
    stranger.extraCaCertificates = {test::TestCertificateAuthority().certificate()};
    EXPECT_TRUE(failure(get(MakerOrigin::web, u"/ver"_qs), makerCallOptions(stranger)));
    EXPECT_TRUE(fake_.requests(MakerOrigin::web).empty());

    EXPECT_EQ(exchange(get(MakerOrigin::web, u"/ver"_qs), makerCallOptions(fake_.hosts())).body,
              "1.2.0+70 https://a https://w");
}

TEST_F(HttpExchangeTest, StatusesOutsideSuccessFailUnlessTheCallerReadsThem) {
    fake_.script(MakerOrigin::api, "POST", "/api/support/poll.php",
                 {.status = 500, .body = "{\"error\":\"session_closed\"}"});
    HttpExchangeRequest request = get(MakerOrigin::api, u"/api/support/poll.php"_qs);
    request.method = "POST";

    const std::exception_ptr error = failure(request, makerCallOptions(fake_.hosts()));
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const HttpError& e) {
        EXPECT_EQ(e.statusCode(), 500);
        EXPECT_STREQ(e.what(), "HTTP 500");
    }

    HttpExchangeOptions options = makerCallOptions(fake_.hosts());
    options.acceptAnyStatus = true;
    const HttpExchangeResponse answer = exchange(request, options);
    EXPECT_EQ(answer.head.status, 500);
    EXPECT_EQ(answer.body, "{\"error\":\"session_closed\"}");
    // The fake's own 404 for what was never scripted.
    EXPECT_EQ(exchange(get(MakerOrigin::api, u"/nothing"_qs), options).head.status, 404);

    // A refused download whose body would never end is cut off, not waited for, and none of it
    // reaches the sink.
    fake_.script(MakerOrigin::web, "GET", "/gone.exe",
                 {.status = 404, .body = QByteArray(100 * 1024, 'e'), .hold = true});
    CollectingSink sink;
    const std::exception_ptr gone =
        failure(get(MakerOrigin::web, u"/gone.exe"_qs), makerDownloadOptions(fake_.hosts(), sink));
    ASSERT_TRUE(gone);
    EXPECT_EQ(messageOf(gone), "HTTP 404");
    EXPECT_EQ(sink.begun, 0);
    EXPECT_TRUE(sink.body.isEmpty());
}

TEST_F(HttpExchangeTest, ARedirectIsFollowedOnlyWhereThePolicySays) {
    MakerFake plain(MakerFake::Scheme::http);
    ASSERT_TRUE(plain.isListening());
    fake_.redirect(MakerOrigin::web, "GET", "/to-api", MakerOrigin::api, u"/landing"_qs);
    fake_.script(MakerOrigin::api, "GET", "/landing", {.body = "landed"});
    fake_.script(MakerOrigin::web, "GET", "/to-plain",
                 {.status = 301,
                  .headers = {{"Location", plain.url(MakerOrigin::web, u"/landing"_qs).toUtf8()}}});
    plain.script(MakerOrigin::web, "GET", "/landing", {.body = "landed"});

    struct Case {
        const char* name;
        const char* path;
        RedirectPolicy policy;
        std::function<void(const std::exception_ptr&, const std::optional<QByteArray>&)> check;
        std::size_t apiRequests;
    } cases[] = {
        {"none: the 302 is the answer", "/to-api", RedirectPolicy::none,
         [](const std::exception_ptr& error, const std::optional<QByteArray>&) {
             ASSERT_TRUE(error);
             try {
                 std::rethrow_exception(error);
             } catch (const HttpError& e) {
                 EXPECT_EQ(e.statusCode(), 302);
             }
         },
         0},
        {"https to https is followed", "/to-api", RedirectPolicy::httpsOnly,
         [](const std::exception_ptr& error, const std::optional<QByteArray>& body) {
             EXPECT_FALSE(error) << messageOf(error);
             EXPECT_EQ(body, "landed");
         },
         1},
        {"https to http is refused", "/to-plain", RedirectPolicy::httpsOnly,
         [](const std::exception_ptr& error, const std::optional<QByteArray>&) {
             ASSERT_TRUE(error);
             EXPECT_THROW(std::rethrow_exception(error), FetchNetworkError);
             EXPECT_EQ(messageOf(error), "The server redirected to an insecure address");
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpExchangeOptions options = makerCallOptions(fake_.hosts());
        options.redirects = c.policy;
        std::exception_ptr error;
        std::optional<QByteArray> body;
        try {
            body = exchange(get(MakerOrigin::web, QString::fromLatin1(c.path)), options).body;
        } catch (...) {
            error = std::current_exception();
        }
        c.check(error, body);
        EXPECT_EQ(fake_.requests(MakerOrigin::api).size(), c.apiRequests);
    }
    // The refused target never heard of the request.
    EXPECT_TRUE(plain.requests(MakerOrigin::web).empty());
}

TEST_F(HttpExchangeTest, TheTotalDeadlineCountsTheWholeExchangeNotSilence) {
    struct Case {
        const char* name;
        CannedResponse response;
    } cases[] = {
        {"headers held back", {.body = "x", .holdHead = true}},
        // Never quiet for long, and still too slow in all.
        {"a byte every few milliseconds",
         {.body = QByteArray(100000, 'x'), .dripInterval = std::chrono::milliseconds(5)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_.script(MakerOrigin::web, "GET", "/ver", c.response);
        auto running = start(get(MakerOrigin::web, u"/ver"_qs), makerCallOptions(fake_.hosts()));
        advance(14999ms);
        EXPECT_FALSE(running->done);
        advance(1ms);
        ASSERT_TRUE(QTest::qWaitFor([&] { return running->done; }));
        ASSERT_TRUE(running->error);
        EXPECT_THROW(std::rethrow_exception(running->error), FetchTimeoutError);
        EXPECT_EQ(messageOf(running->error), "The server did not answer within 15 s");
        EXPECT_EQ(scheduler_.activeTimers(), 0u);
    }
}

TEST_F(HttpExchangeTest, ADownloadWaitsLongForItsHeadThenAtMostAMinuteOfSilence) {
    CollectingSink sink;
    // 600 s for the head; the minute of silence does not count before it.
    fake_.script(MakerOrigin::web, "GET", "/held.exe", {.body = "x", .holdHead = true});
    auto held =
        start(get(MakerOrigin::web, u"/held.exe"_qs), makerDownloadOptions(fake_.hosts(), sink));
    advance(599999ms);
    EXPECT_FALSE(held->done);
    advance(1ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return held->done; }));
    EXPECT_THROW(std::rethrow_exception(held->error), FetchTimeoutError);
    EXPECT_EQ(messageOf(held->error), "The server did not answer within 600 s");

    // Head and part of the body, then nothing.
    const QByteArray body(4096, 'b');
    fake_.script(MakerOrigin::web, "GET", "/stalled.exe", {.body = body, .hold = true});
    CollectingSink stalledSink;
    auto stalled = start(get(MakerOrigin::web, u"/stalled.exe"_qs),
                         makerDownloadOptions(fake_.hosts(), stalledSink));
    ASSERT_TRUE(QTest::qWaitFor([&] { return stalledSink.body.size() == body.size(); }));
    advance(59999ms);
    EXPECT_FALSE(stalled->done);
    advance(1ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stalled->done; }));
    EXPECT_THROW(std::rethrow_exception(stalled->error), FetchTimeoutError);
    EXPECT_EQ(messageOf(stalled->error), "The server sent nothing for 60 s");
    EXPECT_EQ(scheduler_.activeTimers(), 0u);
}

TEST_F(HttpExchangeTest, ASlowDownloadThatNeverFallsSilentForAMinuteFinishes) {
    fake_.script(MakerOrigin::web, "GET", "/slow.exe", {.hold = true});
    CollectingSink sink;
    auto running =
        start(get(MakerOrigin::web, u"/slow.exe"_qs), makerDownloadOptions(fake_.hosts(), sink));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sink.begun == 1; }));
    // 59 s of silence before every byte: far beyond 600 s in all, never a minute quiet.
    const QByteArray body = "MZ-installer";
    for (const char byte : body) {
        scheduler_.advance(59s);
        fake_.feedHeld(MakerOrigin::web, QByteArray(1, byte));
        const qsizetype before = sink.body.size();
        ASSERT_TRUE(QTest::qWaitFor([&] { return sink.body.size() > before || running->done; }));
        ASSERT_FALSE(running->done) << messageOf(running->error);
    }
    fake_.endHeld(MakerOrigin::web);
    ASSERT_TRUE(QTest::qWaitFor([&] { return running->done; }));
    EXPECT_FALSE(running->error) << messageOf(running->error);
    EXPECT_EQ(sink.body, body);
    EXPECT_GT(scheduler_.now() - FakeScheduler::defaultStart(), std::chrono::seconds(600));
}

TEST_F(HttpExchangeTest, ABrokenBodyFailsAndSaysWhyWithoutTheUrl) {
    // Within the size limit of these calls, and beyond it.
    const QByteArray body(8000, 'z');
    const QByteArray large(20000, 'z');
    struct Case {
        const char* name;
        CannedResponse response;
        bool sink;
        std::function<void(const std::exception_ptr&)> check;
    } cases[] = {
        {"shorter than its Content-Length",
         {.body = body, .sendOnly = 5000},
         false,
         [](const std::exception_ptr& e) {
             EXPECT_THROW(std::rethrow_exception(e), FetchNetworkError);
         }},
        {"shorter than its Content-Length, streamed",
         {.body = body, .sendOnly = 5000},
         true,
         [](const std::exception_ptr& e) {
             EXPECT_THROW(std::rethrow_exception(e), FetchNetworkError);
         }},
        {"the connection cut mid-body",
         {.body = body, .chunked = true, .sendOnly = 3000, .reset = true},
         true,
         [](const std::exception_ptr& e) {
             EXPECT_THROW(std::rethrow_exception(e), FetchNetworkError);
         }},
        {"over the size limit",
         {.body = large},
         false,
         [](const std::exception_ptr& e) {
             EXPECT_THROW(std::rethrow_exception(e), RangeError);
             EXPECT_EQ(messageOf(e).rfind("The answer is larger than ", 0), 0u) << messageOf(e);
         }},
        {"over the size limit without a length",
         {.body = large, .chunked = true},
         false,
         [](const std::exception_ptr& e) { EXPECT_THROW(std::rethrow_exception(e), RangeError); }},
        {"refused by the sink",
         {.status = 203, .body = body},
         true,
         [](const std::exception_ptr& e) { EXPECT_THROW(std::rethrow_exception(e), StateError); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_.script(MakerOrigin::web, "GET", "/file", c.response);
        CollectingSink sink;
        sink.refuseStatus = 203;
        HttpExchangeOptions options = makerCallOptions(fake_.hosts());
        options.maxBodyBytes = 10000;
        if (c.sink) {
            options.sink = &sink;
        }
        const std::exception_ptr error = failure(get(MakerOrigin::web, u"/file"_qs), options);
        ASSERT_TRUE(error);
        c.check(error);
        EXPECT_EQ(messageOf(error).find(kToken), std::string::npos) << messageOf(error);
        EXPECT_EQ(messageOf(error).find("127.0.0.1"), std::string::npos) << messageOf(error);
        EXPECT_EQ(scheduler_.activeTimers(), 0u);
    }
}

TEST_F(HttpExchangeTest, TheDeadlineNeverEndsEarly) {
    fake_.script(MakerOrigin::web, "GET", "/ver", {.body = "x", .holdHead = true});
    QtScheduler clock;
    for (const std::chrono::milliseconds limit : {310ms, 370ms, 455ms}) {
        SCOPED_TRACE(limit.count());
        HttpExchangeOptions options = makerCallOptions(fake_.hosts());
        options.totalTimeout = limit;
        QElapsedTimer elapsed;
        elapsed.start();
        try {
            awaitTask(httpExchange(clock, get(MakerOrigin::web, u"/ver"_qs), options));
            ADD_FAILURE() << "answered";
        } catch (const FetchTimeoutError&) {
        }
        EXPECT_GE(elapsed.elapsed(), limit.count());
    }
}

}  // namespace
}  // namespace orvane
