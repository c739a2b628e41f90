/*
 * Takes the updater from manifest text to a launched installer: it parses the manifest line,
 * orders versions, checks for an offer, downloads with a signature check and hands the result to
 * the runner. The parsing and ordering tests need no fixture. The others script a fake web origin
 * first, then drive the service's coroutines, with a fake scheduler supplying the time and a
 * method channel handler playing the runner. Calls that should simply finish go through awaitTask;
 * those that must stay pending while the clock moves go through runInto. Results are read back
 * from recorded requests, channel calls, progress values, the quit count and the files in a
 * temporary folder.
 */
#include "app/core/services/app_update_service.h"

#include "app/core/network/http_exchange.h"
#include "app/core/services/app_version_service.h"
#include "channel/method_channel.h"
#include "channel/vpn_channel_api.h"
#include "tests/fakes/fake_scheduler.h"
#include "tests/support/await_task.h"
#include "tests/support/maker_fake.h"
#include "tests/support/signing_key.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using test::awaitTask;
using test::CannedResponse;
using test::FakeScheduler;
using test::MakerFake;
using test::MakerOrigin;

// The pointer must not be null, as std::rethrow_exception requires. An exception that does not
// derive from std::exception is not caught here and goes on to the caller.
std::string messageOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// --- manifest ---

TEST(AppUpdateManifestTest, ReadsTheFirstUsableLineAndNothingElse) {
    // The second token only has to start like an http or https address and does not appear in the
    // parsed result. The third becomes windowsUrl, but only over https; otherwise that field stays
    // empty and the line still counts.
    const QString a = u"https://orvane.example/"_qs;
    const QString w = u"https://dl.orvane.example/orvane-setup.exe"_qs;
    // In the CRLF case "# newest" and the blank line are skipped, the padded 1.2.0+70 line is
    // taken, its fourth token "extra" is ignored and the later 2.0.0+1 line has no effect. With
    // "1.2.0+70+1" the first plus splits, so the build is "70+1".
    const struct {
        const char* name;
        QString text;
        std::optional<AppUpdateManifest> expected;
    } cases[] = {
        {"fenced", u"```\n1.2.0+70 "_qs + a + u" "_qs + w + u"\n```"_qs,
         AppUpdateManifest{u"1.2.0"_qs, u"70"_qs, w}},
        {"fence on the same line", u"```1.2.0+70 "_qs + a + u" "_qs + w + u"```"_qs,
         AppUpdateManifest{u"1.2.0"_qs, u"70"_qs, w}},
        {"comment, blank line, leading blanks, CRLF",
         u"# newest\r\n \r\n \t 1.2.0+70\t"_qs + a + u"  "_qs + w + u" extra\r\n2.0.0+1 "_qs + a,
         AppUpdateManifest{u"1.2.0"_qs, u"70"_qs, w}},
        {"two tokens", u"1.2.0+70 "_qs + a, AppUpdateManifest{u"1.2.0"_qs, u"70"_qs, {}}},
        {"third token over http", u"1.2.0+70 "_qs + a + u" http://dl.example/x.exe"_qs,
         AppUpdateManifest{u"1.2.0"_qs, u"70"_qs, {}}},
        {"the first + splits", u"1.2.0+70+1 "_qs + a,
         AppUpdateManifest{u"1.2.0"_qs, u"70+1"_qs, {}}},
        {"second token over plain http", u"1.2.0+70 http://x "_qs + w,
         AppUpdateManifest{u"1.2.0"_qs, u"70"_qs, w}},
        {"no +", u"1.2.0 "_qs + a + u" "_qs + w, std::nullopt},
        {"no version", u"+70 "_qs + a + u" "_qs + w, std::nullopt},
        {"no build", u"1.2.0+ "_qs + a + u" "_qs + w, std::nullopt},
        {"one token", u"1.2.0+70"_qs, std::nullopt},
        {"second token not an address", u"1.2.0+70 ftp://x "_qs + w, std::nullopt},
        {"second token in capitals", u"1.2.0+70 HTTPS://x "_qs + w, std::nullopt},
        {"only comments", u"# 1.2.0+70 "_qs + a + u"\n\n"_qs, std::nullopt},
        {"empty", QString(), std::nullopt},
        {"an HTML page", u"<html><body>Login</body></html>"_qs, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AppUpdateManifest::parse(c.text), c.expected);
    }
    // The label of an offer joins version and build with a plus, unlike the "1.2.0 (68)" form used
    // for the running program.
    EXPECT_EQ((AppUpdateManifest{u"1.2.0"_qs, u"70"_qs, {}}).versionLabel(), u"1.2.0+70"_qs);
}

TEST(AppUpdateManifestTest, ComparesVersionsPartByPartThenBuilds) {
    const struct {
        const char* offered;
        const char* build;
        const char* running;
        const char* runningBuild;
        bool newer;
    } cases[] = {
        {"1.2.0", "70", "1.2.0", "68", true},    {"1.2.0", "68", "1.2.0", "68", false},
        {"1.1.9", "99", "1.2.0", "68", false},   {"1.2.0.1", "1", "1.2", "68", true},
        {"1.2", "68", "1.2.0", "68", false},     {"1.10", "1", "1.9", "99", true},
        {"1.9", "99", "1.10", "1", false},       {"2", "0", "1.99.99", "999", true},
        {"1.x", "1", "1.0", "1", false},         {" 1 . 3 ", "1", "1.2", "1", true},
        {"1.2.0", "build", "1.2.0", "0", false}, {"1.2.0", "1", "1.2.0", "nightly", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.offered) + "+" + c.build + " vs " + c.running + " (" +
                     c.runningBuild + ")");
        const AppUpdateManifest manifest{
            QString::fromLatin1(c.offered), QString::fromLatin1(c.build), {}};
        EXPECT_EQ(manifest.isNewerThan(QString::fromLatin1(c.running),
                                       QString::fromLatin1(c.runningBuild)),
                  c.newer);
    }
}

// --- the service on the maker's fake ---

// A call left running while the test moves virtual time along.
template <typename T>
struct Running {
    // Stays empty when the work throws, in which case error is set instead. Tests wait on done,
    // which is set either way.
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    // The coroutine in here writes to the fields above through a plain pointer, so the struct must
    // stay at one address while the call runs. Tests therefore keep it in a unique_ptr.
    QCoro::Task<> task;
};

// Awaits the work and stores its outcome in *out. The exception is kept rather than let through,
// so that a test can first check when the call ended and then rethrow the error to check its type.
template <typename T>
QCoro::Task<> runInto(QCoro::Task<T> work, Running<T>* out) {
    try {
        out->value.emplace(co_await std::move(work));
    } catch (...) {
        out->error = std::current_exception();
    }
    // Set last, so whoever sees it true can already read the value or the error.
    out->done = true;
}

// Connects the real service and installer to the fakes. Member order matters: members are
// initialised in the order of declaration, and installer_ and service_ are built from the key,
// folder, scheduler, fake and channel declared above them.
class AppUpdateServiceTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(fake_.isListening());
        ASSERT_TRUE(temp_.isValid());
        // The running version that offers are compared with. AppVersionService keeps it in static
        // state, so it is set again for each test and does not depend on what an earlier test
        // left.
        AppVersionService::setValuesForTesting(u"1.2.0"_qs, u"68"_qs);
        channel_.setMethodCallHandler([this](const MethodCall& call, MethodResult result) {
            // Recorded before the answer is chosen, so calls the runner refuses are counted too.
            calls_.push_back(call);
            if (runnerRefusal_) {
                result.error(runnerRefusal_->first, runnerRefusal_->second);
            } else {
                result.success(true);
            }
        });
    }

    // Derived from the same folder that service_ is given, so the tests look exactly where the
    // service writes.
    [[nodiscard]] QString installer() const {
        return AppUpdateService::installerPath(temp_.path());
    }
    // The suffix goes after the full file name, giving orvane_update.exe.sig.
    [[nodiscard]] QString signature() const { return installer() + u".sig"_qs; }
    [[nodiscard]] QString webUrl(const QString& path) const {
        return fake_.url(MakerOrigin::web, path);
    }

    // An installer of `size` bytes at `path` on the web origin, with its signature beside it.
    QByteArray publish(const QByteArray& path, qsizetype size, const test::SigningKey& key,
                       CannedResponse response = {}) {
        // The bytes vary with their position, so lost or shifted data shows up in a comparison.
        // Byte 0 is 7, byte 1 is 38, and byte 9 is 286 & 0xFF = 30.
        QByteArray body(size, '\0');
        for (qsizetype i = 0; i < size; ++i) {
            body[i] = static_cast<char>((i * 31 + 7) & 0xFF);
        }
        // Any body the caller put in the response is replaced; the argument only carries delivery
        // options such as chunked or sendOnly. The signature covers the whole body even when the
        // fake is told to send just a part of it.
        response.body = body;
        fake_.script(MakerOrigin::web, "GET", path, response);
        fake_.script(MakerOrigin::web, "GET", path + ".sig", {.body = key.sign(body)});
        return body;
    }

    // Scripting the same path again replaces the earlier answer, so one test can go through
    // several manifests.
    void manifest(const QByteArray& text, int status = 200) {
        fake_.script(MakerOrigin::web, "GET", "/ver", {.status = status, .body = text});
    }

    // An empty result means there is nothing newer. Failures come out as exceptions.
    std::optional<AppUpdateCheckResult> check() { return awaitTask(service_.checkForUpdate()); }

    // Returns the exception itself, so that a caller can check both its type and its message from
    // a single download.
    std::exception_ptr downloadFailure(const QString& url) {
        try {
            awaitTask(service_.downloadVerified(url, recordProgress()));
        } catch (...) {
            return std::current_exception();
        }
        ADD_FAILURE() << "the download succeeded";
        return nullptr;
    }

    // Clears the values of the previous download when the callback is made, before the next
    // download starts, so progress_ describes the latest one only.
    AppUpdateService::Progress recordProgress() {
        progress_.clear();
        return [this](double fraction) { progress_.push_back(fraction); };
    }

    // Starts a download and returns once the fake has its request.
    std::unique_ptr<Running<QString>> startDownload(const QString& url) {
        // Counted before the start, so that requests from earlier downloads do not end the wait
        // below too soon.
        const std::size_t before = fake_.requests(MakerOrigin::web).size();
        auto running = std::make_unique<Running<QString>>();
        running->task = runInto(service_.downloadVerified(url, recordProgress()), running.get());
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return fake_.requests(MakerOrigin::web).size() > before; }));
        return running;
    }

    // The signature is saved next to the installer, so cleaning up after a failure has to remove
    // both.
    void expectNoFiles() {
        EXPECT_FALSE(QFile::exists(installer()));
        EXPECT_FALSE(QFile::exists(signature()));
    }

    // The service is built to trust this key. The other one signs files equally well, but they
    // must be refused.
    const test::SigningKey maker_;
    const test::SigningKey stranger_;
    QTemporaryDir temp_;
    FakeScheduler scheduler_;
    MakerFake fake_;
    MethodChannel channel_{kVpnChannelName};
    std::vector<MethodCall> calls_;
    // When set, the code and message with which the channel handler refuses a call; when empty,
    // the handler answers true.
    std::optional<std::pair<std::string, std::string>> runnerRefusal_;
    int quits_ = 0;
    // The second argument is the action that ends the application. Here it only counts, so the
    // test process survives and the tests can tell whether it ran.
    AppUpdateInstaller installer_{channel_, [this]() -> QCoro::Task<> {
                                      ++quits_;
                                      co_return;
                                  }};
    AppUpdateService service_{scheduler_, fake_.hosts(), InstallerTrust{maker_.publicPem, {}},
                              &installer_, temp_.path()};
    std::vector<double> progress_;
};

TEST_F(AppUpdateServiceTest, TheCheckAsksForTheManifestWithTheTimeAndJudgesIt) {
    const QByteArray a = "https://orvane.example/";
    const QByteArray w = "https://dl.orvane.example/orvane-setup.exe";
    // Wrapped in a code fence, so the check is also shown to accept the fenced form that the
    // parser allows.
    manifest("```\n1.2.0+70 " + a + " " + w + "\n```\n");
    const auto offered = check();
    ASSERT_TRUE(offered.has_value());
    EXPECT_EQ(offered->manifest.windowsUrl, QString::fromLatin1(w));
    EXPECT_EQ(offered->currentVersionLabel, u"1.2.0 (68)"_qs);
    EXPECT_EQ(offered->remoteVersionLabel(), u"1.2.0+70"_qs);

    const auto& request = fake_.requests(MakerOrigin::web).back();
    // The query holds the scheduler's virtual time in milliseconds, not the wall clock, which is
    // why the exact value can be compared.
    const QUrl target(QString::fromLatin1(request.target));
    EXPECT_EQ(target.path(), u"/ver"_qs);
    const qint64 nowMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(scheduler_.now().time_since_epoch())
            .count();
    EXPECT_EQ(target.query(), u"t="_qs + QString::number(nowMs));

    // Version and build both match the 1.2.0 and 68 set in SetUp, and an equal build is not newer.
    manifest("1.2.0+68 " + a + " " + w);
    EXPECT_FALSE(check().has_value()) << "the same build";
    manifest("1.1.9+99 " + a);
    EXPECT_FALSE(check().has_value()) << "older, and no link needed";
}

TEST_F(AppUpdateServiceTest, TheCheckFailsInTheUpdateServicesOwnWords) {
    // The status is judged before the body: the 500 and 206 cases carry a newer, well-formed
    // manifest and still fail, so 206 is refused although it is a 2xx status. The http link is
    // dropped while parsing, which is why it ends with the same message as no link at all.
    const struct {
        const char* name;
        int status;
        QByteArray body;
        std::string message;
    } cases[] = {
        {"server error", 500, "1.3.0+1 https://a https://w", "Сервер обновлений вернул 500"},
        {"not found", 404, "", "Сервер обновлений вернул 404"},
        {"partial content", 206, "1.3.0+1 https://a https://w", "Сервер обновлений вернул 206"},
        {"not a manifest", 200, "<html>captive portal</html>", "Не удалось разобрать ответ /ver"},
        {"newer without a link", 200, "1.3.0+1 https://orvane.example/",
         "На сервере нет ссылки на обновление для этой платформы"},
        {"newer with an http link", 200, "1.3.0+1 https://a http://dl/x.exe",
         "На сервере нет ссылки на обновление для этой платформы"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        manifest(c.body, c.status);
        // Only AppUpdateException is caught. A failure of another type escapes the loop and fails
        // the test.
        try {
            check();
            ADD_FAILURE() << "no failure";
        } catch (const AppUpdateException& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

TEST_F(AppUpdateServiceTest, TheCheckGivesUpAfterFifteenSeconds) {
    // The response head is held back, so nothing but the timeout can end this call.
    fake_.script(MakerOrigin::web, "GET", "/ver", {.body = "1.3.0+1 https://a", .holdHead = true});
    auto running = std::make_unique<Running<std::optional<AppUpdateCheckResult>>>();
    running->task = runInto(service_.checkForUpdate(), running.get());
    // The clock may move only once the request is out; advancing earlier could pass before the
    // timeout is armed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fake_.requests(MakerOrigin::web).empty(); }));
    // One millisecond short of the limit. The real 50 ms wait then gives the event loop a chance
    // to deliver a timeout that came too early, while virtual time stands still.
    scheduler_.advance(14999ms);
    QTest::qWait(50);
    EXPECT_FALSE(running->done);
    scheduler_.advance(1ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return running->done; }));
    EXPECT_THROW(std::rethrow_exception(running->error), FetchTimeoutError);
}

TEST_F(AppUpdateServiceTest, ADownloadReportsProgressAndLeavesAVerifiedInstaller) {
    // An older installer and signature are replaced, not appended to.
    QFile old(installer());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // If the new file were appended to this one, the read below would return 5000 bytes too many:
    // 312200 instead of 307200.
    old.write(QByteArray(5000, 'o'));
    old.close();
    // Opening for writing creates an empty file. Were it left in place, the signature size checked
    // below would be 0, not 64.
    QFile(signature()).open(QIODevice::WriteOnly);

    // Large enough to arrive in several pieces, which the test needs in order to see at least one
    // report between the first and the last.
    const QByteArray body = publish("/dl/orvane-setup.exe", 300 * 1024, maker_);
    const QString path =
        awaitTask(service_.downloadVerified(webUrl(u"/dl/orvane-setup.exe"_qs), recordProgress()));
    EXPECT_EQ(path, temp_.path() + u"/orvane_update.exe"_qs);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), body);
    EXPECT_EQ(QFile(signature()).size(), 64);

    ASSERT_GE(progress_.size(), 3u);
    EXPECT_EQ(progress_.front(), 0.0);
    EXPECT_EQ(progress_.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(progress_.begin(), progress_.end()));
    EXPECT_GT(progress_[1], 0.0);
    // The report before the last may already be 1.0, when the final piece completes the announced
    // length, so equality is allowed here.
    EXPECT_LE(progress_[progress_.size() - 2], 1.0);

    // Without an announced length: only the first and the last report.
    publish("/dl/chunked.exe", 300 * 1024, maker_, {.chunked = true});
    // A fraction needs a total, and a chunked response announces none.
    awaitTask(service_.downloadVerified(webUrl(u"/dl/chunked.exe"_qs), recordProgress()));
    EXPECT_EQ(progress_, (std::vector<double>{0.0, 1.0}));
}

TEST_F(AppUpdateServiceTest, DownloadsThatFailLeaveNoFileBehind) {
    // These two sit on either side of the size limit: 1024 bytes is the smallest installer
    // accepted, and 1023 is too small even with a valid signature.
    publish("/dl/1023.exe", 1023, maker_);
    publish("/dl/1024.exe", 1024, maker_);
    // Only 20000 of 65536 bytes are sent. This one breaks off against an announced length, the
    // next in the middle of a chunked body with a reset.
    publish("/dl/cut.exe", 64 * 1024, maker_, {.sendOnly = 20000});
    publish("/dl/reset.exe", 64 * 1024, maker_,
            {.chunked = true, .sendOnly = 20000, .reset = true});
    publish("/dl/foreign.exe", 4096, stranger_);
    const QByteArray changed = publish("/dl/changed.exe", 4096, maker_);
    // Replaces only the file. The signature published above still covers the original 4096 bytes,
    // so it no longer matches.
    fake_.script(MakerOrigin::web, "GET", "/dl/changed.exe", {.body = changed + "tail"});
    // No signature is scripted for this path, and the fake answers such a request with 404, which
    // the expected message reports.
    fake_.script(MakerOrigin::web, "GET", "/dl/unsigned.exe", {.body = QByteArray(4096, 'u')});
    fake_.script(MakerOrigin::web, "GET", "/dl/oversigned.exe", {.body = QByteArray(4096, 'u')});
    fake_.script(MakerOrigin::web, "GET", "/dl/oversigned.exe.sig",
                 {.body = QByteArray(2048, 's')});
    fake_.script(MakerOrigin::web, "GET", "/dl/gone.exe", {.status = 404, .body = "gone"});
    fake_.script(MakerOrigin::web, "GET", "/dl/partial.exe",
                 {.status = 206, .body = QByteArray(4096, 'p')});

    // This download succeeds and leaves an installer and a signature in the folder, so the first
    // failing case below must also remove files from an earlier success. An empty progress
    // callback is accepted.
    EXPECT_FALSE(awaitTask(service_.downloadVerified(webUrl(u"/dl/1024.exe"_qs), {})).isEmpty());

    // The http case uses the 1024-byte file that has just passed, so the scheme is the only thing
    // wrong with it. Its message is the one for a missing link.
    const struct {
        const char* name;
        QString url;
        std::string message;  // empty: a failure below the service, by its type
    } cases[] = {
        {"1023 bytes", webUrl(u"/dl/1023.exe"_qs), "Загруженный файл слишком мал или повреждён"},
        {"404", webUrl(u"/dl/gone.exe"_qs), "Загрузка не удалась: HTTP 404"},
        {"206", webUrl(u"/dl/partial.exe"_qs), "Загрузка не удалась: HTTP 206"},
        {"signed by another key", webUrl(u"/dl/foreign.exe"_qs),
         "Подпись обновления не прошла проверку; файл удалён"},
        {"changed after signing", webUrl(u"/dl/changed.exe"_qs),
         "Подпись обновления не прошла проверку; файл удалён"},
        {"no signature", webUrl(u"/dl/unsigned.exe"_qs),
         "Загрузка подписи обновления не удалась: HTTP 404"},
        {"a signature too long to be one", webUrl(u"/dl/oversigned.exe"_qs),
         "Подпись обновления не прошла проверку; файл удалён"},
        {"plain http", webUrl(u"/dl/1024.exe"_qs).replace(u"https:"_qs, u"http:"_qs),
         "Для этой платформы нет ссылки на обновление"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::exception_ptr error = downloadFailure(c.url);
        EXPECT_THROW(std::rethrow_exception(error), AppUpdateException);
        EXPECT_EQ(messageOf(error), c.message);
        expectNoFiles();
    }

    // Shorter than announced, closed or reset; and a redirect down to plain http.
    for (const QString& path : {u"/dl/cut.exe"_qs, u"/dl/reset.exe"_qs}) {
        SCOPED_TRACE(path.toStdString());
        // Transport failures reach the caller as the network layer's own type instead of being
        // turned into an AppUpdateException with a message of the service.
        EXPECT_THROW(std::rethrow_exception(downloadFailure(webUrl(path))), FetchNetworkError);
        expectNoFiles();
    }
}

TEST_F(AppUpdateServiceTest, RedirectsAreFollowedOnlyOverHttps) {
    const QByteArray body = publish("/files/orvane-setup.exe", 4096, maker_);
    // The installer and its signature are separate requests, so each gets its own redirect.
    fake_.redirect(MakerOrigin::web, "GET", "/latest.exe", MakerOrigin::web,
                   u"/files/orvane-setup.exe"_qs);
    fake_.redirect(MakerOrigin::web, "GET", "/latest.exe.sig", MakerOrigin::web,
                   u"/files/orvane-setup.exe.sig"_qs);
    const QString path = awaitTask(service_.downloadVerified(webUrl(u"/latest.exe"_qs), {}));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), body);

    // Down to http (the other origin of a plain fake).
    MakerFake plain(MakerFake::Scheme::http);
    plain.script(MakerOrigin::web, "GET", "/x.exe", {.body = body});
    fake_.script(MakerOrigin::web, "GET", "/insecure.exe",
                 {.status = 302,
                  .headers = {{"Location", plain.url(MakerOrigin::web, u"/x.exe"_qs).toUtf8()}}});
    const std::exception_ptr error = downloadFailure(webUrl(u"/insecure.exe"_qs));
    EXPECT_THROW(std::rethrow_exception(error), FetchNetworkError);
    // The refusal must come before the target is contacted: no request may arrive there, not even
    // one whose answer would be thrown away.
    EXPECT_TRUE(plain.requests(MakerOrigin::web).empty());
    expectNoFiles();
}

TEST_F(AppUpdateServiceTest, AStalledDownloadFailsAfterAMinuteOfSilence) {
    const QByteArray body(8192, 'b');
    // The whole body is sent, but the response is then held open, so the download cannot see its
    // end.
    fake_.script(MakerOrigin::web, "GET", "/dl/stalled.exe", {.body = body, .hold = true});
    auto running = startDownload(webUrl(u"/dl/stalled.exe"_qs));
    // Once all 8192 bytes are on disk, the silence has begun and the clock can be moved. It also
    // shows that data goes to the installer's path as it arrives, so a failure has something to
    // delete.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile(installer()).size() == body.size(); }));
    // The limit runs from the last data received: 59999 ms of silence is still accepted, and the
    // next millisecond ends the download.
    scheduler_.advance(59999ms);
    QTest::qWait(50);
    EXPECT_FALSE(running->done);
    scheduler_.advance(1ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return running->done; }));
    EXPECT_THROW(std::rethrow_exception(running->error), FetchTimeoutError);
    EXPECT_EQ(messageOf(running->error), "The server sent nothing for 60 s");
    // The bytes that did arrive bring no report beyond the opening 0.0, and a failed download does
    // not report 1.0.
    EXPECT_EQ(progress_, (std::vector<double>{0.0}));
    expectNoFiles();
}

TEST_F(AppUpdateServiceTest, OnlyTheRunnersYesEndsTheApplication) {
    publish("/dl/orvane-setup.exe", 4096, maker_);
    const AppUpdateManifest offered{u"1.3.0"_qs, u"1"_qs, webUrl(u"/dl/orvane-setup.exe"_qs)};

    // The download itself succeeds in this part; only the launch is refused. The runner's code and
    // message must arrive unchanged, and the application must keep running.
    runnerRefusal_ = {"LAUNCH_FAILED", "Failed to start installer."};
    try {
        awaitTask(service_.downloadAndInstall(offered, {}));
        ADD_FAILURE() << "no failure";
    } catch (const PlatformError& e) {
        EXPECT_EQ(e.code(), "LAUNCH_FAILED");
        EXPECT_EQ(e.message(), "Failed to start installer.");
    }
    EXPECT_EQ(quits_, 0);

    runnerRefusal_.reset();
    awaitTask(service_.downloadAndInstall(offered, {}));
    EXPECT_EQ(quits_, 1);
    // One refused call and one accepted call.
    ASSERT_EQ(calls_.size(), 2u);
    EXPECT_EQ(calls_.back().method, "installExe");
    EXPECT_EQ(calls_.back().arguments,
              ChannelValue(ChannelMap{{"path", installer().toStdString()}}));

    try {
        // The empty link is rejected before the runner is asked, so the number of channel calls
        // stays at 2.
        awaitTask(service_.downloadAndInstall({u"1.3.0"_qs, u"1"_qs, {}}, {}));
        ADD_FAILURE() << "no failure";
    } catch (const AppUpdateException& e) {
        EXPECT_STREQ(e.what(), "Для этой платформы нет ссылки на обновление");
    }
    EXPECT_EQ(calls_.size(), 2u);
}

}  // namespace
}  // namespace orvane
