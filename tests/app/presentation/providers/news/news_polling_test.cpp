// The project-news values end to end: subscriptions in the real encrypted store, the news from the
// maker's fake API host, the settings store for the seen and dismissed ids, and the polling on a
// virtual clock. The test plays the main shell's part: it takes every notice list the news
// deliver as the baseline, as the shell does.

#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/data/datasources/subscription_local_datasource.h"
#include "app/presentation/providers/news/app_news_provider.h"
#include "app/presentation/providers/news/dismissed_news_notifier.h"
#include "app/presentation/providers/news/news_polling_provider.h"
#include "app/presentation/providers/news/project_news_provider.h"
#include "app/presentation/providers/news/project_news_result_provider.h"
#include "app/presentation/providers/news/seen_notices_notifier.h"
#include "app/presentation/providers/news/subscribed_projects_provider.h"
#include "app/presentation/providers/news/subscription_project_ids_provider.h"
#include "app/presentation/providers/news/unread_notice_count_provider.h"
#include "app/presentation/providers/news/unread_notices_provider.h"
#include "app/presentation/providers/subscriptions/subscription_list_provider.h"
#include "channel/method_channel.h"
#include "channel/vpn_channel_api.h"
#include "tests/app/presentation/providers/subscriptions/subscriptions_fixture.h"
#include "tests/fakes/fake_local_auth.h"
#include "tests/support/maker_fake.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using test::awaitTask;
using test::MakerOrigin;
using Ids = std::vector<std::int64_t>;

const QByteArray kNewsPath = "/api/public/news.php";

// The id doubles as the name and the end of the URL. A missing project id and an empty one are
// different inputs, and the tests use both.
Subscription subscription(const char* id, std::optional<QString> projectId) {
    Subscription::Fields fields;
    fields.id = QString::fromLatin1(id);
    fields.url = QStringLiteral("https://sub.example/") + fields.id;
    fields.name = fields.id;
    fields.projectId = std::move(projectId);
    return Subscription(std::move(fields));
}

// A reply with these notices ([id] or [id, parentId]) of project p1.
QByteArray newsReply(const std::vector<Ids>& notices) {
    Json list = Json::array();
    for (const Ids& n : notices) {
        // Notices belong to p1 whatever ids the request named. For example {4, 1} becomes notice 4
        // with parentId 1, while {3} gets no parentId at all.
        Json item = {{"id", n[0]}, {"projectId", "p1"}, {"title", "t"}};
        if (n.size() > 1) {
            item["parentId"] = n[1];
        }
        list.push_back(std::move(item));
    }
    // The project p1 is listed even when there are no notices.
    Json reply = {{"notices", list},
                  {"projects", Json::array({{{"projectId", "p1"}, {"name", "P"}}})}};
    return QByteArray::fromStdString(toCompactJson(reply));
}

// Keeps the order of the list, so comparisons with it also check the order.
Ids idsOf(const QList<ProjectNotice>& notices) {
    Ids ids;
    for (const ProjectNotice& n : notices) {
        ids.push_back(n.id());
    }
    return ids;
}

// The holders as the container makes them, newest destroyed first.
struct NewsHolders {
    NewsHolders(AppLocalStorage& storage, Scheduler& clock, const MakerHosts& hosts)
        : subscriptionSource(storage),
          subscriptions(subscriptionSource),
          projectIds(subscriptions),
          newsSource(clock, hosts),
          result(projectIds, newsSource),
          notices(result),
          projects(result),
          seen(storage.settingsBox()),
          dismissed(storage.settingsBox()),
          unread(notices, seen, dismissed),
          count(unread) {
        // The main shell's part.
        baseline = notices.listen(
            [this](const auto*, const AsyncState<QList<ProjectNotice>>& next) {
                // Loading and error states are skipped, so a failed first fetch cannot pass for an
                // empty baseline. Later lists are handed over too, and only the first one may mark
                // its notices as seen.
                if (next.status() == AsyncStatus::data) {
                    QList<std::int64_t> ids;
                    for (const ProjectNotice& n : *next.data()) {
                        ids.append(n.id());
                    }
                    seen.ensureBaseline(ids);
                }
            },
            ListenMode::fireImmediately);
    }

    // Members are built in this order and most take references to earlier ones, so moving one
    // above something it depends on would hand it an object not yet constructed.
    SubscriptionLocalDataSource subscriptionSource;
    SubscriptionListProvider subscriptions;
    SubscriptionProjectIdsProvider projectIds;
    ProjectNewsDataSource newsSource;
    ProjectNewsResultProvider result;
    ProjectNewsProvider notices;
    SubscribedProjectsProvider projects;
    SeenNoticesNotifier seen;
    DismissedNewsNotifier dismissed;
    UnreadNoticesProvider unread;
    UnreadNoticeCountProvider count;
    // Declared last and so destroyed first, before the notices it listens to and the seen ids its
    // callback changes.
    ListenerHandle baseline;
};

class NewsPollingTest : public test::SubscriptionsFixture {
  protected:
    void SetUp() override {
        SubscriptionsFixture::SetUp();
        ASSERT_TRUE(fake_.isListening());
    }
    void TearDown() override {
        // The polling refers to the result inside the holders and has to go before them. The short
        // wait then turns the event loop before the stores are closed.
        polling_.reset();
        holders_.reset();
        QTest::qWait(50);
        SubscriptionsFixture::TearDown();
    }

    void store(const std::vector<Subscription>& subscriptions) {
        // Writes through a data source of its own, so running holders learn of it only when their
        // list is invalidated. Subscriptions already stored stay: saving b later leaves a in
        // place.
        SubscriptionLocalDataSource source(*storage_);
        for (const Subscription& s : subscriptions) {
            awaitTask(source.save(s));
        }
    }
    void answer(QByteArray body, int status = 200) {
        // A later call replaces the scripted reply, which is how a test changes the news between
        // two refreshes.
        fake_.script(MakerOrigin::api, "POST", kNewsPath,
                     {.status = status, .body = std::move(body)});
    }
    void start() {
        // Building the holders begins the first fetch, so the reply must be scripted and the
        // subscriptions stored before this.
        holders_ = std::make_unique<NewsHolders>(*storage_, scheduler_, fake_.hosts());
        waitForNews();
    }
    void startPolling() {
        // Kept apart from start() so that a test decides when the 45 second period begins.
        polling_ = std::make_unique<NewsPollingProvider>(holders_->result, scheduler_);
    }
    // Until the project news have settled.
    void waitForNews() {
        // The fake host is reached in real time, so this waits on the event loop; virtual time
        // alone would not bring the reply.
        QTRY_VERIFY_WITH_TIMEOUT(!holders_->result.value().isLoading(), 10000);
        settle();
    }
    // Moves virtual time on and lets a refresh that fell due settle.
    void pass(std::chrono::milliseconds span) {
        run(span);
        waitForNews();
    }
    void restart() {
        // Takes everything down from user to owner before the stores close, then opens them again
        // from disk. The fake host keeps its script and its request log, and the polling is not
        // started again.
        polling_.reset();
        holders_.reset();
        settings_.reset();
        closeStores();
        storage_.reset();
        openStores();
        start();
    }

    // Counts every call to this host, so fetches of the app news are included.
    [[nodiscard]] std::size_t requests() const { return fake_.requests(MakerOrigin::api).size(); }
    [[nodiscard]] Ids unread() const { return idsOf(holders_->unread.value()); }

    test::MakerFake fake_;
    std::unique_ptr<NewsHolders> holders_;
    std::unique_ptr<NewsPollingProvider> polling_;
};

TEST_F(NewsPollingTest, ProjectIdsOfTheSubscriptionsAreAskedForOnce) {
    // Four subscriptions come down to one id: " p1" is trimmed, the second p1 is a duplicate, and
    // the empty and missing ones are left out.
    store({subscription("a", u" p1"_qs), subscription("b", u"p1"_qs), subscription("c", u""_qs),
           subscription("d", std::nullopt)});
    answer(newsReply({{1}}));
    start();
    ASSERT_EQ(requests(), 1u);
    EXPECT_EQ(fake_.requests(MakerOrigin::api)[0].body, R"({"projectIds":["p1"]})");
    EXPECT_EQ(
        holders_->projectIds.value().data() ? *holders_->projectIds.value().data() : QStringList(),
        QStringList{u"p1"_qs});
    ASSERT_TRUE(holders_->notices.value().data());
    EXPECT_EQ(idsOf(*holders_->notices.value().data()), (Ids{1}));
    ASSERT_TRUE(holders_->projects.value().data());
    EXPECT_EQ(holders_->projects.value().data()->size(), 1);
}

TEST_F(NewsPollingTest, WithoutProjectIdsNothingIsAskedAndAllListsAreEmpty) {
    store({subscription("a", std::nullopt), subscription("b", u"  "_qs)});
    answer(newsReply({{1}}));
    start();
    startPolling();
    // Spans two polling periods, so the zero below shows that refreshes also stay silent without
    // ids. The lists are empty data, not loading or failed.
    pass(100s);
    EXPECT_EQ(requests(), 0u);
    EXPECT_EQ(holders_->notices.value().status(), AsyncStatus::data);
    EXPECT_TRUE(holders_->notices.value().data()->isEmpty());
    EXPECT_TRUE(holders_->projects.value().data()->isEmpty());
    EXPECT_TRUE(unread().empty());
}

TEST_F(NewsPollingTest, TheNewsAreFetchedAgainEvery45SecondsOnceThePollingStarts) {
    store({subscription("a", u"p1"_qs)});
    answer(newsReply({{1}}));
    start();
    pass(120s);
    EXPECT_EQ(requests(), 1u) << "refreshed before the polling started";

    startPolling();
    // The first tick comes a full period after the start: nothing at 44 seconds, the second
    // request at 45.
    pass(44s);
    EXPECT_EQ(requests(), 1u);
    pass(1s);
    EXPECT_EQ(requests(), 2u);
    // Each period is passed separately so that one refresh settles before the next falls due.
    // Three periods bring the count from 2 to 5.
    for (int tick = 0; tick < 3; ++tick) {
        pass(45s);
    }
    EXPECT_EQ(requests(), 5u);
    // Every refresh asks again with the same ids.
    for (const auto& request : fake_.requests(MakerOrigin::api)) {
        EXPECT_EQ(request.body, R"({"projectIds":["p1"]})");
    }
}

TEST_F(NewsPollingTest, OnAFreshInstallTheFirstListIsSeenAndLaterNoticesAreUnread) {
    store({subscription("a", u"p1"_qs)});
    answer(newsReply({{1}, {2}}));
    start();
    startPolling();
    EXPECT_TRUE(holders_->seen.value().baselineTaken);
    EXPECT_TRUE(unread().empty());
    EXPECT_EQ(holders_->count.count(), 0);

    // Notices 1 and 2 belong to the baseline, so 3 and 4 are unread. Notice 4 counts by itself,
    // although the notice it replies to has been seen.
    answer(newsReply({{3}, {1}, {2}, {4, 1}}));
    pass(45s);
    EXPECT_EQ(unread(), (Ids{3, 4}));
    EXPECT_EQ(holders_->count.count(), 2);

    // The unread list and its count follow at once, without another fetch.
    holders_->seen.markSeen({4});
    EXPECT_EQ(unread(), (Ids{3}));
    EXPECT_EQ(holders_->count.count(), 1);
}

TEST_F(NewsPollingTest, AFailedRefreshIsAnErrorWithNothingUnreadUntilTheNextOne) {
    store({subscription("a", u"p1"_qs)});
    // An empty first list is a valid baseline, which is why 7 is unread when it arrives.
    answer(newsReply({}));
    start();
    startPolling();
    answer(newsReply({{7}}));
    pass(45s);
    EXPECT_EQ(unread(), (Ids{7}));

    answer("down", 502);
    pass(45s);
    EXPECT_TRUE(holders_->result.value().hasError());
    EXPECT_EQ(holders_->result.value().errorText(), u"HTTP 502"_qs);
    EXPECT_TRUE(holders_->notices.value().hasError());
    EXPECT_TRUE(holders_->projects.value().hasError());
    // The 7 from the last good reply is not kept while the result is an error. It returns as
    // unread with the next good reply, since the failure marked nothing as seen.
    EXPECT_TRUE(unread().empty());
    EXPECT_EQ(holders_->count.count(), 0);

    answer(newsReply({{7}}));
    pass(45s);
    EXPECT_EQ(unread(), (Ids{7}));
}

TEST_F(NewsPollingTest, RepliesUnderADismissedNoticeAreNotUnread) {
    store({subscription("a", u"p1"_qs)});
    answer(newsReply({{10}}));
    start();
    startPolling();
    holders_->dismissed.dismissNotice(10);

    // Of these, 10 was in the baseline and 11 hangs under the dismissed 10, which leaves 12 and
    // its reply 13. Restoring 10 brings back 11 only, because 10 itself has been seen.
    answer(newsReply({{10}, {11, 10}, {12}, {13, 12}}));
    pass(45s);
    EXPECT_EQ(unread(), (Ids{12, 13}));
    holders_->dismissed.restoreNotices({10});
    EXPECT_EQ(unread(), (Ids{11, 12, 13}));
}

TEST_F(NewsPollingTest, AfterARestartTheBaselineStaysAndNewNoticesStillCount) {
    store({subscription("a", u"p1"_qs)});
    answer(newsReply({{1}}));
    start();
    // Dismissed before any list contains it, so the id must be kept by itself and still apply
    // after the restart.
    holders_->dismissed.dismissNotice(3);

    // Notices that came while the program was not running.
    answer(newsReply({{1}, {2}, {3}, {4, 3}}));
    restart();
    // 1 is in the stored baseline, 3 is dismissed and 4 replies to it, so 2 remains. A second
    // baseline would have marked 2 as seen too.
    EXPECT_EQ(unread(), (Ids{2}));
    EXPECT_EQ(holders_->seen.value().ids.ids(), (Ids{1}));
}

TEST_F(NewsPollingTest, ASubscriptionOfAnotherProjectIsAskedForWhenTheListChanges) {
    store({subscription("a", u"p1"_qs)});
    answer(newsReply({{1}}));
    start();
    store({subscription("b", u"p2"_qs)});
    holders_->subscriptions.invalidate();
    // The request follows from the changed ids alone, as no polling runs here.
    QTRY_COMPARE_WITH_TIMEOUT(requests(), 2u, 10000);
    EXPECT_EQ(fake_.requests(MakerOrigin::api)[1].body, R"({"projectIds":["p1","p2"]})");

    // Reading the same subscriptions again asks for nothing.
    holders_->subscriptions.invalidate();
    // A request that must not come cannot be waited for, so real time is given in which it would
    // show up. The ids come out equal, so the news are not fetched again.
    QTest::qWait(200);
    EXPECT_EQ(requests(), 2u);
}

TEST_F(NewsPollingTest, AppNewsAreFetchedOnFirstReadAndAgainOnlyWhenInvalidated) {
    store({subscription("a", u"p1"_qs)});
    answer(newsReply({{1}}));
    fake_.script(MakerOrigin::api, "GET", "/api/public/app-news.php",
                 {.body = R"({"posts":[{"id":2},{"id":5}]})"});
    start();
    startPolling();
    // Declared before the provider that uses it, so it is destroyed after it.
    const AppNewsDataSource source(scheduler_, fake_.hosts());
    AppNewsProvider appNews(source);
    // Both kinds of news go to the same host; project news are sent with POST, so GET singles out
    // the app news.
    const auto appRequests = [this] {
        return std::count_if(fake_.requests(MakerOrigin::api).begin(),
                             fake_.requests(MakerOrigin::api).end(),
                             [](const test::RecordedRequest& r) { return r.method == "GET"; });
    };
    QTRY_VERIFY(appNews.value().status() == AsyncStatus::data);
    EXPECT_EQ(appNews.value().data()->size(), 2);
    pass(90s);
    // Made up of the first project news fetch, one app news fetch and one refresh: the 90 seconds
    // passed in a single jump bring one project news request, not two.
    EXPECT_EQ(requests(), 3u);
    EXPECT_EQ(appRequests(), 1);

    // Changing the script has no effect by itself; the new answer is seen only after the
    // invalidation below.
    fake_.script(MakerOrigin::api, "GET", "/api/public/app-news.php", {.status = 404});
    appNews.invalidate();
    QTRY_VERIFY(appNews.value().hasError());
    EXPECT_EQ(appNews.value().errorText(), u"HTTP 404"_qs);
    EXPECT_EQ(appRequests(), 2);
}

// The container's own wiring: the polling starts with its first read and feeds the badge.
TEST_F(NewsPollingTest, TheContainerMakesThePollingAndTheBadgeFromTheSameValues) {
    // Without a project id the news are empty data and no request is made, so this test needs no
    // scripted reply.
    store({subscription("a", std::nullopt)});
    MethodChannel channel(kVpnChannelName);
    test::FakeLocalAuth localAuth;
    AppContainer container(PlatformBundle{*storage_, protected_, scheduler_, channel, localAuth});
    // Taken before the badge is read, so that the later comparisons show which read adds a timer:
    // the badge adds none, the polling exactly one.
    const std::size_t timers = scheduler_.activeTimers();
    EXPECT_EQ(container.get<UnreadNoticeCountProvider>().count(), 0);
    EXPECT_FALSE(container.has<NewsPollingProvider>());
    EXPECT_EQ(scheduler_.activeTimers(), timers);

    EXPECT_TRUE(container.get<NewsPollingProvider>().isRunning());
    EXPECT_EQ(scheduler_.activeTimers(), timers + 1);
    QTRY_VERIFY(container.get<ProjectNewsProvider>().value().status() == AsyncStatus::data);
    EXPECT_TRUE(container.get<ProjectNewsProvider>().value().data()->isEmpty());
    // Nothing plays the shell's part here, so no baseline has put ids into the seen set.
    EXPECT_TRUE(container.get<SeenNoticesNotifier>().value().ids.isEmpty());
}

}  // namespace
}  // namespace orvane
