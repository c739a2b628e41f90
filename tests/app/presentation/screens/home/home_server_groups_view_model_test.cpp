// The Home tab's server groups without a window: what each group shows, and what a tap on a row,
// a refresh and a delete do to the selection, the connection, the stores and the snack bars.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <memory>
#include <optional>
#include <vector>

#include "app/core/async/first_event.h"
#include "app/core/utils/errors.h"
#include "app/l10n/app_locale.h"
#include "app/presentation/screens/home/home_server_groups_view_model.h"
#include "tests/fakes/scripted_connection.h"
#include "tests/support/await_task.h"

namespace orvane::test {
namespace {

const QString kA = QStringLiteral("https://a.example/sub");
const QString kB = QStringLiteral("https://b.example/sub");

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

class SettingsHolder final : public StateHolder<AppSettings> {
  public:
    SettingsHolder() : StateHolder(AppSettings()) {}
    void setSortMode(ServerSortMode mode) {
        AppSettings::Fields fields = value().fields();
        fields.serverSortMode = mode;
        setValue(AppSettings(fields));
    }
};

// Fetches wait for the test to open the gate; a set error fails them.
class GatedSubscriptionRepository final : public SubscriptionRepository {
  public:
    QStringList fetched;
    std::optional<QString> error;
    std::shared_ptr<FirstEvent<bool>> gate = std::make_shared<FirstEvent<bool>>();
    std::function<void()> onFetched;

    QCoro::Task<std::vector<ServerProfile>> fetchFromUrl(QString url,
                                                         SubscriptionFetchOptions) override {
        fetched.append(url);
        const auto waitFor = gate;
        co_await *waitFor;
        if (error) {
            throw StateError(error->toStdString());
        }
        if (onFetched) {
            onFetched();
        }
        co_return std::vector<ServerProfile>{};
    }
};

QCoro::Task<SubscriptionList> listOf(std::shared_ptr<SubscriptionList> list) {
    co_return *list;
}

class HomeServerGroupsViewModelTest : public testing::Test {
  protected:
    void SetUp() override { CurrentAppLocale::setLocale(AppLocale(u"en")); }
    void TearDown() override {
        vm_.reset();
        CurrentAppLocale::setLocale(AppLocale());
    }

    // The view model over the servers given, once the lists have loaded.
    HomeServerGroupsViewModel& start(std::vector<ServerProfile> list) {
        serverRepo_.servers = std::move(list);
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
                    return answer(answer_);
                },
            .showSnackBar = [this](const QString& text) { snackBars_.append(text); },
        });
        reload();
        return *vm_;
    }
    // Reads the lists again and waits for the outcome (a failure included).
    void reload() {
        servers_.invalidate();
        try {
            awaitTask(servers_.get());
        } catch (const std::exception&) {
        }
        awaitTask(subscriptions_.get());
    }
    static QCoro::Task<std::optional<bool>> answer(std::optional<bool> value) { co_return value; }
    static void settle() {
        for (int i = 0; i < 6; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    HomeServerGroupItem& group(const std::optional<QString>& key) {
        HomeServerGroupItem* found = vm_->group(key);
        EXPECT_NE(found, nullptr);
        return *found;
    }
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
        return QStringLiteral("<no row>");
    }

    ScriptedServerRepository serverRepo_;
    AllServersProvider servers_{serverRepo_};
    SelectedServerController selection_{servers_};
    PingResultsProvider ping_;
    SettingsHolder settings_;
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
    std::unique_ptr<HomeServerGroupsViewModel> vm_;
};

TEST_F(HomeServerGroupsViewModelTest, NothingWhileLoadingThenTheHintOrTheGroups) {
    serverRepo_.listError = QStringLiteral("disk gone");
    start({});
    EXPECT_FALSE(vm_->showEmptyHint());  // failed: nothing
    EXPECT_TRUE(vm_->groups().isEmpty());

    serverRepo_.listError.reset();
    reload();
    EXPECT_TRUE(vm_->showEmptyHint());
    EXPECT_EQ(vm_->profilesLocation(), QStringLiteral("/profiles"));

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
    ping_.set({{"a1", -1}, {"a2", 180}, {"a3", 40}});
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
    EXPECT_EQ(rowIds(alpha), QStringList({"a1", "a2", "a4"}));
    EXPECT_EQ(rowValue(alpha, "a1", HomeServerRowsModel::LatencyTextRole), QStringLiteral("T/O"));
    EXPECT_EQ(rowValue(alpha, "a2", HomeServerRowsModel::LatencyToneRole),
              static_cast<int>(LatencyTone::warning));
    EXPECT_EQ(rowValue(alpha, "a4", HomeServerRowsModel::LatencyTextRole), QStringLiteral("–"));
    EXPECT_EQ(rowValue(alpha, "a2", HomeServerRowsModel::SubtitleRole), QStringLiteral("VLESS"));

    // The sort mode of the settings reorders at once.
    settings_.setSortMode(ServerSortMode::ping);
    EXPECT_EQ(rowIds(alpha), QStringList({"a2", "a1", "a4"}));

    vm_->toggle(kA);
    EXPECT_FALSE(alpha.expanded());
    EXPECT_EQ(alpha.expandTooltip(), QStringLiteral("Show servers"));
}

TEST_F(HomeServerGroupsViewModelTest, OnlyUnselectedManualRowsOfferDeletion) {
    start({server("a1", kA), server("m1"), server("m2", QString())});
    vm_->toggle(kA);
    vm_->toggle(QString());
    vm_->select(QStringLiteral("m1"));
    HomeServerGroupItem& manual = group(std::nullopt);
    EXPECT_EQ(rowValue(manual, "m1", HomeServerRowsModel::SelectedRole), true);
    EXPECT_EQ(rowValue(manual, "m1", HomeServerRowsModel::DeletableRole), false);
    EXPECT_EQ(rowValue(manual, "m2", HomeServerRowsModel::DeletableRole), true);
    EXPECT_EQ(rowValue(group(kA), "a1", HomeServerRowsModel::DeletableRole), false);
    EXPECT_EQ(vm_->deleteTooltip(), QStringLiteral("Delete server"));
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
        ping_.set(c.measured ? PingResults{{"s50", 20}} : PingResults{});
        vm_->toggle(kA);
        HomeServerGroupItem& alpha = group(kA);
        EXPECT_EQ(alpha.overLimit(), c.overLimit);
        EXPECT_EQ(alpha.scrollHint(), QString::fromUtf8(c.hint));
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
    vm_->select(QStringLiteral("a2"));
    EXPECT_EQ(selection_.serverId(), QStringLiteral("a2"));
    EXPECT_EQ(switched_, QStringList({"a2", "a2"}));

    vm_->select(QStringLiteral("gone"));  // a row of a list read before a delete
    EXPECT_EQ(selection_.serverId(), QStringLiteral("a2"));
}

TEST_F(HomeServerGroupsViewModelTest, ARefreshRunsOncePerGroupAndRereadsTheLists) {
    start({server("a1", kA), server("m1")});
    vm_->refresh(kA);
    vm_->refresh(kA);
    vm_->refresh(QString());  // the manual group has no subscription
    settle();
    EXPECT_EQ(subscriptionRepo_->fetched, QStringList({kA}));
    EXPECT_TRUE(group(kA).refreshing());

    subscriptionRepo_->onFetched = [this] {
        serverRepo_.servers.push_back(server("a2", kA, 1));
        *subscriptionList_ = SubscriptionList{Subscription(
            Subscription::Fields{.id = QStringLiteral("a"), .url = kA, .name = "Renamed"})};
    };
    subscriptionRepo_->gate->set(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !group(kA).refreshing(); }, 2000));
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
    EXPECT_EQ(group(kA).serverCount(), 1);
}

TEST_F(HomeServerGroupsViewModelTest, ARefreshThatEndsAfterThePageStillRereadsTheLists) {
    start({server("a1", kA)});
    vm_->refresh(kA);
    settle();
    vm_.reset();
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
    EXPECT_EQ(asked_[0].message.toStdString(),
              "Delete manually added server \"🇩🇪 m2\" (key or JSON)?");
    EXPECT_EQ(asked_[0].confirmLabel, QStringLiteral("Delete"));
    EXPECT_EQ(asked_[0].cancelLabel, QStringLiteral("Cancel"));
    EXPECT_EQ(serverRepo_.servers.size(), 3U);

    // A subscription's server is not deleted from here.
    vm_->deleteServer(QStringLiteral("a1"));
    settle();
    EXPECT_EQ(asked_.size(), 2U);

    answer_ = true;
    vm_->deleteServer(QStringLiteral("m2"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return group(std::nullopt).serverCount() == 1; }, 2000));
    EXPECT_EQ(selection_.serverId(), QStringLiteral("m1"));  // another server stays selected
    EXPECT_EQ(snackBars_, QStringList({QStringLiteral("Deleted 🇩🇪 m2")}));

    // Deleting the selected one clears the selection.
    vm_->deleteServer(QStringLiteral("m1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm_->group(std::nullopt) == nullptr; }, 2000));
    EXPECT_FALSE(selection_.hasSelection());
    EXPECT_EQ(serverRepo_.servers.size(), 1U);
}

}  // namespace
}  // namespace orvane::test
