/*
 * Drives a subscription repository from end to end: a loopback HTTP server plays the provider, the
 * real data sources write to stores in a temporary directory, and a fake clock replaces real time.
 * Most tests import a list, change what the server answers, refresh again and compare the returned
 * servers with the stored ones. Two records matter throughout: the subscription, found by its URL,
 * and its servers, which carry that same URL. Failure tests take a snapshot of the raw stores
 * after a good import and expect an equal one afterwards. Tests that must act while a fetch is
 * still running start it as a coroutine and poll an outcome struct; the others block until the
 * fetch ends.
 */
#include "app/data/repositories/subscription_repository_impl.h"

#include "app/core/services/app_version_service.h"
#include "app/core/services/device_info_service.h"
#include "app/core/storage/app_local_storage.h"
#include "app/data/datasources/device_params_preset_local_datasource.h"
#include "app/data/datasources/local_server_datasource.h"
#include "app/data/datasources/remote_subscription_datasource.h"
#include "app/data/datasources/subscription_local_datasource.h"
#include "tests/fakes/fake_protected_store.h"
#include "tests/fakes/fake_scheduler.h"
#include "tests/support/app_stores.h"
#include "tests/support/await_task.h"
#include "tests/support/loopback_http_server.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <exception>

#include <sys/resource.h>

namespace orvane {
namespace {

using test::awaitTask;
using test::CannedResponse;
using test::FakeScheduler;
using test::LoopbackHttpServer;

// Part of the query of subUrl(), so FailedRefreshChangesNothing can search the error texts for it
// and prove that a URL's token does not leak into them.
constexpr char kToken[] = "tok3n-SECRET";

// Builds one share link per name, equal but for the fragment, so two links with the same name have
// equal remarks. Each line ends in a newline, which lets callers join the result with other text:
// links({"A", "B"}) gives two lines ending in #A and #B.
QByteArray links(std::initializer_list<const char*> names) {
    QByteArray body;
    for (const char* name : names) {
        body +=
            QByteArray("vless://11111111-2222-3333-4444-555555555555@h.example:443#") + name + "\n";
    }
    return body;
}

// Names run from N0 to N(count - 1), so no two remarks are equal; manyLinks(50001) ends with
// N50000.
QByteArray manyLinks(int count) {
    QByteArray body;
    for (int i = 0; i < count; ++i) {
        body += "vless://11111111-2222-3333-4444-555555555555@h.example:443#N" +
                QByteArray::number(i) + "\n";
    }
    return body;
}

SubscriptionFetchOptions withMode(HwidPrivacyMode mode) {
    SubscriptionFetchOptions options;
    options.hwidMode = mode;
    return options;
}

SubscriptionFetchOptions managedAs(const QString& name) {
    SubscriptionFetchOptions options;
    options.orvaneManaged = true;
    options.forcedName = name;
    return options;
}

// Runs a refresh to its end without blocking, so a test can move the clock meanwhile.
struct Outcome {
    // Stays empty when the refresh throws, because the assignment is then never reached.
    std::optional<std::vector<ServerProfile>> servers;
    std::exception_ptr error;
    // Set last on both paths, so a test that sees it true may read the two fields above.
    bool done = false;
};

// The URL and the options are taken by value so that they live in the coroutine's frame across the
// suspension. The repository and the outcome are not copied and must outlive the task. An
// exception is caught and kept, so the test can look at it after polling instead of awaiting the
// task.
QCoro::Task<> runRefresh(SubscriptionRepositoryImpl& repo, QString url,
                         SubscriptionFetchOptions options, Outcome* out) {
    try {
        out->servers = co_await repo.fetchFromUrl(std::move(url), std::move(options));
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

class SubscriptionRepositoryImplTest : public testing::Test {
  protected:
    // The order matters: the storage must be initialized before its settings box is handed to the
    // device info service, and the repository comes last because it is built from all the data
    // sources.
    void SetUp() override {
        // Fixed version and device values keep the tests independent of the machine they run on.
        AppVersionService::setValuesForTesting(u"2.0.1"_qs, u"5"_qs);
        storage_ = std::make_unique<AppLocalStorage>(keyring_, dir_.path() + "/Documents",
                                                     dir_.path() + "/program");
        awaitTask(storage_->initialize());
        deviceInfo_ = std::make_shared<DeviceInfoService>(
            storage_->settingsBox(), DeviceIdentityPlatform{u"Test OS 1"_qs, u"TEST-HOST"_qs});
        remote_ = std::make_unique<RemoteSubscriptionDataSource>(deviceInfo_, scheduler_, false);
        subscriptions_ = std::make_unique<SubscriptionLocalDataSource>(*storage_);
        presets_ = std::make_unique<DeviceParamsPresetLocalDataSource>(*storage_);
        servers_ = std::make_unique<LocalServerDataSource>(*storage_);
        // The remote source and the repository get the same fake scheduler, so one advance() in a
        // test moves the time for both.
        repo_ = std::make_unique<SubscriptionRepositoryImpl>(*remote_, *servers_, *subscriptions_,
                                                             *presets_, scheduler_);
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a
        // server that does not listen.
        ASSERT_TRUE(http_.isListening());
    }
    // Runs before the fixture's members are destroyed, while the storage and the temporary
    // directory still exist.
    void TearDown() override { test::closeAppStores(); }

    QString subUrl() const { return http_.url(u"/sub?token="_qs + kToken); }

    // Blocks until the fetch ends and lets its exception through, which the EXPECT_THROW checks
    // rely on. An answer that is held back until the clock moves needs runRefresh() instead, as
    // nothing could advance the clock during this call.
    std::vector<ServerProfile> refresh(const QString& url, SubscriptionFetchOptions options = {}) {
        return awaitTask(repo_->fetchFromUrl(url, std::move(options)));
    }

    // The stored servers of a subscription in their order.
    std::vector<ServerProfile> storedServers(const QString& url) {
        std::vector<ServerProfile> out;
        // The data source returns the servers of all subscriptions, so those of other URLs are
        // filtered out here.
        for (const ServerProfile& s : awaitTask(servers_->getAllServers())) {
            if (s.subscribeUrl() == url) {
                out.push_back(s);
            }
        }
        // Sorting by the stored index means that a comparison with the list a refresh returned
        // also checks the order that was saved.
        std::sort(out.begin(), out.end(),
                  [](const auto& a, const auto& b) { return a.sortIndex() < b.sortIndex(); });
        return out;
    }
    // When no record is found the check fails, but the test goes on with an empty Subscription
    // rather than reading an empty optional.
    Subscription storedSubscription(const QString& url) {
        const auto found = awaitTask(subscriptions_->findByUrl(url));
        EXPECT_TRUE(found.has_value());
        return found.value_or(Subscription({}));
    }
    // Returns the raw keys and JSON values, so a comparison notices a changed key or field that
    // the entity classes might not show. A name other than the servers store selects the
    // subscriptions store.
    std::vector<std::pair<StoreKey, Json>> storeEntries(const QString& name) {
        return (name == store_names::servers ? awaitTask(storage_->openServersBox())
                                             : awaitTask(storage_->openSubscriptionsBox()))
            ->entries();
    }

    // Members are destroyed in reverse order: the repository goes before the data sources and the
    // storage it was built from, and the directory with the store files goes last.
    QTemporaryDir dir_;
    test::FakeProtectedStore keyring_;
    FakeScheduler scheduler_;
    LoopbackHttpServer http_;
    std::unique_ptr<AppLocalStorage> storage_;
    std::shared_ptr<DeviceInfoService> deviceInfo_;
    std::unique_ptr<RemoteSubscriptionDataSource> remote_;
    std::unique_ptr<SubscriptionLocalDataSource> subscriptions_;
    std::unique_ptr<DeviceParamsPresetLocalDataSource> presets_;
    std::unique_ptr<LocalServerDataSource> servers_;
    std::unique_ptr<SubscriptionRepositoryImpl> repo_;
};

TEST_F(SubscriptionRepositoryImplTest, FirstImportStoresTheReadableLinksAndTheMergedRecord) {
    // Two lines of this body are servers. The comment, the blank lines and the unreadable line are
    // skipped without failing the import, and the routing line goes into the subscription record.
    http_.respond({.headers = {{"profile-title", "Header Title"},
                               {"subscription-userinfo", "upload=1; download=2; total=30"},
                               {"support-url", "https://support.example"},
                               {"project-id", " proj "}},
                   .body = "# comment\r\n" + links({"A"}) + "\r\n   \nnot a link\n" + links({"B"}) +
                           "orvane://routing/off\n"});
    // The title is percent-encoded in the fragment and competes with the profile-title header. The
    // record is looked up by the URL with its fragment.
    const QString url = subUrl() + u"#Fragment%20Title"_qs;
    const auto servers = refresh(url, withMode(HwidPrivacyMode::none));

    ASSERT_EQ(servers.size(), 2u);
    const auto stored = storedServers(url);
    EXPECT_EQ(stored, servers);
    EXPECT_TRUE(servers[0].remark()->endsWith(u"#A"));
    EXPECT_TRUE(servers[1].remark()->endsWith(u"#B"));
    // Indexes count the servers and not the lines: B stands on the sixth line of the body but gets
    // index 1.
    EXPECT_EQ(servers[1].sortIndex(), 1);
    // The fragment stays on the client; the request carries just the path and the query.
    EXPECT_EQ(http_.requests().at(0).target, QByteArray("/sub?token=") + kToken);

    const Subscription sub = storedSubscription(url);
    EXPECT_FALSE(sub.id().isEmpty());
    EXPECT_EQ(sub.name(), u"Fragment Title"_qs) << "the fragment wins over the headers";
    EXPECT_EQ(sub.serverCount(), 2);
    EXPECT_EQ(sub.hwidPrivacyMode(), HwidPrivacyMode::none);
    EXPECT_EQ(sub.totalBytes(), 30);
    EXPECT_EQ(sub.supportUrl(), u"https://support.example"_qs);
    // The header was sent as " proj ", so the blanks around the value must be gone.
    EXPECT_EQ(sub.projectId(), u"proj"_qs);
    EXPECT_EQ(sub.routingLink(), u"orvane://routing/off"_qs);
    // Stored times have millisecond precision, so the clock's value is cut to the same. Reading
    // the clock after the refresh works because nothing in this test advances it.
    EXPECT_EQ(sub.lastUpdated(),
              std::chrono::time_point_cast<std::chrono::milliseconds>(scheduler_.now()));
}

TEST_F(SubscriptionRepositoryImplTest, RefreshReplacesServersAndKeepsIdsOfEqualRemarks) {
    const QString url = subUrl();
    const QString other = http_.url(u"/other"_qs);
    // Answers by path, so that two subscriptions exist side by side and the refresh of one can be
    // shown to leave the other alone.
    http_.setHandler([](const test::RecordedRequest& request) {
        return CannedResponse{.body = request.target.startsWith("/other") ? links({"O"})
                                                                          : links({"A", "B", "B"})};
    });
    refresh(other);
    const auto first = refresh(url, withMode(HwidPrivacyMode::random));
    ASSERT_EQ(first.size(), 3u);
    // Puts a name that looks like a host into the record; the next refresh should treat it as a
    // placeholder and not as the user's choice.
    awaitTask(subscriptions_->save(storedSubscription(url).copyWith({.name = u"my.host.name"_qs})));
    const QString firstId = storedSubscription(url).id();

    http_.setHandler([](const test::RecordedRequest&) {
        // Against the earlier A, B, B this list has a new C at the front, another order and one B
        // more than before.
        return CannedResponse{.body = links({"C", "B", "A", "B", "B"})};
    });
    const auto second = refresh(url, withMode(HwidPrivacyMode::real));
    ASSERT_EQ(second.size(), 5u);
    // Ids are matched by remark, and each old id is used once. C is new; the first B takes the id
    // of old server 1, A that of old server 0 and the second B that of old server 2. For the third
    // B no old one is left, so it gets a new id.
    EXPECT_NE(second[0].id(), first[0].id());
    EXPECT_EQ(second[1].id(), first[1].id()) << "first unused match";
    EXPECT_EQ(second[2].id(), first[0].id());
    EXPECT_EQ(second[3].id(), first[2].id());
    EXPECT_NE(second[4].id(), first[1].id());
    EXPECT_NE(second[4].id(), first[2].id());
    EXPECT_EQ(storedServers(url), second);
    EXPECT_EQ(storedServers(other).size(), 1u) << "another subscription's servers stay";

    const Subscription sub = storedSubscription(url);
    EXPECT_EQ(sub.id(), firstId);
    // The second refresh asked for the real mode, but the record was created with random; the
    // option counts on the first import.
    EXPECT_EQ(sub.hwidPrivacyMode(), HwidPrivacyMode::random) << "the stored mode wins";
    EXPECT_EQ(sub.name(), Subscription::nameFromUrl(url)) << "a host-like name is replaced";
    EXPECT_EQ(sub.serverCount(), 5);
}

TEST_F(SubscriptionRepositoryImplTest, FailedRefreshChangesNothing) {
    const QString url = subUrl();
    http_.respond({.body = links({"A", "B"})});
    refresh(url);
    // Both snapshots are taken after a good import, so there is something to lose when a refresh
    // fails.
    const auto servers = storeEntries(store_names::servers);
    const auto subs = storeEntries(store_names::subscriptions);

    struct Case {
        const char* name;
        CannedResponse response;
        // The answer is held back, so the test has to move the clock to end the request.
        bool timesOut;
        // A part of the message the user should get, not the whole text.
        std::string error;
    };
    // Each answer must be refused as a whole. Several bodies hold a readable C, which would turn
    // up in the stores if the failure were noticed too late. 50001 links are one more than the
    // limit named in the message. A body with text but no readable server is an error, unlike the
    // empty lists of the next test, which are accepted.
    const Case cases[] = {
        {"HTTP 500", {.status = 500, .body = links({"C"})}, false, "HTTP 500"},
        {"undecodable body",
         {.headers = {{"Content-Type", "text/plain; charset=utf-8"}}, .body = "vless://\xff\xfe"},
         false,
         "not valid UTF-8"},
        {"time-out", {.body = links({"C"}), .hold = true}, true, "did not answer"},
        {"a captive portal's page",
         {.body = "<!doctype html><html><body><form action=/login>Wi-Fi</form></body></html>"},
         false,
         "answered with a web page"},
        {"nothing readable",
         {.body = "vmess://not-base64\nss://???\n"},
         false,
         "holds no server that can be read"},
        {"too many servers",
         {.body = manyLinks(50001)},
         false,
         "too many servers: more than 50,000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        http_.respond(c.response);
        Outcome run;
        auto task = runRefresh(*repo_, url, {}, &run);
        if (c.timesOut) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return http_.requests().size() > 1; }));
            QTest::qWait(50);
            // Moves the fake clock past the request's time limit, so the test need not wait that
            // long in real time.
            scheduler_.advance(std::chrono::seconds(15));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return run.done; }));
        ASSERT_TRUE(run.error);
        try {
            // The text of a stored exception can be read only by throwing it again and catching
            // it.
            std::rethrow_exception(run.error);
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()).find(kToken), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
        EXPECT_EQ(storeEntries(store_names::servers), servers);
        EXPECT_EQ(storeEntries(store_names::subscriptions), subs);
    }
}

// An empty list is a valid answer and must remove the old servers, while an unreadable one must
// keep them. The three bodies are no bytes at all, a YAML list without entries and a lone title
// comment.
TEST_F(SubscriptionRepositoryImplTest, AnEmptyAnswerOrAnEmptyListEmptiesTheSubscription) {
    const QString url = subUrl();
    for (const QByteArray& empty :
         {QByteArray(""), QByteArray("proxies: []\n"), QByteArray("#profile-title: Paused\n")}) {
        SCOPED_TRACE(empty.toStdString());
        // Fills the subscription again in each round; without this the second and third bodies
        // would have nothing to remove.
        http_.respond({.body = links({"A", "B"})});
        refresh(url);
        ASSERT_EQ(storedServers(url).size(), 2u);
        http_.respond({.body = empty});
        EXPECT_TRUE(refresh(url).empty());
        EXPECT_TRUE(storedServers(url).empty());
        // The record itself stays, with a count of zero.
        EXPECT_EQ(storedSubscription(url).serverCount(), 0);
    }
}

// The two stores are written one after the other: the record first, so that a failure (or a
// kill) between them never leaves servers that belong to no record.
TEST_F(SubscriptionRepositoryImplTest, TheRecordIsWrittenBeforeTheServers) {
    const QString url = subUrl();
    http_.respond({.body = links({"A", "B"})});
    refresh(url);
    const auto servers = storeEntries(store_names::servers);

    // A record whose id no store accepts as a key makes its own write fail.
    Json planted = storedSubscription(url).toMap();
    // Longer than a store key may be, so writing the record under its own id throws.
    planted["id"] = std::string(300, 'x');
    const auto box = awaitTask(storage_->openSubscriptionsBox());
    // The good record is removed first, so the lookup by URL can find nothing but the planted one.
    // That one can be stored because it sits under a short key that differs from the id inside it.
    box->clear();
    box->put(u"short"_qs, planted);

    http_.respond({.body = links({"C"})});
    EXPECT_THROW(refresh(url), RangeError);
    // Had the servers been written first, C would be here in place of A and B.
    EXPECT_EQ(storeEntries(store_names::servers), servers);
}

// A full disk while the servers are written: the refresh fails and the record it had already
// written goes back to what it was, or away on a first import.
TEST_F(SubscriptionRepositoryImplTest, AFailedServerWriteTakesTheRecordBack) {
    const QString url = subUrl();
    // Never imported before, so there is no older record to go back to.
    const QString fresh = http_.url(u"/fresh"_qs);
    http_.respond({.body = links({"A", "B"})});
    refresh(url);
    const auto servers = storeEntries(store_names::servers);
    const auto subs = storeEntries(store_names::subscriptions);

    // Room for a few records, not for hundreds of servers.
    const qint64 largest =
        std::max(QFileInfo(awaitTask(storage_->openServersBox())->path()).size(),
                 QFileInfo(awaitTask(storage_->openSubscriptionsBox())->path()).size());
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    struct rlimit limited = before;
    // The limit applies to the size of each file the process writes. 8000 bytes above the larger
    // store leave room for the record, while the text of 400 links alone takes about 25,000 bytes.
    // Only the soft limit is lowered, so it can be raised again afterwards.
    limited.rlim_cur = static_cast<rlim_t>(largest + 8000);
    // A write beyond the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write fails with an error code instead, and that is the failure under test.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);

    http_.respond({.body = manyLinks(400)});
    // The first call must restore an existing record, the second must remove the one it has just
    // created.
    EXPECT_THROW(refresh(url), StoreIoError);
    EXPECT_THROW(refresh(fresh), StoreIoError);

    // Restored before the checks, because the limit holds for all files of the process. The limit
    // goes back before the signal handler, so no write can hit it with the default action in
    // force.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(storeEntries(store_names::servers), servers);
    EXPECT_EQ(storeEntries(store_names::subscriptions), subs);
}

TEST_F(SubscriptionRepositoryImplTest, RefreshesOfOneUrlRunOneAfterTheOther) {
    const QString url = subUrl();
    // The first answer never finishes: the second refresh must not even ask while it runs.
    http_.respond({.body = links({"A"}), .hold = true});
    Outcome first;
    Outcome second;
    auto t1 = runRefresh(*repo_, url, {}, &first);
    auto t2 = runRefresh(*repo_, url, {}, &second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !http_.requests().empty(); }));
    // Gives a second request real time to arrive, so that its absence means something.
    QTest::qWait(200);
    EXPECT_EQ(http_.requests().size(), 1u);

    // Set before the clock moves: the second refresh asks as soon as the first one ends and must
    // find an answer that is not held. The first request keeps the held answer and times out.
    http_.respond({.body = links({"A", "B"})});
    scheduler_.advance(std::chrono::seconds(15));
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.done && second.done; }));
    EXPECT_TRUE(first.error);
    // The failure of the first refresh ends its turn but is not handed on to the one waiting
    // behind it.
    ASSERT_FALSE(second.error);
    EXPECT_EQ(http_.requests().size(), 2u);

    // Two that both succeed: the later one sees the earlier one's servers and keeps their ids.
    Outcome third;
    Outcome fourth;
    auto t3 = runRefresh(*repo_, url, {}, &third);
    auto t4 = runRefresh(*repo_, url, {}, &fourth);
    ASSERT_TRUE(QTest::qWaitFor([&] { return third.done && fourth.done; }));
    ASSERT_TRUE(third.servers && fourth.servers);
    EXPECT_EQ(*third.servers, *fourth.servers);
    EXPECT_EQ(*third.servers, *second.servers);
    EXPECT_EQ(storedServers(url), *fourth.servers);
    // All the refreshes share one record, as they use the same URL.
    EXPECT_EQ(awaitTask(subscriptions_->getAll()).size(), 1u);
}

TEST_F(SubscriptionRepositoryImplTest, EachBodyFormatGoesToItsReader) {
    struct Case {
        const char* name;
        QByteArray body;
        QString address;  // of the one server; empty: none
    };
    // Each body names a different host, so the address shows that the body was understood and
    // which server was read from it.
    const Case cases[] = {
        {"share links", links({"A"}), u"h.example"_qs},
        {"xray json",
         R"({"outbounds":[{"tag":"proxy","protocol":"vless","settings":{"vnext":[)"
         R"({"address":"v.example","port":443,"users":[{"id":"u"}]}]}}]})",
         u"v.example"_qs},
        {"sing-box json",
         R"({"outbounds":[{"type":"trojan","tag":"T","server":"t.example","server_port":443,)"
         R"("password":"p"}]})",
         u"t.example"_qs},
        {"clash yaml",
         "proxies:\n  - {name: a, type: ss, server: c.example, port: 1, cipher: aes-128-gcm, "
         "password: p}\n",
         u"c.example"_qs},
        {"empty", "", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A separate path for each case, such as /xray-json, makes each one a first import with no
        // servers left over from the case before.
        const QString url = http_.url(u"/"_qs + QString::fromLatin1(c.name).replace(' ', '-'));
        http_.respond({.body = c.body});
        const auto servers = refresh(url);
        EXPECT_EQ(storedServers(url), servers);
        EXPECT_EQ(storedSubscription(url).serverCount(), std::ssize(servers));
        if (c.address.isEmpty()) {
            EXPECT_TRUE(servers.empty());
        } else {
            ASSERT_EQ(servers.size(), 1u);
            EXPECT_EQ(servers[0].address(), c.address);
        }
    }
}

TEST_F(SubscriptionRepositoryImplTest, NamesAndBrandingFollowTheirSources) {
    const QString url = subUrl();
    http_.respond({.body = links({"A"})});
    refresh(url);
    // Stands for a name typed by the user.
    awaitTask(subscriptions_->save(storedSubscription(url).copyWith({.name = u"My subs"_qs})));

    // A name with a space stays when nobody sends a title; figures not sent keep theirs.
    http_.respond(
        {.headers = {{"subscription-userinfo", "upload=5; total=9"}}, .body = links({"A"})});
    refresh(url);
    // This header carries just the download figure. Upload 5 and total 9 come from the answer
    // before it, so the record must end with 5, 7 and 9.
    http_.respond({.headers = {{"subscription-userinfo", "download=7"}}, .body = links({"A"})});
    refresh(url);
    Subscription sub = storedSubscription(url);
    EXPECT_EQ(sub.name(), u"My subs"_qs);
    EXPECT_EQ(sub.uploadBytes(), 5);
    EXPECT_EQ(sub.downloadBytes(), 7);
    EXPECT_EQ(sub.totalBytes(), 9);

    // A header title replaces a name the user gave.
    http_.respond({.headers = {{"profile-title", "From Header"}}, .body = links({"A"})});
    refresh(url);
    EXPECT_EQ(storedSubscription(url).name(), u"From Header"_qs);

    // Managed: the forced name, no branding, the project id all the same; it stays managed.
    const QString managedUrl = http_.url(u"/managed"_qs);
    http_.respond({.headers = {{"profile-title", "Other"},
                               {"support-url", "https://s.example"},
                               {"project-id", "p1"}},
                   .body = links({"A"})});
    refresh(managedUrl, managedAs(u"orvane"_qs));
    // Refreshed again without options while the server still sends the title "Other": the managed
    // state and the name must now come from the stored record.
    refresh(managedUrl);
    sub = storedSubscription(managedUrl);
    EXPECT_EQ(sub.name(), u"orvane"_qs);
    EXPECT_TRUE(sub.orvaneManaged());
    EXPECT_EQ(sub.supportUrl(), std::nullopt);
    EXPECT_EQ(sub.projectId(), u"p1"_qs);
}

}  // namespace
}  // namespace orvane
