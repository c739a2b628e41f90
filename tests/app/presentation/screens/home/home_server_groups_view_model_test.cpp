// The Home tab's server groups without a window: what each group shows, and what a tap on a row,
// a refresh and a delete do to the selection, the connection, the stores and the snack bars.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTest>

#include <memory>
#include <optional>
#include <vector>

#include "app/core/async/first_event.h"
#include "app/core/async/scheduler.h"
#include "app/core/async/spawn.h"
#include "app/core/utils/errors.h"
#include "app/l10n/app_locale.h"
#include "app/presentation/screens/home/home_server_groups_view_model.h"
#include "channel/method_channel.h"
#include "tests/fakes/scripted_connection.h"
#include "tests/fakes/scripted_group_latency.h"
#include "tests/support/await_task.h"

namespace orvane::test {
namespace {

const QString kA = QStringLiteral("https://a.example/sub");
const QString kB = QStringLiteral("https://b.example/sub");

// The name carries a flag in front of the id, so a test can tell whether a text shows the full
// name or the name without its flag. The address comes from a range reserved for documentation.
ServerProfile server(const QString& id, std::optional<QString> url = std::nullopt,
                     std::int64_t sortIndex = 0) {
    return ServerProfile(ServerProfile::Fields{.id = id,
                                               .name = QStringLiteral("🇩🇪 ") + id,
                                               .protocol = QStringLiteral("vless"),
                                               .address = QStringLiteral("192.0.2.1"),
                                               .port = 443,
                                               .subscribeUrl = std::move(url),
                                               .sortIndex = sortIndex});
}

// Settings that a test can change while the view model observes them. Each setter copies the
// current fields, changes its own and publishes a whole new value, so the other settings survive.
class SettingsHolder final : public StateHolder<AppSettings> {
  public:
    SettingsHolder() : StateHolder(AppSettings()) {}
    void setSortMode(ServerSortMode mode) {
        AppSettings::Fields fields = value().fields();
        fields.serverSortMode = mode;
        setValue(AppSettings(fields));
    }
    // All three ping fields are written on each call. Leaving out the bridge arguments therefore
    // turns the bridge off and forgets its id, and nothing carries over from an earlier call.
    void setPing(PingType type, bool bridge = false, std::optional<QString> bridgeId = {}) {
        AppSettings::Fields fields = value().fields();
        fields.pingType = type;
        fields.bridgeEnabled = bridge;
        fields.bridgeServerId = std::move(bridgeId);
        setValue(AppSettings(fields));
    }
};

// Fetches wait for the test to open the gate; a set error fails them.
class GatedSubscriptionRepository final : public SubscriptionRepository {
  public:
    // Filled before the wait at the gate, so a test can count the fetches that have started while
    // they are still held.
    QStringList fetched;
    std::optional<QString> error;
    std::shared_ptr<FirstEvent<bool>> gate = std::make_shared<FirstEvent<bool>>();
    // Runs after the gate opens and only when no error is set. A test uses it to change the stores
    // at the moment a successful fetch would.
    std::function<void()> onFetched;

    QCoro::Task<std::vector<ServerProfile>> fetchFromUrl(QString url,
                                                         SubscriptionFetchOptions) override {
        fetched.append(url);
        // The local copy keeps the awaited event alive while the coroutine is suspended, even if
        // the member is given a new gate meanwhile.
        const auto waitFor = gate;
        co_await *waitFor;
        // Read after the wait, so the error that counts is the one set when the gate opens, not
        // when the fetch began.
        if (error) {
            throw StateError(error->toStdString());
        }
        if (onFetched) {
            onFetched();
        }
        co_return std::vector<ServerProfile>{};
    }
};

// The pointer is taken by value so that the coroutine frame owns it. A coroutine lambda would
// reach its captures through the lambda object, which may be gone by the time it resumes.
QCoro::Task<SubscriptionList> listOf(std::shared_ptr<SubscriptionList> list) {
    co_return *list;
}

// Runs the view model over the list, selection and ping result providers, with scripted
// repositories beneath them. Dialogs, snack bars and connection switches are only recorded.
// Declaration order matters: servers_ is built on serverRepo_ and selection_ on servers_, and vm_
// comes last because it refers to the rest.
class HomeServerGroupsViewModelTest : public testing::Test {
  protected:
    // The locale is shared by the whole process. It is fixed to English because the expected texts
    // are English, and put back afterwards so that other tests do not inherit it.
    void SetUp() override { CurrentAppLocale::setLocale(AppLocale(u"en")); }
    void TearDown() override {
        // The view model goes first, so the locale change below no longer reaches it.
        vm_.reset();
        CurrentAppLocale::setLocale(AppLocale());
    }

    // The view model over the servers given, once the lists have loaded.
    HomeServerGroupsViewModel& start(std::vector<ServerProfile> list) {
        serverRepo_.servers = std::move(list);
        // A second start in one test gives a fresh model with its groups collapsed. Ping results,
        // selection, settings and recorded snack bars belong to the fixture and carry over, so
        // tests that loop reset what they depend on. The probes are bound here, which means
        // probes_ must be set before start.
        vm_ = std::make_unique<HomeServerGroupsViewModel>(HomeServerGroupsDependencies{
            .servers = servers_,
            .subscriptions = subscriptions_,
            .pingResults = ping_,
            .selection = selection_,
            .settings = settings_,
            .serverRepository = serverRepo_,
            .subscriptionRepository = [this] { return subscriptionRepo_; },
            .isConnected = [this] { return connected_; },
            .switchConnection = [this](const ServerProfile& s) { switched_.append(s.id()); },
            .confirmDelete =
                [this](ConfirmDialogContent content) {
                    asked_.push_back(content);
                    // answer_ is read when the question is asked, so a test can change the reply
                    // between two deletions.
                    return answer(answer_);
                },
            .showSnackBar = [this](const QString& text) { snackBars_.append(text); },
            .latency = *probes_,
            .now = [] { return TimePoint(std::chrono::seconds(1'800'000'000)); },
        });
        reload();
        return *vm_;
    }
    // Reads the lists again and waits for the outcome (a failure included).
    void reload() {
        // Without this the next get could return the list already loaded instead of reading the
        // repository again.
        servers_.invalidate();
        // A failed load throws out of awaitTask. It is swallowed because a list that failed to
        // load is itself a state under test.
        try {
            awaitTask(servers_.get());
        } catch (const std::exception&) {
        }
        // The subscriptions are not invalidated here, so a changed subscription list shows only
        // once something else asks for a reread.
        awaitTask(subscriptions_.get());
    }
    static QCoro::Task<std::optional<bool>> answer(std::optional<bool> value) { co_return value; }
    // One finished step may post the next, so several rounds are run. The number is fixed, which
    // lets a test also show that nothing more happens; work that needs real time is awaited with
    // qWaitFor instead.
    static void settle() {
        for (int i = 0; i < 6; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    // For groups that must exist, since the result is dereferenced. A test that expects a group to
    // be gone asks vm_->group() itself and compares with nullptr.
    HomeServerGroupItem& group(const std::optional<QString>& key) {
        HomeServerGroupItem* found = vm_->group(key);
        EXPECT_NE(found, nullptr);
        return *found;
    }
    // Lists the ids in row order. The fastest server is shown apart from the rows, so it is
    // missing here once the group has a latency.
    static QStringList rowIds(HomeServerGroupItem& item) {
        QStringList out;
        auto& rows = item.rowsModel();
        for (int i = 0; i < rows.count(); ++i) {
            out.append(rows.data(rows.index(i), HomeServerRowsModel::ServerIdRole).toString());
        }
        return out;
    }
    static QVariant rowValue(HomeServerGroupItem& item, const QString& id, int role) {
        auto& rows = item.rowsModel();
        for (int i = 0; i < rows.count(); ++i) {
            if (rows.data(rows.index(i), HomeServerRowsModel::ServerIdRole) == id) {
                return rows.data(rows.index(i), role);
            }
        }
        // A marker no role returns, so a missing row fails the comparison instead of passing for
        // an empty value.
        return QStringLiteral("<no row>");
    }

    ScriptedServerRepository serverRepo_;
    AllServersProvider servers_{serverRepo_};
    SelectedServerController selection_{servers_};
    PingResultsProvider ping_;
    SettingsHolder settings_;
    // Only the first URL has a subscription, so a group under the second is named after its host.
    // The list sits behind a pointer so that a test can replace its contents and have the next
    // load see them.
    std::shared_ptr<SubscriptionList> subscriptionList_ =
        std::make_shared<SubscriptionList>(SubscriptionList{Subscription(Subscription::Fields{
            .id = QStringLiteral("a"), .url = kA, .name = QStringLiteral("Alpha")})});
    AsyncValue<SubscriptionList> subscriptions_{
        [list = subscriptionList_] { return listOf(list); }};
    std::shared_ptr<GatedSubscriptionRepository> subscriptionRepo_ =
        std::make_shared<GatedSubscriptionRepository>();
    bool connected_ = false;
    QStringList switched_;
    std::optional<bool> answer_ = true;
    std::vector<ConfirmDialogContent> asked_;
    QStringList snackBars_;
    ScriptedGroupLatency latency_;
    // Points at the scripted probes unless a test puts others in place before start.
    GroupLatencyProbes* probes_ = &latency_;
    std::unique_ptr<HomeServerGroupsViewModel> vm_;
};

TEST_F(HomeServerGroupsViewModelTest, NothingWhileLoadingThenTheHintOrTheGroups) {
    serverRepo_.listError = QStringLiteral("disk gone");
    start({});
    // A failed load must not look like an empty list: the hint invites adding servers, and there
    // may be some that could not be read.
    EXPECT_FALSE(vm_->showEmptyHint());  // failed: nothing
    EXPECT_TRUE(vm_->groups().isEmpty());

    serverRepo_.listError.reset();
    reload();
    EXPECT_TRUE(vm_->showEmptyHint());
    EXPECT_EQ(vm_->profilesLocation(), QStringLiteral("/profiles"));

    // The sort indexes 0, 5 and 9 fix the list order, and the groups follow their first server.
    // The names show the three sources: host, translated word and subscription.
    serverRepo_.servers = {server("b1", kB, 0), server("m1", std::nullopt, 5), server("a1", kA, 9)};
    reload();
    EXPECT_FALSE(vm_->showEmptyHint());
    QStringList names;
    for (QObject* item : vm_->groups()) {
        names.append(item->property("name").toString());
    }
    EXPECT_EQ(names, QStringList({"b.example", "Manual", "Alpha"}));
    EXPECT_EQ(group(std::nullopt).serverCount(), 1);
}

TEST_F(HomeServerGroupsViewModelTest, AnExpandedGroupShowsTheFastestApartAndTheOthersInOrder) {
    start({server("a1", kA, 0), server("a2", kA, 1), server("a3", kA, 2), server("a4", kA, 3)});
    // One server of each kind: a1 failed, a2 and a3 have latencies, a4 is unmeasured. That gives
    // two responses out of four.
    ping_.set({{"a1", -1}, {"a2", 180}, {"a3", 40}});
    // New ping results wait for the next frame, so the draw is forced before the texts are read.
    vm_->redrawNow();
    HomeServerGroupItem& alpha = group(kA);
    EXPECT_EQ(alpha.rowsModel().count(), 0);  // collapsed groups build no rows
    EXPECT_TRUE(alpha.statusVisible());
    EXPECT_EQ(alpha.statusText(), QStringLiteral("2 of 4 responded"));

    vm_->toggle(kA);
    EXPECT_TRUE(alpha.expanded());
    EXPECT_EQ(alpha.expandTooltip(), QStringLiteral("Hide servers"));
    EXPECT_TRUE(alpha.hasFastest());
    EXPECT_EQ(alpha.fastestId(), QStringLiteral("a3"));
    EXPECT_EQ(alpha.fastestName(), QStringLiteral("a3"));  // the flag is left to the picture
    EXPECT_EQ(alpha.fastestCountry(), QStringLiteral("de"));
    EXPECT_EQ(alpha.fastestLatencyText(), QStringLiteral("40ms"));
    // The fastest, a3, is taken out of the rows so that it does not appear twice. The others keep
    // their list order while the sort mode is unchanged.
    EXPECT_EQ(rowIds(alpha), QStringList({"a1", "a2", "a4"}));
    EXPECT_EQ(rowValue(alpha, "a1", HomeServerRowsModel::LatencyTextRole), QStringLiteral("T/O"));
    EXPECT_EQ(rowValue(alpha, "a2", HomeServerRowsModel::LatencyToneRole),
              static_cast<int>(LatencyTone::warning));
    EXPECT_EQ(rowValue(alpha, "a4", HomeServerRowsModel::LatencyTextRole), QStringLiteral("–"));
    EXPECT_EQ(rowValue(alpha, "a2", HomeServerRowsModel::SubtitleRole), QStringLiteral("VLESS"));

    // The sort mode of the settings reorders at once.
    settings_.setSortMode(ServerSortMode::ping);
    // By ping, a2 with 180 ms comes first, then the failed a1, then the unmeasured a4. The fastest
    // stays apart in this mode too.
    EXPECT_EQ(rowIds(alpha), QStringList({"a2", "a1", "a4"}));

    vm_->toggle(kA);
    EXPECT_FALSE(alpha.expanded());
    EXPECT_EQ(alpha.expandTooltip(), QStringLiteral("Show servers"));
}

TEST_F(HomeServerGroupsViewModelTest, OnlyUnselectedManualRowsOfferDeletion) {
    start({server("a1", kA), server("m1"), server("m2", QString())});
    vm_->toggle(kA);
    // An empty key stands for the manual group in calls to the view model, while group() takes
    // nullopt for it.
    vm_->toggle(QString());
    vm_->select(QStringLiteral("m1"));
    HomeServerGroupItem& manual = group(std::nullopt);
    EXPECT_EQ(rowValue(manual, "m1", HomeServerRowsModel::SelectedRole), true);
    // The selected server offers no deletion even though it was added by hand. A server from a
    // subscription offers none whether selected or not.
    EXPECT_EQ(rowValue(manual, "m1", HomeServerRowsModel::DeletableRole), false);
    EXPECT_EQ(rowValue(manual, "m2", HomeServerRowsModel::DeletableRole), true);
    EXPECT_EQ(rowValue(group(kA), "a1", HomeServerRowsModel::DeletableRole), false);
    EXPECT_EQ(vm_->deleteTooltip(), QStringLiteral("Delete server"));
    // Texts already on show must follow a change of language without a reload or a forced draw.
    CurrentAppLocale::setLocale(AppLocale(u"ru"));
    EXPECT_EQ(vm_->deleteTooltip(), QStringLiteral("Удалить сервер"));
    EXPECT_EQ(manual.name(), QStringLiteral("Вручную"));
}

TEST_F(HomeServerGroupsViewModelTest, MoreThan96ServersGoIntoTheirOwnList) {
    struct Case {
        int servers;
        bool measured;
        bool overLimit;
        const char* hint;
    };
    // The limit looks at the size of the whole group, but the hint counts the rows left below.
    // With 97 servers and one measured, the fastest moves out: the group is still over the limit
    // and the hint says 96.
    const Case cases[] = {
        {96, true, false, ""},
        {97, true, true, "96 servers — scroll the list below"},
        {97, false, true, "97 servers — scroll the list below"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.servers);
        std::vector<ServerProfile> list;
        for (int i = 0; i < c.servers; ++i) {
            list.push_back(server(QStringLiteral("s%1").arg(i), kA, i));
        }
        start(list);
        // Results outlive the model, so the unmeasured case has to clear those of the round
        // before.
        ping_.set(c.measured ? PingResults{{"s50", 20}} : PingResults{});
        vm_->redrawNow();
        vm_->toggle(kA);
        HomeServerGroupItem& alpha = group(kA);
        EXPECT_EQ(alpha.overLimit(), c.overLimit);
        EXPECT_EQ(alpha.scrollHint(), QString::fromUtf8(c.hint));
        // The rows come to 95, 96 and 97: one fewer than the group whenever a fastest server is
        // shown apart.
        EXPECT_EQ(alpha.rowsModel().count(), c.servers - (c.measured ? 1 : 0));
    }
}

TEST_F(HomeServerGroupsViewModelTest, ATapSelectsAndWhileConnectedSwitchesEvenToTheSameServer) {
    start({server("a1", kA), server("a2", kA)});
    vm_->select(QStringLiteral("a1"));
    EXPECT_EQ(selection_.serverId(), QStringLiteral("a1"));
    EXPECT_TRUE(switched_.isEmpty());

    connected_ = true;
    vm_->select(QStringLiteral("a2"));
    // Tapping the selected server again still asks for a switch while connected, so the selection
    // being unchanged must not end the tap early.
    vm_->select(QStringLiteral("a2"));
    EXPECT_EQ(selection_.serverId(), QStringLiteral("a2"));
    EXPECT_EQ(switched_, QStringList({"a2", "a2"}));

    vm_->select(QStringLiteral("gone"));  // a row of a list read before a delete
    // An id that is no longer in the list leaves the selection as it was.
    EXPECT_EQ(selection_.serverId(), QStringLiteral("a2"));
}

TEST_F(HomeServerGroupsViewModelTest, ARefreshRunsOncePerGroupAndRereadsTheLists) {
    start({server("a1", kA), server("m1")});
    vm_->refresh(kA);
    // The first fetch is still held at the gate, so this second request must be dropped and not
    // queued.
    vm_->refresh(kA);
    vm_->refresh(QString());  // the manual group has no subscription
    settle();
    EXPECT_EQ(subscriptionRepo_->fetched, QStringList({kA}));
    EXPECT_TRUE(group(kA).refreshing());

    // Changes both stores as the fetch completes, so the new count and the new name can show only
    // if both lists are read again.
    subscriptionRepo_->onFetched = [this] {
        serverRepo_.servers.push_back(server("a2", kA, 1));
        *subscriptionList_ = SubscriptionList{Subscription(
            Subscription::Fields{.id = QStringLiteral("a"), .url = kA, .name = "Renamed"})};
    };
    subscriptionRepo_->gate->set(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !group(kA).refreshing(); }, 2000));
    // The lists load asynchronously, so the count and the name are awaited on their own and not
    // assumed to be there once the refresh flag drops.
    ASSERT_TRUE(QTest::qWaitFor([&] { return group(kA).serverCount() == 2; }, 2000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return group(kA).name() == u"Renamed"; }, 2000));
    EXPECT_TRUE(snackBars_.isEmpty());
}

TEST_F(HomeServerGroupsViewModelTest, AFailedRefreshSaysWhyAndKeepsTheServers) {
    start({server("a1", kA)});
    subscriptionRepo_->error = QStringLiteral("HTTP 502");
    vm_->refresh(kA);
    serverRepo_.servers.clear();  // would show if the list were read again
    subscriptionRepo_->gate->set(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !group(kA).refreshing(); }, 2000));
    settle();
    EXPECT_EQ(snackBars_, QStringList({"Refresh failed: HTTP 502"}));
    // The repository is empty by now, so a count of 1 shows that a failed refresh left the loaded
    // list alone.
    EXPECT_EQ(group(kA).serverCount(), 1);
}

TEST_F(HomeServerGroupsViewModelTest, ARefreshThatEndsAfterThePageStillRereadsTheLists) {
    start({server("a1", kA)});
    vm_->refresh(kA);
    // Lets the fetch reach its gate, so that the page closes in the middle of a refresh.
    settle();
    vm_.reset();
    // With the view model gone, the provider's generation is what shows that the list was asked to
    // reload. The stores may have changed, and a page opened later must not see the old list.
    const auto generation = servers_.generation();
    subscriptionRepo_->gate->set(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return servers_.generation() > generation; }, 2000));
    EXPECT_TRUE(snackBars_.isEmpty());
}

TEST_F(HomeServerGroupsViewModelTest, DeletingAManualServerAsksFirst) {
    start({server("m1"), server("m2"), server("a1", kA)});
    vm_->select(QStringLiteral("m1"));

    // Cancelled, or closed by a tap outside: nothing changes.
    for (const std::optional<bool> answer : {std::optional<bool>(false), std::optional<bool>()}) {
        answer_ = answer;
        vm_->deleteServer(QStringLiteral("m2"));
        settle();
    }
    ASSERT_EQ(asked_.size(), 2U);
    EXPECT_EQ(asked_[0].title, QStringLiteral("Delete server"));
    // The question uses the full name with its flag, unlike the group's fastest server, whose name
    // is shown without it.
    EXPECT_EQ(asked_[0].message.toStdString(),
              "Delete manually added server \"🇩🇪 m2\" (key or JSON)?");
    EXPECT_EQ(asked_[0].confirmLabel, QStringLiteral("Delete"));
    EXPECT_EQ(asked_[0].cancelLabel, QStringLiteral("Cancel"));
    EXPECT_EQ(serverRepo_.servers.size(), 3U);

    // A subscription's server is not deleted from here.
    vm_->deleteServer(QStringLiteral("a1"));
    settle();
    // The count stays at 2: the deletion is turned down before any question is asked.
    EXPECT_EQ(asked_.size(), 2U);

    answer_ = true;
    vm_->deleteServer(QStringLiteral("m2"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return group(std::nullopt).serverCount() == 1; }, 2000));
    EXPECT_EQ(selection_.serverId(), QStringLiteral("m1"));  // another server stays selected
    EXPECT_EQ(snackBars_, QStringList({QStringLiteral("Deleted 🇩🇪 m2")}));

    // Deleting the selected one clears the selection.
    vm_->deleteServer(QStringLiteral("m1"));
    // The last manual server is gone, and its group goes with it instead of staying behind empty.
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm_->group(std::nullopt) == nullptr; }, 2000));
    EXPECT_FALSE(selection_.hasSelection());
    EXPECT_EQ(serverRepo_.servers.size(), 1U);
}

// ---- group latency test ------------------------------------------------------------------

// A server whose address is its id, so scripted tcp and http answers can be told apart.
ServerProfile hosted(const QString& id, std::optional<QString> url, std::int64_t sortIndex = 0) {
    // Goes through a copy of the fields to change the address, leaving the rest as server() sets
    // it.
    ServerProfile::Fields fields = server(id, std::move(url), sortIndex).fields();
    fields.address = id;
    return ServerProfile(fields);
}

// Ids count up from 0 and the sort index follows them, so a test can say which servers fall into
// which batch. An empty URL makes a manual group.
std::vector<ServerProfile> hostedGroup(const QString& prefix, int count, const QString& url) {
    std::vector<ServerProfile> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(hosted(QStringLiteral("%1%2").arg(prefix).arg(i), url, i));
    }
    return out;
}

// Adds the checks that latency tests need. Errors that no one handles are collected in escaped_,
// so a test can tell a failure that was reported from one that was dealt with quietly. Probes can
// be held, which lets a test look at the state between two batches.
class GroupLatencyTest : public HomeServerGroupsViewModelTest {
  protected:
    void SetUp() override {
        HomeServerGroupsViewModelTest::SetUp();
        setEscapedErrorHandler([this](const std::string&, const std::string& error) {
            escaped_.append(QString::fromStdString(error));
        });
    }
    void TearDown() override {
        // The handler captures this fixture, so it must be removed before the fixture is
        // destroyed.
        setEscapedErrorHandler({});
        HomeServerGroupsViewModelTest::TearDown();
    }
    // Lets held probes finish and the test go on to its next wait.
    void releaseAndSettle() {
        // Afterwards the results of the released probes are stored, and the next batch, if there
        // is one, has started and is held in turn.
        latency_.release();
        settle();
    }
    // Counts entries, not responses: a server stored as -1 counts as measured.
    int measuredIn(const std::vector<ServerProfile>& group) const {
        int n = 0;
        for (const ServerProfile& s : group) {
            n += ping_.value().contains(s.id()) ? 1 : 0;
        }
        return n;
    }
    QStringList escaped_;
};

TEST_F(GroupLatencyTest, TcpRunsBatchesOf28AtOnceAndStoresEachBatchWhole) {
    std::vector<ServerProfile> list = hostedGroup("a", 60, kA);
    list.push_back(hosted("b0", kB));
    start(list);
    ping_.set({{"a3", 99}, {"b0", 12}});  // an old result of this group, and another group's
    // Even ids answer with 10 plus their number, so a58 gives 68. Odd ones have no answer and end
    // as -1, which makes 30 responses out of 60.
    for (int i = 0; i < 60; i += 2) {
        latency_.answers[QStringLiteral("a%1").arg(i)] = 10 + i;
    }
    latency_.hold = true;

    vm_->pingGroup(kA);
    vm_->pingGroup(kA);  // already testing: nothing more
    HomeServerGroupItem& alpha = group(kA);
    EXPECT_TRUE(alpha.testing());
    EXPECT_TRUE(alpha.expanded());  // a test opens its group
    // Starting a test removes the group's old results, here a3, and leaves those of other groups
    // in place.
    EXPECT_EQ(ping_.value(), PingResults({{"b0", 12}}));
    EXPECT_EQ(latency_.waiting(), 28U);
    vm_->redrawNow();
    EXPECT_EQ(alpha.statusText(), QStringLiteral("0/60 · 0 ok"));
    EXPECT_TRUE(alpha.statusRunning());
    EXPECT_EQ(alpha.statusProgress(), 0.0);

    const std::vector<ServerProfile> members(list.begin(), list.begin() + 60);
    // 60 servers split into batches of 28, 28 and 4, so the stored count rises in those steps.
    const std::vector<int> expected = {28, 56, 60};
    for (const int stored : expected) {
        releaseAndSettle();
        SCOPED_TRACE(stored);
        EXPECT_EQ(measuredIn(members), stored);
    }
    EXPECT_EQ(latency_.sizesOf("tcp").size(), 60U);
    // The peak shows that a new batch waits for the one before it; overlapping batches would push
    // it above 28.
    EXPECT_EQ(latency_.peak, 28);
    EXPECT_EQ(ping_.value().at("a1"), -1);  // no answer
    EXPECT_EQ(ping_.value().at("a58"), 68);
    EXPECT_EQ(ping_.value().at("b0"), 12);
    EXPECT_FALSE(alpha.testing());
    EXPECT_FALSE(alpha.statusRunning());
    EXPECT_EQ(alpha.statusText(), QStringLiteral("30 of 60 responded"));
    EXPECT_TRUE(alpha.statusGood());
}

TEST_F(GroupLatencyTest, StopLetsTheBatchUnderWayFinishAndStartsNoOther) {
    const std::vector<ServerProfile> list = hostedGroup("a", 60, kA);
    start(list);
    settings_.setPing(PingType::http);
    latency_.hold = true;
    vm_->stopPingGroup(kA);  // not testing: nothing
    vm_->pingGroup(kA);
    // Finishes the first batch, so the stop below arrives while the second is under way.
    releaseAndSettle();
    ASSERT_EQ(latency_.waiting(), 28U);  // the second batch runs

    vm_->stopPingGroup(kA);
    // A stop does not cut off probes already sent, so the group counts as testing until they are
    // done.
    EXPECT_TRUE(group(kA).testing());
    releaseAndSettle();
    EXPECT_EQ(latency_.waiting(), 0U);
    // Two batches of 28 were sent. The last four servers were never asked, and their absence from
    // the results keeps them apart from failures.
    EXPECT_EQ(latency_.sizesOf("http").size(), 56U);
    EXPECT_EQ(measuredIn(list), 56);
    EXPECT_FALSE(group(kA).testing());
    EXPECT_EQ(group(kA).statusText(), QStringLiteral("0 of 60 responded"));

    // A new test starts afresh: the stop asked for the last one does not carry over.
    latency_.hold = false;
    vm_->pingGroup(kA);
    settle();
    // The second run covers the whole group again: 56 calls from before plus 60.
    EXPECT_EQ(latency_.sizesOf("http").size(), 116U);
}

TEST_F(GroupLatencyTest, GroupsTestSideBySideAndAnEmptyGroupNeverStarts) {
    std::vector<ServerProfile> list = hostedGroup("a", 30, kA);
    for (const ServerProfile& s : hostedGroup("m", 3, QString())) {
        list.push_back(s);
    }
    start(list);
    latency_.hold = true;
    // A key with no servers must not send a probe.
    vm_->pingGroup(QStringLiteral("https://nobody.example/sub"));
    EXPECT_TRUE(latency_.calls.empty());

    vm_->pingGroup(kA);
    vm_->pingGroup(QString());  // the manual group
    // The limit of 28 holds for each group, not for all of them together, so 31 probes wait at
    // once.
    EXPECT_EQ(latency_.waiting(), 28U + 3U);
    vm_->stopPingGroup(kA);  // stops only its own group
    releaseAndSettle();
    EXPECT_FALSE(group(kA).testing());
    EXPECT_FALSE(group(std::nullopt).testing());
    // The stopped group keeps its first 28 results and the manual group its 3. The remaining two
    // of the first group are not tested.
    EXPECT_EQ(measuredIn(list), 31);
}

TEST_F(GroupLatencyTest, ProxyWithoutBridgeFallsBackToChunksOf40StoredOneByOne) {
    const std::vector<ServerProfile> list = hostedGroup("a", 100, kA);
    start(list);
    settings_.setPing(PingType::proxy);
    // One answer in the first chunk and one in the last, to show that results are matched to the
    // right server across chunks.
    latency_.answers = {{"a0", 50}, {"a99", 70}};
    int stores = 0;
    QObject::connect(&ping_, &HolderBase::changed, [&] { ++stores; });

    vm_->pingGroup(kA);
    settle();
    // The native way is tried first, and the chunks follow only because it is not supported here.
    ASSERT_EQ(latency_.calls.front().way, QStringLiteral("native"));
    EXPECT_EQ(latency_.sizesOf("chunk"), std::vector<int>({40, 40, 20}));
    EXPECT_EQ(stores, 100);  // one store per result (the clearing found nothing to clear)
    EXPECT_EQ(measuredIn(list), 100);
    EXPECT_EQ(ping_.value().at("a99"), 70);
    EXPECT_EQ(ping_.value().at("a1"), -1);
    EXPECT_FALSE(group(kA).testing());

    // A runner that measures by itself is asked once for the whole group.
    latency_.calls.clear();
    latency_.nativeSupported = true;
    vm_->pingGroup(kA);
    settle();
    ASSERT_EQ(latency_.calls.size(), 1U);
    EXPECT_EQ(latency_.sizesOf("native"), std::vector<int>({100}));
}

TEST_F(GroupLatencyTest, ProxyWithBridgeMeasuresOneAtATimeThroughTheBridge) {
    std::vector<ServerProfile> list = hostedGroup("a", 3, kA);
    list.push_back(hosted("bridge", kB));
    start(list);
    // The bridge is itself a member of the group being tested, so one run covers both the bridged
    // path and the direct one.
    settings_.setPing(PingType::proxy, true, QStringLiteral("a1"));
    latency_.hold = true;
    vm_->pingGroup(kA);
    for (int i = 0; i < 3; ++i) {
        // Just one probe waits in each round, so the servers behind a bridge are measured strictly
        // in turn.
        EXPECT_EQ(latency_.waiting(), 1U);
        releaseAndSettle();
    }
    ASSERT_EQ(latency_.calls.size(), 3U);
    EXPECT_EQ(latency_.calls[0].bridgeId, std::optional<QString>("a1"));
    EXPECT_EQ(latency_.calls[1].ids, QStringList({"a1"}));
    EXPECT_EQ(latency_.calls[1].bridgeId, std::nullopt);  // the bridge itself goes direct
    EXPECT_EQ(latency_.calls[2].bridgeId, std::optional<QString>("a1"));
}

TEST(BridgeFor, OnlyWithTheBridgeOnAndAnotherKnownServer) {
    const ServerList all = {server("a"), server("b")};
    struct Case {
        bool enabled;
        std::optional<QString> bridgeId;
        QString measured;
        std::optional<QString> expected;
    };
    // The first row meets every condition. Each of the others breaks one: the bridge is off, no
    // bridge is chosen, the bridge is the server measured, or its id is not in the list.
    const Case cases[] = {
        {true, QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("b")},
        {false, QStringLiteral("b"), QStringLiteral("a"), std::nullopt},
        {true, std::nullopt, QStringLiteral("a"), std::nullopt},
        {true, QStringLiteral("b"), QStringLiteral("b"), std::nullopt},
        {true, QStringLiteral("gone"), QStringLiteral("a"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bridgeId.value_or("-").toStdString() + "/" + c.measured.toStdString());
        AppSettings::Fields fields;
        fields.bridgeEnabled = c.enabled;
        fields.bridgeServerId = c.bridgeId;
        const std::optional<ServerProfile> bridge =
            bridgeFor(server(c.measured), AppSettings(fields), all);
        EXPECT_EQ(bridge ? std::optional(bridge->id()) : std::nullopt, c.expected);
    }
}

TEST_F(GroupLatencyTest, VpnActiveSaysSoAndEndsTheTestKeepingEarlierResults) {
    struct Case {
        bool bridge;
        const char* refusedAt;
        int kept;
    };
    // Chunks of 40 through the latency core; batches of one behind a bridge, whose refused
    // batch leaves no result.
    const Case cases[] = {{false, "a45", 40}, {true, "a2", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusedAt);
        const std::vector<ServerProfile> list = hostedGroup("a", 100, kA);
        start(list);
        snackBars_.clear();
        // Assigning in place clears the script but keeps the object, which the view model just
        // started already refers to.
        latency_ = {};
        latency_.vpnActiveOn = QString::fromUtf8(c.refusedAt);
        settings_.setPing(PingType::proxy, c.bridge, QStringLiteral("a99"));
        // The results of the round before would otherwise be counted in this one.
        ping_.set({});
        vm_->pingGroup(kA);
        settle();
        EXPECT_EQ(measuredIn(list), c.kept);
        EXPECT_EQ(snackBars_,
                  QStringList({QStringLiteral("Disconnect VPN to run proxy latency tests")}));
        EXPECT_FALSE(group(kA).testing());
        // A refusal because of the VPN is an expected outcome: the user is told, and nothing
        // reaches the handler for unhandled errors.
        EXPECT_TRUE(escaped_.isEmpty());
    }
    // These are the calls of the last case, for a0, a1 and the refused a2.
    EXPECT_EQ(latency_.calls.size(), 3U);  // no batch after the refused one
}

TEST_F(GroupLatencyTest, AnyOtherFailureCleansUpAndIsReportedAsUnhandled) {
    const std::vector<ServerProfile> list = hostedGroup("a", 5, kA);
    start(list);
    // The bridge is on but no server is chosen for it. Servers are still measured one at a time,
    // so a0 is stored before a1 fails.
    settings_.setPing(PingType::proxy, true);
    latency_.failOn = QStringLiteral("a1");
    vm_->pingGroup(kA);
    settle();
    // The testing flag must drop on failure as well, or the group would refuse the next test as
    // already running.
    EXPECT_FALSE(group(kA).testing());
    EXPECT_EQ(measuredIn(list), 1);
    EXPECT_TRUE(snackBars_.isEmpty());
    EXPECT_EQ(escaped_, QStringList({QStringLiteral("latency core broke")}));

    // The group can be tested again.
    latency_.failOn.reset();
    vm_->pingGroup(kA);
    settle();
    EXPECT_EQ(measuredIn(list), 5);
}

TEST_F(GroupLatencyTest, AClosedPageStartsNoFurtherBatchAndShowsNothing) {
    struct Case {
        PingType type;
        bool bridge;
        const char* way;
        std::size_t calls;
    };
    // TCP has one full batch of 28 under way when the page closes. The proxy way has made two
    // calls, the native attempt and its first chunk.
    const Case cases[] = {{PingType::tcp, false, "tcp", 28}, {PingType::proxy, false, "chunk", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        const std::vector<ServerProfile> list = hostedGroup("a", 60, kA);
        start(list);
        latency_ = {};
        latency_.hold = true;
        latency_.vpnActiveOn = QStringLiteral("a59");  // would say so if it ran
        settings_.setPing(c.type, c.bridge);
        ping_.set({});
        vm_->pingGroup(kA);
        // Destroys the model while its probes are held, so their answers arrive with no page left
        // to show them.
        vm_.reset();
        releaseAndSettle();
        // The second release would let a further batch finish if one had been started, so the call
        // count below would give it away.
        releaseAndSettle();
        // The native way asks once before its first chunk.
        EXPECT_EQ(latency_.calls.size(), c.calls);
        // Even the batch already under way stores nothing once its page is gone.
        EXPECT_EQ(measuredIn(list), 0);
        EXPECT_TRUE(snackBars_.isEmpty());
        EXPECT_TRUE(escaped_.isEmpty());
    }
}

TEST_F(GroupLatencyTest, ResultsAreDrawnOncePerFrameHoweverFastTheyCome) {
    start(hostedGroup("a", 4, kA));
    vm_->toggle(kA);
    HomeServerGroupItem& alpha = group(kA);
    int draws = 0;
    QObject::connect(&alpha, &HomeServerGroupItem::changed, [&] { ++draws; });
    for (int i = 0; i < 4; ++i) {
        // Each call replaces the whole result map, so only the entry for a3 is left at the end.
        ping_.set({{QStringLiteral("a%1").arg(i), 10 + i}});
    }
    // The event loop has not run yet. The changes have only scheduled a draw, and the later ones
    // join the one pending.
    EXPECT_EQ(draws, 0);
    EXPECT_TRUE(vm_->redrawPending());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm_->redrawPending(); }, 1000));
    EXPECT_EQ(draws, 1);
    EXPECT_EQ(alpha.fastestId(), QStringLiteral("a3"));
}

TEST_F(GroupLatencyTest, TcpThroughThePingServiceAgainstLoopbackListeners) {
    // Three listening ports and two that were open a moment ago and are closed now.
    std::vector<std::unique_ptr<QTcpServer>> listeners;
    std::vector<ServerProfile> list;
    for (int i = 0; i < 5; ++i) {
        auto listener = std::make_unique<QTcpServer>();
        // Port 0 lets the system pick a free port, so the test does not clash with whatever else
        // is listening.
        ASSERT_TRUE(listener->listen(QHostAddress::LocalHost, 0));
        ServerProfile::Fields fields = server(QStringLiteral("p%1").arg(i), kA, i).fields();
        fields.address = QStringLiteral("127.0.0.1");
        // Read before the close below, after which the listener no longer reports its port.
        fields.port = listener->serverPort();
        list.emplace_back(fields);
        if (i % 2 == 1) {
            listener->close();
        } else {
            // Moved into the vector because a listener destroyed at the end of this round would
            // stop listening.
            listeners.push_back(std::move(listener));
        }
    }
    MethodChannel channel("latency-test");
    QtScheduler scheduler;
    XrayLatencyTester tester(channel, scheduler);
    RealGroupLatencyProbes real(tester);
    // Must come before start, which binds the view model to whatever probes_ points at.
    probes_ = &real;
    start(list);

    vm_->pingGroup(kA);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !group(kA).testing(); }, 10000));
    const PingResults& results = ping_.value();
    ASSERT_EQ(results.size(), 5U);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const qint64 latency = results.at(QStringLiteral("p%1").arg(i));
        if (i % 2 == 1) {
            EXPECT_EQ(latency, -1);
        } else {
            // A loopback connection can take less than a millisecond, so 0 is a valid latency
            // here.
            EXPECT_GE(latency, 0);
        }
    }
    // Ports 0, 2 and 4 are open and answer; 1 and 3 are closed and count as tested without a
    // response.
    EXPECT_EQ(group(kA).statusText(), QStringLiteral("3 of 5 responded"));
    // The model refers to probes that are local to this test. It has to go before they do, and
    // TearDown would run too late.
    vm_.reset();
}

}  // namespace
}  // namespace orvane::test
