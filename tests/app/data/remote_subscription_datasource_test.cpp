/*
 * Fetches subscriptions from real loopback HTTP and HTTPS servers and checks the request headers,
 * the decoding of the body, the metadata, the size and time limits and the error for each kind of
 * failure. A test sets the server's answer first, then fetches, then looks at the result or at the
 * recorded requests. Where success is expected fetch() lets an exception fail the test, while
 * failure() turns it into a value to examine. Time limits run on a fake scheduler that stands
 * still until a test advances it, apart from one test that measures with a real clock.
 */
#include "app/data/datasources/remote_subscription_datasource.h"

#include "app/core/services/app_version_service.h"
#include "app/core/services/device_info_service.h"
#include "app/core/storage/kv_store.h"
#include "app/core/utils/base64.h"
#include "tests/fakes/fake_scheduler.h"
#include "tests/support/await_task.h"
#include "tests/support/loopback_http_server.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <zlib.h>

#include <exception>
#include <functional>

namespace orvane {
namespace {

using test::awaitTask;
using test::CannedResponse;
using test::FakeScheduler;
using test::LoopbackHttpServer;

// Goes into the query of the subscription URLs, so that finding it in an error text shows that the
// URL leaked into the message.
constexpr char kToken[] = "tok3n-SECRET";

QByteArray b64(const QByteArray& bytes) {
    return QByteArray::fromStdString(encodeBase64(bytes));
}

// `bytes` in the gzip format (or zlib's own, for "deflate").
QByteArray compressed(const QByteArray& bytes, bool gzipWrapper = true) {
    // Zeroed fields make zlib use its own memory functions.
    z_stream stream{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer: 15 + 16 = 31 gives
    // gzip, plain 15 gives the zlib wrapper.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, MAX_WBITS + (gzipWrapper ? 16 : 0), 9,
                 Z_DEFAULT_STRATEGY);
    // deflateBound gives the largest size the output can reach with the settings above, so it must
    // come after the initialisation, and the single deflate call below has room to finish.
    QByteArray out(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(bytes.size()))),
                   Qt::Uninitialized);
    // zlib takes a pointer that is not const but does not write to the input, so casting the const
    // away is harmless here.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    // Cuts the buffer to the bytes really written; the rest is uninitialised and would go out as
    // part of the body. The count is read before deflateEnd releases the stream.
    out.truncate(static_cast<qsizetype>(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// Rethrows to get at the message. The pointer must not be null, since rethrowing a null one is
// undefined, and something not derived from std::exception passes on to the caller.
std::string messageOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

class RemoteSubscriptionDataSourceTest : public testing::Test {
  protected:
    void SetUp() override {
        // A fixed version makes the default User-Agent predictable. It is set before a data source
        // is created.
        AppVersionService::setValuesForTesting(u"2.0.1"_qs, u"5"_qs);
        settings_ = KvStore::open({u"settings"_qs, dir_.path(), nullptr});
        // Fixed system and host names let the header tests compare exact values on whatever
        // machine they run.
        deviceInfo_ = std::make_shared<DeviceInfoService>(
            settings_, DeviceIdentityPlatform{u"Test OS 1"_qs, u"TEST-HOST"_qs});
        ASSERT_TRUE(http_.isListening());
    }
    void TearDown() override { settings_->close(); }

    // Gives a new source per call, so a test can choose certificate handling and limits without
    // affecting another source. The fake scheduler is shared by them.
    RemoteSubscriptionDataSource source(bool acceptAny = false,
                                        RemoteSubscriptionLimits limits = {}) {
        return RemoteSubscriptionDataSource(deviceInfo_, scheduler_, acceptAny, limits);
    }

    FetchResult fetch(const QString& url, HwidPrivacyMode mode = HwidPrivacyMode::real,
                      std::optional<DeviceParamsPreset> preset = {}, bool acceptAny = false) {
        // The source is kept in a local variable because the fetch runs on it until awaitTask
        // returns.
        auto s = source(acceptAny);
        return awaitTask(s.fetchWithMeta(url, std::move(preset), mode));
    }

    // The error a fetch fails with; none when it succeeds.
    std::exception_ptr failure(RemoteSubscriptionDataSource s, const QString& url) {
        try {
            awaitTask(s.fetchWithMeta(url, std::nullopt, HwidPrivacyMode::real));
        } catch (...) {
            // The returned pointer keeps the exception alive after the catch block, so a test can
            // rethrow it more than once: for its type and then for its text.
            return std::current_exception();
        }
        return nullptr;
    }

    QString subUrl() const { return http_.url(u"/sub?token="_qs + kToken); }

    // Declared first and so destroyed last: the folder outlives the settings store and the device
    // info service that uses it.
    QTemporaryDir dir_;
    std::shared_ptr<KvStore> settings_;
    std::shared_ptr<DeviceInfoService> deviceInfo_;
    FakeScheduler scheduler_;
    LoopbackHttpServer http_;
};

TEST_F(RemoteSubscriptionDataSourceTest, SendsTheDeviceHeadersAndNoFragment) {
    http_.respond({.body = "vless://a@h:1#A"});
    // Spaces around the URL and the fragment, which even contains a question mark, must be gone
    // before the request is sent. The target checked below is just the path and the query with the
    // token.
    fetch(u"  "_qs + subUrl() + u"#My%20Title?support-url=x  "_qs, HwidPrivacyMode::real);
    fetch(subUrl(), HwidPrivacyMode::none);
    // The preset brings its own mode, random, while the call passes real. The third request shows
    // that the preset wins.
    const DeviceParamsPreset preset(
        {.id = u"p"_qs, .userAgent = u"Client/9"_qs, .hwidMode = HwidPrivacyMode::random});
    fetch(subUrl(), HwidPrivacyMode::real, preset);

    const auto& requests = http_.requests();
    ASSERT_EQ(requests.size(), 3u);
    const QString hwid = deviceInfo_->getHwid();
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, QByteArray("/sub?token=") + kToken);
    EXPECT_EQ(requests[0].header("User-Agent"), "orvane/2.0.1");
    // Only what the fetch itself can undo, so that it alone counts the size of the body.
    EXPECT_EQ(requests[0].header("Accept-Encoding"), "gzip, deflate");
    EXPECT_EQ(requests[0].header("x-device-os"), "Windows");
    EXPECT_EQ(requests[0].header("x-ver-os"), "Test OS 1");
    EXPECT_EQ(requests[0].header("x-device-model"), "TEST-HOST");
    EXPECT_EQ(requests[0].header("x-hwid"), hwid.toUtf8());

    // Mode none leaves out the hardware id alone; the device model is still sent.
    EXPECT_EQ(requests[1].header("x-device-model"), "TEST-HOST");
    EXPECT_EQ(requests[1].header("x-hwid"), std::nullopt);

    EXPECT_EQ(requests[2].header("User-Agent"), "Client/9");
    // The expected values are asked for after the fetch, so the service has to give the same
    // random model and id on repeated calls.
    EXPECT_EQ(requests[2].header("x-device-model"), deviceInfo_->randomDeviceModel().toUtf8());
    EXPECT_EQ(requests[2].header("x-hwid"),
              deviceInfo_->resolveHwid(HwidPrivacyMode::random)->toUtf8());
}

TEST_F(RemoteSubscriptionDataSourceTest, AHeaderValueCannotSmuggleInFurtherHeaders) {
    http_.respond({.body = "vless://a@h:1#A"});
    // The carriage return and the line feed become one space each, hence the two spaces expected
    // below, and "X-Injected: 1" stays inside the User-Agent value. The Cyrillic model name must
    // arrive unchanged.
    const DeviceParamsPreset preset(
        {.id = u"p"_qs, .userAgent = u"Client\r\nX-Injected: 1"_qs, .deviceModel = u"Пк"_qs});
    fetch(subUrl(), HwidPrivacyMode::real, preset);
    ASSERT_EQ(http_.requests().size(), 1u);
    EXPECT_EQ(http_.requests()[0].header("X-Injected"), std::nullopt);
    EXPECT_EQ(http_.requests()[0].header("User-Agent"), "Client  X-Injected: 1");
    EXPECT_EQ(http_.requests()[0].header("x-device-model"), "Пк");
}

TEST_F(RemoteSubscriptionDataSourceTest, ReadsEachBodyFormWithItsMetadata) {
    const QByteArray links = "vless://a@h:1#A\nvmess://eyJ2IjoyfQ==";
    const QByteArray json = "[{\"protocol\":\"vless\",\"tag\":\"x\"}]";
    // The body is the text expected after decoding and the title the one expected in the metadata,
    // nullopt meaning none. In the JSON case the title line and the outer line break are removed,
    // and its Base64 title beats the header. Byte E9 becomes "é" both with the Latin-1 charset and
    // with no charset at all. The YAML text stays as it is, and its title is the attachment's file
    // name without the extension.
    struct Case {
        const char* name;
        CannedResponse response;
        QString body;
        std::optional<QString> title;
    } cases[] = {
        {"one line of Base64",
         {.headers = {{"Content-Type", "text/plain"}}, .body = b64(links)},
         QString::fromUtf8(links),
         std::nullopt},
        {"header lines around JSON beat the response header",
         {.headers = {{"profile-title", "From header"}, {"Content-Type", "application/json"}},
          .body = "#profile-title: base64:" + b64("Мой VPN") + "\n" + json + "\n"},
         QString::fromUtf8(json),
         u"Мой VPN"_qs},
        {"Latin-1 by its charset, chunked",
         {.headers = {{"Content-Type", "text/plain; charset=iso-8859-1"}},
          .body = "ss://x#caf\xE9",
          .chunked = true},
         u"ss://x#café"_qs,
         std::nullopt},
        {"no charset and not UTF-8", {.body = "ss://x#caf\xE9"}, u"ss://x#café"_qs, std::nullopt},
        {"Clash YAML",
         {.headers = {{"Content-Disposition", "attachment; filename=\"clash.yaml\""}},
          .body = "proxies:\n  - {name: a, type: ss, server: h, port: 1}\n"},
         u"proxies:\n  - {name: a, type: ss, server: h, port: 1}\n"_qs,
         u"clash"_qs},
    };
    for (const Case& c : cases) {
        // Names the failing row, as the assertions in the loop are shared by the whole table.
        SCOPED_TRACE(c.name);
        http_.respond(c.response);
        const FetchResult result = fetch(subUrl());
        EXPECT_EQ(result.body, c.body);
        EXPECT_EQ(result.meta.title, c.title);
    }
}

TEST_F(RemoteSubscriptionDataSourceTest, ResponseHeadersGiveTheMetadata) {
    // Covers both ways to send text that is not ASCII: the announcement as Base64 behind the
    // "base64:" prefix, the title as raw bytes. The four numbers of the user info header are read
    // one by one, so the unusable expiry does not spoil the other three.
    http_.respond({.headers = {{"Subscription-Userinfo",
                                "upload=1; download=2; total=3; expire=99999999999999"},
                               {"Profile-Update-Interval", "6"},
                               {"Support-Url", "https://t.me/support"},
                               {"Announce", "base64:" + b64("Привет")},
                               {"Profile-Title", "Привет"}},
                   .body = "vless://a@h:1#A"});
    const FetchResult result = fetch(subUrl());
    EXPECT_EQ(result.meta.upload, 1);
    EXPECT_EQ(result.meta.download, 2);
    EXPECT_EQ(result.meta.total, 3);
    // Beyond the representable dates: no expiry rather than a failed fetch.
    EXPECT_EQ(result.meta.expire, std::nullopt);
    EXPECT_EQ(result.meta.updateIntervalHours, 6);
    EXPECT_EQ(result.meta.supportUrl, u"https://t.me/support"_qs);
    EXPECT_EQ(result.meta.announce, u"Привет"_qs);
    // Raw UTF-8 in a header value is read as UTF-8.
    EXPECT_EQ(result.meta.title, u"Привет"_qs);
}

TEST_F(RemoteSubscriptionDataSourceTest, FailuresNameTheProblemButNeverTheUrl) {
    QTcpServer closed;
    // Port 0 lets the system choose a free port. Closing the server again leaves a port number
    // where a connection should be refused.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 closedPort = closed.serverPort();
    closed.close();

    http_.setHandler([](const test::RecordedRequest& request) -> CannedResponse {
        if (request.target.startsWith("/missing")) {
            return {.status = 404, .body = "not here"};
        }
        if (request.target.startsWith("/moved")) {
            return {.status = 302, .headers = {{"Location", "ftp://127.0.0.1/x"}}};
        }
        // The charset promises UTF-8, but a lone E9 byte is not valid UTF-8. A declared charset is
        // taken strictly and gives FormatError, whereas the same byte with no charset is read as
        // Latin-1 in the body test.
        return {.headers = {{"Content-Type", "text/plain; charset=utf-8"}}, .body = "caf\xE9"};
    });
    const QString query = u"?token="_qs + kToken;
    // Each row brings its own check, which rethrows the error to look at its type. The last three
    // URLs have a scheme that is not HTTP, a space in the host, or no scheme at all, and fail as
    // FormatError rather than as a network error.
    struct Case {
        QString url;
        std::function<void(const std::exception_ptr&)> check;
    } cases[] = {
        {http_.url(u"/missing"_qs + query),
         [](const std::exception_ptr& e) {
             // An error of another type is not caught here; it leaves the function and fails the
             // test.
             try {
                 std::rethrow_exception(e);
             } catch (const HttpError& error) {
                 EXPECT_EQ(error.statusCode(), 404);
                 EXPECT_STREQ(error.what(), "HTTP 404");
             }
         }},
        {http_.url(u"/bad-utf8"_qs + query),
         [](const std::exception_ptr& e) { EXPECT_THROW(std::rethrow_exception(e), FormatError); }},
        {QStringLiteral("http://127.0.0.1:%1/sub").arg(closedPort) + query,
         [](const std::exception_ptr& e) {
             EXPECT_THROW(std::rethrow_exception(e), FetchNetworkError);
         }},
        {u"file:///etc/hostname"_qs + query,
         [](const std::exception_ptr& e) { EXPECT_THROW(std::rethrow_exception(e), FormatError); }},
        {u"https://exa mple.com/"_qs + query,
         [](const std::exception_ptr& e) { EXPECT_THROW(std::rethrow_exception(e), FormatError); }},
        {u"not a url "_qs + query,
         [](const std::exception_ptr& e) { EXPECT_THROW(std::rethrow_exception(e), FormatError); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        const std::exception_ptr error = failure(source(), c.url);
        // Must come before the checks, because rethrowing a null pointer is undefined.
        ASSERT_TRUE(error);
        c.check(error);
        // Whatever the type, the text is searched for the token and for the server's address.
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()).find(kToken), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find("127.0.0.1"), std::string::npos) << e.what();
        }
    }
}

TEST_F(RemoteSubscriptionDataSourceTest,
       SelfSignedCertificateOnlyWithTheSettingAndOnlyForThatSource) {
    LoopbackHttpServer https(LoopbackHttpServer::Scheme::https);
    ASSERT_TRUE(https.isListening());
    // Without a certificate the connection would fail for another reason, and the refusal below
    // would prove nothing.
    ASSERT_FALSE(https.certificate().certificate.isNull());
    https.respond({.body = "vless://a@h:1#A"});
    const QString url = https.url(u"/sub?token="_qs + kToken);

    const std::exception_ptr refused = failure(source(false), url);
    ASSERT_TRUE(refused);
    EXPECT_THROW(std::rethrow_exception(refused), FetchNetworkError);
    // No request was recorded: the connection is refused during the handshake, before the URL with
    // its token is sent.
    EXPECT_TRUE(https.requests().empty());

    auto insecure = source(true);
    EXPECT_EQ(awaitTask(insecure.fetchWithMeta(url, std::nullopt, HwidPrivacyMode::none)).body,
              u"vless://a@h:1#A"_qs);
    ASSERT_EQ(https.requests().size(), 1u);
    EXPECT_EQ(https.requests()[0].header("x-hwid"), std::nullopt);

    // Right after an accepted exchange, a source without the setting still refuses.
    EXPECT_TRUE(failure(source(false), url));
    // Still the one request from before, so neither an open connection nor the earlier acceptance
    // was carried over to the new source.
    EXPECT_EQ(https.requests().size(), 1u);
}

TEST_F(RemoteSubscriptionDataSourceTest, TheTimeLimitCoversTheWholeExchange) {
    // Headers and part of the body arrive, the rest never does.
    http_.respond({.body = "vless://a@h:1#A\n", .hold = true});
    auto s = source();
    // Two levels: the outer optional is empty while the fetch is running, and once it is set the
    // inner pointer is null for success or holds the error.
    std::optional<std::exception_ptr> outcome;
    // Everything comes in as a parameter and nothing is captured, because captures live in the
    // lambda object and not in the coroutine. The URL is passed by value so that the coroutine
    // owns it while suspended; the source and the result outlive the call in the test body.
    auto run = [](RemoteSubscriptionDataSource& s, QString url,
                  std::optional<std::exception_ptr>* out) -> QCoro::Task<> {
        try {
            co_await s.fetchWithMeta(url, std::nullopt, HwidPrivacyMode::real);
            *out = nullptr;
        } catch (...) {
            *out = std::current_exception();
        }
    };
    // Not awaited here: the coroutine runs to its first wait and then goes on whenever the event
    // loop turns, which leaves the test free to move the fake clock.
    auto task = run(s, subUrl(), &outcome);
    // The request must have arrived before time is moved, and the extra 100 ms let the first part
    // of the response through.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !http_.requests().empty(); }));
    QTest::qWait(100);

    // The default limit is 15 seconds of the scheduler's time: after 14999 ms the fetch must still
    // be waiting, and 1 ms more ends it.
    scheduler_.advance(std::chrono::milliseconds(14999));
    // Turns the real event loop for a while, so that an early time-out would have the chance to
    // show up before the check.
    QTest::qWait(100);
    EXPECT_FALSE(outcome.has_value());

    scheduler_.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }));
    ASSERT_TRUE(*outcome);
    try {
        std::rethrow_exception(*outcome);
    } catch (const FetchTimeoutError& e) {
        EXPECT_EQ(std::string(e.what()).find(kToken), std::string::npos);
    } catch (...) {
        ADD_FAILURE() << "not a time-out";
    }
    // A finished fetch must leave no timer behind in the scheduler.
    EXPECT_EQ(scheduler_.activeTimers(), 0u);
}

TEST_F(RemoteSubscriptionDataSourceTest, BodiesOverTheSizeLimitFail) {
    // The limit is inclusive: 1000 bytes pass and 1001 fail.
    const QByteArray atLimit(1000, 'a');
    // With a length the size is announced in the headers; in chunks it is known only by adding up
    // what arrives. Both ways must stop at the same point.
    for (const bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "chunked" : "with a length");
        http_.respond({.body = atLimit, .chunked = chunked});
        // Names one limit and leaves the others at their defaults.
        auto s = source(false, {.maxBodyBytes = 1000});
        EXPECT_EQ(
            awaitTask(s.fetchWithMeta(subUrl(), std::nullopt, HwidPrivacyMode::none)).body.size(),
            1000);
        http_.respond({.body = atLimit + "b", .chunked = chunked});
        EXPECT_THROW(awaitTask(s.fetchWithMeta(subUrl(), std::nullopt, HwidPrivacyMode::none)),
                     RangeError);
    }
    // The real limit, 32 MiB, sent without a length so that only counting can catch it.
    http_.respond({.body = QByteArray(32 * 1024 * 1024 + 1, 'a'), .chunked = true});
    // The body is 33554433 bytes, one more than 32 MiB, so this also fixes the exact default.
    const std::exception_ptr error = failure(source(), subUrl());
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const RangeError& e) {
        EXPECT_STREQ(e.what(), "The subscription is larger than 32 MiB");
    }
}

TEST_F(RemoteSubscriptionDataSourceTest, ARefusedRedirectSaysWhy) {
    LoopbackHttpServer https(LoopbackHttpServer::Scheme::https);
    ASSERT_TRUE(https.isListening());
    // The full address of the plain HTTP server, which makes this a step down from https.
    https.respond({.status = 302, .headers = {{"Location", subUrl().toUtf8()}}});
    // Redirects a request to its own target, so following it never ends and the limit on redirects
    // has to stop it.
    http_.setHandler([](const test::RecordedRequest& request) -> CannedResponse {
        return {.status = 302, .headers = {{"Location", request.target}}};
    });
    struct Case {
        const char* name;
        QString url;
        const char* message;
    } cases[] = {
        {"a loop", subUrl(), "Too many redirects"},
        {"https to http", https.url(u"/sub?token="_qs + kToken),
         "The server redirected to an insecure address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The source accepts any certificate, so the https row gets past the self-signed one and
        // fails because of the redirect. For the plain HTTP row the setting makes no difference.
        const std::exception_ptr error = failure(source(true), c.url);
        ASSERT_TRUE(error);
        EXPECT_THROW(std::rethrow_exception(error), FetchNetworkError);
        EXPECT_EQ(messageOf(error), c.message);
    }
}

TEST_F(RemoteSubscriptionDataSourceTest, ACompressedBodyCountsByItsDecompressedSize) {
    const QByteArray links = "vless://a@h:1#A\nvless://b@h:2#B\n";
    // Far more compressible than a subscription usually is, and still within the limit.
    const QByteArray large = links.repeated(20 * 1024 * 1024 / links.size());
    // The size is the length expected after decompression. The 32 bytes of links are repeated
    // 655360 times, which is exactly 20 MiB and below the limit of 32 MiB.
    struct Case {
        const char* name;
        QByteArray encoding;
        QByteArray body;
        qsizetype size;
    } cases[] = {
        {"gzip", "gzip", compressed(links), links.size()},
        {"deflate, chunked", "Deflate", compressed(links, false), links.size()},
        {"20 MiB from a few kilobytes", "gzip", compressed(large), large.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The capital D in "Deflate" shows that the encoding's name is matched without regard to
        // case, and the same spelling switches this row to chunks.
        http_.respond({.headers = {{"Content-Encoding", c.encoding}},
                       .body = c.body,
                       .chunked = c.encoding == "Deflate"});
        const FetchResult result = fetch(subUrl());
        // The body is ASCII, so its length in characters equals the number of decompressed bytes.
        EXPECT_EQ(result.body.size(), c.size);
        EXPECT_TRUE(result.body.startsWith(u"vless://a@h:1#A\n"_qs));
    }

    // A few kilobytes on the wire that grow past 32 MiB: the size limit, as for a plain body.
    http_.respond({.headers = {{"Content-Encoding", "gzip"}},
                   .body = compressed(QByteArray(64 * 1024 * 1024, 'a'))});
    const std::exception_ptr bomb = failure(source(), subUrl());
    ASSERT_TRUE(bomb);
    EXPECT_THROW(std::rethrow_exception(bomb), RangeError);
    EXPECT_EQ(messageOf(bomb), "The subscription is larger than 32 MiB");
}

TEST_F(RemoteSubscriptionDataSourceTest, ABodyThatDoesNotDecompressFails) {
    // A gzip stream ends with an 8-byte trailer of checksum and length. Cutting off 6 bytes leaves
    // the compressed data whole but the trailer incomplete, and that alone must make the fetch
    // fail.
    const QByteArray whole = compressed("vless://a@h:1#A\n");
    // The message is a fragment to look for in the error text, not the whole text.
    struct Case {
        const char* name;
        QByteArray encoding;
        QByteArray body;
        const char* message;
    } cases[] = {
        {"not gzip at all", "gzip", "vless://a@h:1#A", "damaged"},
        {"cut short", "gzip", whole.left(whole.size() - 6), "damaged"},
        {"an encoding that was not asked for", "br", "\x0b\x02\x80hi\x03", "unknown encoding"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        http_.respond({.headers = {{"Content-Encoding", c.encoding}}, .body = c.body});
        const std::exception_ptr error = failure(source(), subUrl());
        ASSERT_TRUE(error);
        EXPECT_THROW(std::rethrow_exception(error), FormatError);
        EXPECT_NE(messageOf(error).find(c.message), std::string::npos) << messageOf(error);
    }
    // A status outside 2xx still says so, whatever its body.
    http_.respond({.status = 500, .headers = {{"Content-Encoding", "gzip"}}, .body = "oops"});
    // The body "oops" is not gzip and would give the "damaged" error if it were decompressed, so
    // the status has to be judged first.
    EXPECT_EQ(messageOf(failure(source(), subUrl())), "HTTP 500");
}

TEST_F(RemoteSubscriptionDataSourceTest, TheTimeLimitNeverEndsEarly) {
    // Accepts and never says a word.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    // A real clock, since the fake one moves in exact steps and could not show a timer that fires
    // too soon.
    QtScheduler clock;
    // A few lengths, as a coarse timer would round each of them differently.
    for (const std::chrono::milliseconds limit :
         {std::chrono::milliseconds(310), std::chrono::milliseconds(370),
          std::chrono::milliseconds(455)}) {
        SCOPED_TRACE(limit.count());
        // Built directly instead of through source(), which would hand over the fake scheduler.
        RemoteSubscriptionDataSource s(deviceInfo_, clock, false, {.timeout = limit});
        QElapsedTimer elapsed;
        // Started before the fetch, so the measured time includes its set-up and can fall below
        // the limit only if the time-out came early.
        elapsed.start();
        const std::exception_ptr error =
            failure(s, QStringLiteral("http://127.0.0.1:%1/sub").arg(silent.serverPort()));
        const qint64 waited = elapsed.elapsed();
        ASSERT_TRUE(error);
        EXPECT_THROW(std::rethrow_exception(error), FetchTimeoutError);
        // Checks the lower bound alone; how late a time-out arrives depends on the load of the
        // machine.
        EXPECT_GE(waited, limit.count());
    }
}

TEST_F(RemoteSubscriptionDataSourceTest, DetectFormatSeesTheFetchedBody) {
    // The server sends Base64, but detectFormat is given the decoded text of the result, in which
    // the link is visible.
    http_.respond({.body = b64("vless://a@h:1#A")});
    const FetchResult result = fetch(subUrl());
    EXPECT_EQ(RemoteSubscriptionDataSource::detectFormat(result.body, subUrl()),
              SubscriptionFormat::shareLinks);
}

}  // namespace
}  // namespace orvane
