// The main shell without a window: the rate and badge texts, the back rule on a virtual clock, the
// news baseline and the announcement of newly arrived notices, driven through the router the
// shell steers and the window's snack bar host.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include <chrono>
#include <limits>
#include <memory>
#include <vector>

#include "app/core/platform/native_channel.h"
#include "app/core/storage/app_local_storage.h"
#include "app/core/storage/kv_store.h"
#include "app/l10n/app_locale.h"
#include "app/presentation/app/app_router.h"
#include "app/presentation/providers/appearance/locale_notifier.h"
#include "app/presentation/screens/main_shell/main_shell_view_model.h"
#include "app/presentation/state/app_container.h"
#include "app/presentation/widgets/snack_bar_host.h"
#include "channel/method_channel.h"
#include "tests/fakes/fake_local_auth.h"
#include "tests/fakes/fake_protected_store.h"
#include "tests/fakes/fake_scheduler.h"
#include "tests/support/await_task.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using test::awaitTask;

// A holder whose value a test sets, standing in for the news and traffic holders.
template <typename T>
class TestHolder final : public StateHolder<T> {
  public:
    // The starting value goes straight to the base, so a view model built on the holder can read
    // it before any set().
    explicit TestHolder(T initial) : StateHolder<T>(std::move(initial)) {}
    // The base depends on T, so setValue is only found through this->.
    void set(T next) { this->setValue(std::move(next)); }
};

// Builds a notice from its id alone where the rest does not matter. The defaults share one
// project, so notices made this way differ only in id and title.
ProjectNotice notice(std::int64_t id, QString projectId = QStringLiteral("p1"),
                     QString projectName = QStringLiteral("Aurora"), QString title = QString(),
                     QString body = QString()) {
    ProjectNotice::Fields fields;
    fields.id = id;
    fields.projectId = std::move(projectId);
    fields.projectName = std::move(projectName);
    // Null and empty differ here: a null title becomes "Notice 7" for id 7, while
    // QStringLiteral("") is not null and stays empty. The fallback cases below rely on that.
    fields.title = title.isNull() ? QStringLiteral("Notice %1").arg(id) : std::move(title);
    fields.body = std::move(body);
    return ProjectNotice(std::move(fields));
}

// Keeps the order of the ids, which matters because the first fresh notice in the list is the one
// announced.
QList<ProjectNotice> notices(std::initializer_list<std::int64_t> ids) {
    QList<ProjectNotice> list;
    for (const std::int64_t id : ids) {
        list.append(notice(id));
    }
    return list;
}

TEST(MainShellFormatTest, RatesAndBadges) {
    const std::vector<std::pair<std::int64_t, const char*>> rates = {
        {0, "0 B/s"},
        {1023, "1023 B/s"},
        {1024, "1.0 KB/s"},
        {1536, "1.5 KB/s"},
        // Ties of the decimal round away from zero; others to the nearest.
        {1280, "1.3 KB/s"},
        {1126, "1.1 KB/s"},
        {1075, "1.0 KB/s"},
        // Just below a MB is still KB, as the unit is chosen before the rounding.
        {1048575, "1024.0 KB/s"},
        {1048576, "1.0 MB/s"},
        {1310720, "1.3 MB/s"},
        {VpnStats::kMaxRate, "1024.0 MB/s"},
        {std::numeric_limits<std::int64_t>::max(), "8796093022208.0 MB/s"},
    };
    for (const auto& [rate, text] : rates) {
        SCOPED_TRACE(rate);
        EXPECT_EQ(formatRate(rate), QString::fromLatin1(text));
    }
    // Zero and negative counts give no badge at all, 1 to 99 are shown as they are, and anything
    // above is capped, so 100 and 250 look the same.
    const std::vector<std::pair<int, const char*>> badges = {
        {-3, ""}, {0, ""}, {1, "1"}, {99, "99"}, {100, "99+"}, {250, "99+"}};
    for (const auto& [count, text] : badges) {
        SCOPED_TRACE(count);
        EXPECT_EQ(noticeBadgeText(count), QString::fromLatin1(text));
    }
}

TEST(MainShellFormatTest, TheFirstFreshNoticeIsAnnounced) {
    // Only removals, or nothing new: no announcement.
    EXPECT_FALSE(announcementFor(notices({1, 2, 3}), notices({1, 3}), true));
    // The same ids in another order: notices are compared by id, not by position.
    EXPECT_FALSE(announcementFor(notices({1, 2}), notices({2, 1}), true));
    // Two at once: the first of them in the new list's order.
    const auto two = announcementFor(notices({1}), notices({5, 1, 4}), false);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->text, u"Notice 5");
    EXPECT_EQ(two->projectName, u"Aurora");

    // Rows for the fallbacks: an empty project name becomes the service name in the chosen
    // language, and an empty title gives way to the body. With both title and body empty there is
    // still an announcement, with an empty text.
    struct Case {
        ProjectNotice notice;
        bool russian;
        const char* name;
        const char* text;
    };
    const std::vector<Case> cases = {
        {notice(7, QStringLiteral("p"), QString(), QStringLiteral("T")), true, "VPN-сервис", "T"},
        {notice(7, QStringLiteral("p"), QString(), QStringLiteral("T")), false, "VPN service", "T"},
        {notice(7, QStringLiteral("p"), QStringLiteral("N"), QStringLiteral(""),
                QStringLiteral("body")),
         true, "N", "body"},
        {notice(7, QStringLiteral("p"), QStringLiteral("N"), QStringLiteral(""), QString()), true,
         "N", ""},
    };
    for (const Case& c : cases) {
        // The old list is empty, so the single notice is always fresh and only the choice of texts
        // is tested.
        const auto announced = announcementFor({}, {c.notice}, c.russian);
        ASSERT_TRUE(announced);
        EXPECT_EQ(announced->projectName, QString::fromUtf8(c.name));
        EXPECT_EQ(announced->text, QString::fromUtf8(c.text));
    }
}

// Puts the view model between the router, the container's locale notifier and snack bar host, and
// holders the tests set by hand. The callbacks for closing, baselines, refreshing and polling only
// record their calls, so a test can count what the shell asked for.
class MainShellViewModelTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        storage_ = std::make_unique<AppLocalStorage>(protectedStore_, dir_.filePath("Documents"),
                                                     dir_.filePath("program"));
        // Awaited before the container is built, because the container is handed this storage.
        awaitTask(storage_->initialize());
        // The container and the view model get the same clock_, so one advance() moves both the
        // snack bars and the back rule.
        container_ = std::make_unique<AppContainer>(PlatformBundle{
            *storage_, protectedStore_, clock_, channel_, localAuth_, nullptr, nullptr});
        makeViewModel();
    }

    void TearDown() override {
        // The view model was built on the container's notifier and snack bar host, so it goes
        // before them.
        vm_.reset();
        container_.reset();
        // Stores are looked up by name, apart from the container, so one left open could still be
        // found by the next test, which has a directory of its own. Names with no open store are
        // skipped.
        for (const QString& name :
             {store_names::settings, store_names::customPresets, store_names::subscriptions,
              store_names::servers, store_names::deviceParamsPresets}) {
            if (auto store = KvStore::find(name)) {
                store->close();
            }
        }
        // Tests that do not call english() expect Russian texts, so a language set by an earlier
        // test must not remain.
        CurrentAppLocale::setLocale(AppLocale());
    }

    void makeViewModel() {
        // The values are given by position, so their order has to match the fields of
        // MainShellDependencies. Several are callbacks of like shape, and swapping those would
        // compile and only mix up the counters.
        vm_ = std::make_unique<MainShellViewModel>(MainShellDependencies{
            router_,
            [this] { ++closes_; },
            clock_,
            container_->get<LocaleNotifier>(),
            snacks(),
            stats_,
            count_,
            unread_,
            news_,
            [this](const QList<std::int64_t>& ids) { baselines_.push_back(ids); },
            [this] { ++refreshes_; },
            [this] { ++pollStarts_; },
        });
    }

    // The same host the view model was given, so a test sees exactly what the shell shows.
    SnackBarHost& snacks() { return container_->get<SnackBarHost>(); }
    void english() {
        awaitTask(container_->get<LocaleNotifier>().setLocale(AppLocale(QStringLiteral("en"))));
    }

    QTemporaryDir dir_;
    test::FakeProtectedStore protectedStore_;
    test::FakeScheduler clock_;
    MethodChannel channel_{kVpnChannelName};
    test::FakeLocalAuth localAuth_;
    std::unique_ptr<AppLocalStorage> storage_;
    std::unique_ptr<AppContainer> container_;
    // Uses the app's own route table, so the paths in the tests are resolved as in the app. The
    // two callbacks are stubs: one answers true, the other ignores its text.
    AppRouter router_{appRouteTable(), {[] { return true; }, [](const QString&) {}}};
    // Starts without data, which is the state behind the "0 B/s" shown before any statistics.
    TestHolder<AsyncState<VpnStats>> stats_{AsyncState<VpnStats>()};
    TestHolder<int> count_{0};
    TestHolder<QList<ProjectNotice>> unread_{{}};
    TestHolder<AsyncState<QList<ProjectNotice>>> news_{AsyncState<QList<ProjectNotice>>()};
    // One entry for each baseline call, so both the number of calls and the ids of each can be
    // checked.
    std::vector<QList<std::int64_t>> baselines_;
    int refreshes_ = 0;
    int pollStarts_ = 0;
    int closes_ = 0;
    // Declared last and so destroyed first: its callbacks capture this fixture and write to the
    // members above.
    std::unique_ptr<MainShellViewModel> vm_;
};

// Presses come at 0 ms on Home, 500 ms on Profiles and 1000 ms on Home again. The third would
// close the window if the first still counted.
TEST_F(MainShellViewModelTest, BackOnAnotherTabGoesHomeAndClearsTheLastPress) {
    vm_->backRequested();
    EXPECT_EQ(snacks().title(), u"Нажмите ещё раз для выхода");
    EXPECT_TRUE(snacks().floating());

    clock_.advance(500ms);
    router_.go(QStringLiteral("/profiles"));
    vm_->backRequested();
    EXPECT_EQ(router_.currentTab(), 0);
    EXPECT_EQ(router_.location(), u"/");
    // Within 2 s of the first press, but the press on Profiles cleared it.
    clock_.advance(500ms);
    // Takes the earlier hint away, so that a snack bar showing below can only come from the new
    // press.
    snacks().clearAll();
    vm_->backRequested();
    EXPECT_TRUE(snacks().showing());
    EXPECT_EQ(closes_, 0);
}

TEST_F(MainShellViewModelTest, TheSecondPressOnHomeWithinTwoSecondsClosesTheWindow) {
    snacks().showText(QStringLiteral("older"));
    snacks().showText(QStringLiteral("waiting"));
    vm_->backRequested();
    // Every other snack bar gave way; the hint stays 2 s.
    EXPECT_EQ(snacks().title(), u"Нажмите ещё раз для выхода");
    EXPECT_EQ(snacks().waiting(), 0U);
    // Checks both sides of the limit: one millisecond before the end the hint is there, at the end
    // it is gone.
    clock_.advance(MainShellViewModel::kExitHintDuration - 1ms);
    EXPECT_TRUE(snacks().showing());
    clock_.advance(1ms);
    EXPECT_FALSE(snacks().showing());

    // Exactly 2 s after the first press still counts.
    clock_.advance(MainShellViewModel::kExitWindow - MainShellViewModel::kExitHintDuration);
    vm_->backRequested();
    EXPECT_EQ(closes_, 1);

    // A little more than 2 s shows the hint again and starts the window anew.
    clock_.advance(10s);
    vm_->backRequested();
    // One microsecond too late, so the limit has to be compared more finely than in milliseconds.
    // This press does not close; it counts as a new first press, and the one 1 s later closes.
    clock_.advance(MainShellViewModel::kExitWindow + 1us);
    vm_->backRequested();
    EXPECT_EQ(closes_, 1);
    EXPECT_TRUE(snacks().showing());
    clock_.advance(1s);
    vm_->backRequested();
    EXPECT_EQ(closes_, 2);
}

TEST_F(MainShellViewModelTest, PushedPagesCloseBeforeTheShellsRule) {
    router_.go(QStringLiteral("/more"));
    router_.push(QStringLiteral("/more/log"));
    // Only the pushed page goes: the tab stays at 3 and no hint appears, as the shell's rule is
    // not reached.
    vm_->backRequested();
    EXPECT_EQ(router_.location(), u"/more");
    EXPECT_FALSE(snacks().showing());
    EXPECT_EQ(router_.currentTab(), 3);

    // The router's back request reaches the shell as well.
    router_.requestBack();
    // Nothing is pushed on /more any more, so now the shell's rule applies and leads from tab 3 to
    // Home.
    EXPECT_EQ(router_.currentTab(), 0);

    // A page shown alone in place of the shell: nothing to go back to, and no hint.
    router_.go(QStringLiteral("/more/log"));
    vm_->backRequested();
    vm_->backRequested();
    EXPECT_EQ(router_.location(), u"/more/log");
    EXPECT_FALSE(snacks().showing());
    EXPECT_EQ(closes_, 0);
}

TEST_F(MainShellViewModelTest, TappingTheCurrentTabResetsItAndAnotherKeepsItsPages) {
    QSignalSpy tabChanges(vm_.get(), &MainShellViewModel::currentTabChanged);
    vm_->tapTab(1);
    EXPECT_EQ(vm_->currentTab(), 1);
    EXPECT_EQ(tabChanges.count(), 1);

    router_.go(QStringLiteral("/profiles/s1/settings"));
    // The page inside the profile lies on top of the shell, which makes two root pages. The tap
    // below has something to reset only if this holds.
    ASSERT_EQ(router_.rootStack().size(), 2U);
    // Tab 1 is already current, so the tap returns it to its own root: one page in the root stack
    // and one in the tab's.
    vm_->tapTab(1);
    EXPECT_EQ(router_.location(), u"/profiles");
    EXPECT_EQ(router_.rootStack().size(), 1U);
    EXPECT_EQ(router_.tabStack(1).size(), 1U);
}

TEST_F(MainShellViewModelTest, TabsAndRatesFollowTheirHolders) {
    QSignalSpy tabsChanged(vm_.get(), &MainShellViewModel::tabsChanged);
    QSignalSpy statsChanged(vm_.get(), &MainShellViewModel::statsChanged);
    // A copy of the list at this moment; it does not follow later changes and is read again after
    // the language switch.
    QVariantList tabs = vm_->tabs();
    ASSERT_EQ(tabs.size(), 4);
    EXPECT_EQ(tabs[0].toMap()[QStringLiteral("label")].toString(), u"Главная");
    EXPECT_EQ(tabs[3].toMap()[QStringLiteral("label")].toString(), u"Ещё");
    EXPECT_EQ(tabs[3].toMap()[QStringLiteral("badge")].toString(), QString());

    // 120 is above 99 and gives "99+", on the last tab only; the first tab's badge stays empty.
    count_.set(120);
    EXPECT_EQ(tabsChanged.count(), 1);
    EXPECT_EQ(vm_->tabs()[3].toMap()[QStringLiteral("badge")].toString(), u"99+");
    EXPECT_EQ(vm_->tabs()[0].toMap()[QStringLiteral("badge")].toString(), QString());

    english();
    tabs = vm_->tabs();
    EXPECT_EQ(tabs[1].toMap()[QStringLiteral("label")].toString(), u"Profiles");
    EXPECT_EQ(tabs[3].toMap()[QStringLiteral("label")].toString(), u"More");
    EXPECT_EQ(vm_->uploadLabel(), u"Upload");
    EXPECT_EQ(vm_->downloadLabel(), u"Download");

    // No statistics yet: not connected, both rates 0.
    EXPECT_FALSE(vm_->connected());
    EXPECT_EQ(vm_->uploadText(), u"0 B/s");
    // 1536 / 1024 = 1.5 gives the upload text, and 1048576 is the first value shown in MB/s.
    stats_.set(AsyncState<VpnStats>::withData(VpnStats({true, 1536, 1048576, {}, {}})));
    EXPECT_TRUE(vm_->connected());
    EXPECT_EQ(vm_->uploadText(), u"1.5 KB/s");
    EXPECT_EQ(vm_->downloadText(), u"1.0 MB/s");
    // Disconnected: the last rates stay, shown dimmed by the view.
    stats_.set(AsyncState<VpnStats>::withData(VpnStats({false, 2048, 0, {}, {}})));
    EXPECT_FALSE(vm_->connected());
    // 2048 / 1024 = 2.0: the text follows the rate in the statistics and is not reset to zero by
    // the lost connection.
    EXPECT_EQ(vm_->uploadText(), u"2.0 KB/s");
    // The spy was attached before the switch to English, so signals raised by that count here too,
    // besides those of the two stats_.set() calls.
    EXPECT_GE(statsChanged.count(), 3);
}

TEST_F(MainShellViewModelTest, EveryNewsListIsOfferedAsTheBaselineFromTheFirstShowing) {
    news_.set(AsyncState<QList<ProjectNotice>>::withData(notices({1, 2})));
    EXPECT_TRUE(baselines_.empty()) << "nothing before the shell shows";
    EXPECT_EQ(pollStarts_, 0);

    vm_->shown();
    // A second showing must change nothing: polling starts once and the same list is not offered
    // again.
    vm_->shown();
    EXPECT_EQ(pollStarts_, 1);
    ASSERT_EQ(baselines_.size(), 1U) << "the list there at the first showing counts";
    EXPECT_EQ(baselines_[0], (QList<std::int64_t>{1, 2}));

    // Both states are made from the current value, not from an empty one, and still the list
    // already offered must not be offered a second time.
    news_.set(news_.value().reloading());
    news_.set(news_.value().failed(std::make_exception_ptr(std::runtime_error("offline"))));
    EXPECT_EQ(baselines_.size(), 1U) << "loading and failing are no lists";
    news_.set(AsyncState<QList<ProjectNotice>>::withData(notices({3, 1, 2})));
    ASSERT_EQ(baselines_.size(), 2U);
    // The baseline holds all ids in the order of the news list, not just the new id 3.
    EXPECT_EQ(baselines_[1], (QList<std::int64_t>{3, 1, 2}));
}

TEST_F(MainShellViewModelTest, OnlyNoticesArrivingAfterTheFirstShowingAreAnnounced) {
    // Set before shown(), so notice 1 belongs to the starting point and is not announced.
    unread_.set(notices({1}));
    vm_->shown();
    // The list present at the first showing is only the starting point.
    EXPECT_FALSE(snacks().showing());

    snacks().showText(QStringLiteral("older"));
    // The project id contains a slash and a question mark, which would split the path or start a
    // query if they were put into the route unescaped.
    ProjectNotice fresh = notice(9, QStringLiteral("a/b?c"), QStringLiteral("Aurora"),
                                 QStringLiteral("Maintenance tonight"));
    // 9 and 10 are both fresh, and only 9 is announced, being first in the list. The project name
    // becomes the title and the notice's title the subtitle.
    unread_.set({notice(1), fresh, notice(10)});
    EXPECT_EQ(snacks().title(), u"Aurora");
    EXPECT_EQ(snacks().subtitle(), u"Maintenance tonight");
    EXPECT_EQ(snacks().actionLabel(), u"Открыть");
    EXPECT_TRUE(snacks().floating());
    // The "older" snack bar was dropped, not queued behind the announcement.
    EXPECT_EQ(snacks().waiting(), 0U);
    // Persistent: it outlasts its 5 s.
    clock_.advance(MainShellViewModel::kAnnouncementDuration * 3);
    EXPECT_TRUE(snacks().showing());

    // The action opens the project page; the id stays one path segment.
    snacks().triggerAction();
    EXPECT_EQ(router_.location(), u"/more/project/a%2Fb%3Fc");
    ASSERT_EQ(router_.rootStack().size(), 2U);
    EXPECT_EQ(router_.pageName(router_.rootStack().back()), u"ProjectDetailScreen");
    // The escaped segment a%2Fb%3Fc arrives at the page as the original id again.
    EXPECT_EQ(router_.rootStack().back().parameters.at(0).second, u"a/b?c");
    EXPECT_FALSE(snacks().showing());

    // Removals, a reorder and the empty list announce nothing.
    unread_.set({notice(10), notice(1)});
    unread_.set({});
    EXPECT_FALSE(snacks().showing());
    // After the empty list every notice is fresh again.
    unread_.set(notices({1}));
    // Notice 1 was there at the first showing and is announced now, because only the list just
    // before counts, not every id ever seen.
    EXPECT_EQ(snacks().subtitle(), u"Notice 1");
}

TEST_F(MainShellViewModelTest, ReturningToTheForegroundAsksForTheNewsAgain) {
    vm_->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(refreshes_, 0) << "not before the shell was shown";
    vm_->shown();
    vm_->applicationStateChanged(Qt::ApplicationInactive);
    vm_->applicationStateChanged(Qt::ApplicationHidden);
    // Neither leaving the foreground nor shown() itself asks for the news; only becoming active
    // after the first showing does.
    EXPECT_EQ(refreshes_, 0);
    vm_->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(refreshes_, 1);
}

}  // namespace
}  // namespace orvane
