/*
 * Checks when subscriptions are refreshed, all in virtual time: the rule for being due on its own,
 * the pass at launch, the passes of the half-hourly timer, and passes that overlap or fail. The
 * store and the settings holder come from the fixture and are real, while the scripted repository
 * records the URL and second of each refresh, so tests can compare a whole schedule. The two list
 * values show through their generation whether a pass made them read again. A test fills the
 * store, gets the updater from updater() and then moves the clock with run().
 */
#include "app/presentation/providers/subscriptions/subscription_auto_updater.h"

#include <gtest/gtest.h>

#include <QSet>

#include <exception>
#include <limits>
#include <optional>

#include "app/core/utils/errors.h"
#include "tests/app/presentation/providers/subscriptions/subscriptions_fixture.h"

namespace orvane::test {
namespace {

// Each refresh takes 10 s of virtual time and then succeeds, or fails for the URLs told to.
class ScriptedSubscriptionRepository final : public SubscriptionRepository {
  public:
    // One refresh as the repository saw it. Equality lets a test compare the whole vector of
    // calls, and the stream operator makes a mismatch print as URL@second.
    struct Call {
        QString url;
        qint64 atSeconds;
        friend bool operator==(const Call&, const Call&) = default;
        friend std::ostream& operator<<(std::ostream& os, const Call& c) {
            return os << c.url.toStdString() << "@" << c.atSeconds;
        }
    };

    ScriptedSubscriptionRepository(FakeScheduler& scheduler, TimePoint start)
        : scheduler_(scheduler), start_(start) {}

    QCoro::Task<std::vector<ServerProfile>> fetchFromUrl(
        QString url, SubscriptionFetchOptions options) override {
        // Recorded before the delay, so the time is when a refresh began. Three refreshes one
        // after another give 0, 10 and 20.
        calls.push_back(
            {url,
             std::chrono::duration_cast<std::chrono::seconds>(scheduler_.now() - start_).count()});
        // The pass must leave the stored mode and preset to the repository.
        const SubscriptionFetchOptions plain;
        if (options.hwidMode != plain.hwidMode || options.deviceParamsPresetId ||
            options.orvaneManaged || options.forcedName) {
            ADD_FAILURE() << "a pass gave options for " << url.toStdString();
        }
        co_await scheduler_.delay(10s);
        // Looked up after the delay, so a failing refresh takes its 10 s too and the next one
        // still starts 10 s later.
        if (failing.contains(url)) {
            throw StateError("refused");
        }
        co_return std::vector<ServerProfile>{};
    }

    std::vector<Call> calls;
    QSet<QString> failing;

  private:
    FakeScheduler& scheduler_;
    TimePoint start_;
};

// A list whose readings are counted: its generation grows with every invalidation.
QCoro::Task<int> zero() {
    co_return 0;
}

// The id also serves as the name and as the end of the URL. The URL must stay the same as the one
// urlOf() builds, or the expected calls no longer match.
Subscription subscription(const QString& id, std::optional<std::int64_t> intervalHours,
                          std::optional<TimePoint> lastUpdated = std::nullopt) {
    return Subscription({.id = id,
                         .url = u"https://sub.example/"_qs + id,
                         .name = id,
                         .lastUpdated = lastUpdated,
                         .updateIntervalHours = intervalHours});
}

QString urlOf(const QString& id) {
    return u"https://sub.example/"_qs + id;
}

class SubscriptionAutoUpdaterTest : public SubscriptionsFixture {
  protected:
    void SetUp() override {
        SubscriptionsFixture::SetUp();
        subscriptions_ = std::make_unique<SubscriptionLocalDataSource>(*storage_);
    }
    // The updater goes first because it was built over the settings holder, which the base class
    // destroys.
    void TearDown() override {
        updater_.reset();
        SubscriptionsFixture::TearDown();
    }

    void store(const std::vector<Subscription>& list) {
        for (const Subscription& s : list) {
            awaitTask(subscriptions_->save(s));
        }
    }
    // Settling lets an updater that already exists react to the switch before the clock moves.
    void setAutoUpdate(bool on) {
        awaitTask(settings_->updateAutoUpdateSubscriptions(on));
        settle();
    }

    // Made at the first call, so a test decides whether the updater is there when the setting
    // changes. Made after setAutoUpdate(true), it has not seen the switch; made before, it reacts
    // to it.
    SubscriptionAutoUpdater& updater() {
        if (!updater_) {
            updater_ =
                std::make_unique<SubscriptionAutoUpdater>(SubscriptionAutoUpdaterDependencies{
                    *settings_, *subscriptions_,
                    [this] {
                        // A shared pointer with an empty owner: it points at the fixture's member
                        // and never deletes it.
                        return std::shared_ptr<SubscriptionRepository>(std::shared_ptr<void>(),
                                                                       &repository_);
                    },
                    allServers_, subscriptionList_, scheduler_});
        }
        return *updater_;
    }

    // Starts the launch pass; `launched` is set when it has completed.
    void launch() {
        // Spawned and not awaited, since the refreshes wait for virtual time that only the test
        // can move.
        spawn(recordDone(updater().runOnLaunch(), &launched_), "test launch");
        settle();
    }
    // Leaves `done` unset while the task runs, then sets true on success or false when it threw,
    // so a test can tell all three apart.
    static QCoro::Task<> recordDone(QCoro::Task<void> task, std::optional<bool>* done) {
        try {
            co_await std::move(task);
            *done = true;
        } catch (...) {
            *done = false;
        }
    }

    // How often each list was read again after its first reading.
    std::uint64_t serverListReloads() const { return allServers_.generation() - 1; }
    std::uint64_t subscriptionListReloads() const { return subscriptionList_.generation() - 1; }

    using Call = ScriptedSubscriptionRepository::Call;
    // Declared before repository_, which takes it in its initializer; members are initialized in
    // this order.
    TimePoint start_ = scheduler_.now();
    ScriptedSubscriptionRepository repository_{scheduler_, start_};
    AsyncValue<int> allServers_{[] { return zero(); }};
    AsyncValue<int> subscriptionList_{[] { return zero(); }};
    std::unique_ptr<SubscriptionLocalDataSource> subscriptions_;
    std::unique_ptr<SubscriptionAutoUpdater> updater_;
    std::optional<bool> launched_;
};

// A missing, zero or negative interval is never due here. With a positive one, a subscription is
// due if it was never updated, if the full interval has gone by, or if its last update lies in the
// future.
TEST(SubscriptionDueTest, NormalPassRules) {
    const TimePoint now = FakeScheduler::defaultStart();
    struct Case {
        const char* name;
        std::optional<std::int64_t> hours;
        std::optional<TimePoint> last;
        bool due;
    };
    // The bounds are exact: with 1 h, 59 min is too early and 60 min is due. The largest interval
    // would overflow 64 bits if turned into seconds, and must still come out as not due.
    const Case cases[] = {
        {"no interval, never updated", std::nullopt, std::nullopt, false},
        {"interval 0", 0, std::nullopt, false},
        {"negative interval", -3, std::nullopt, false},
        {"never updated", 1, std::nullopt, true},
        {"59 min ago, 1 h", 1, now - 59min, false},
        {"exactly 1 h ago", 1, now - 60min, true},
        {"just short of 24 h", 24, now - 24h + 1s, false},
        {"a day ago, 24 h", 24, now - 24h, true},
        {"in the future", 1, now + 5min, true},
        {"largest interval", std::numeric_limits<std::int64_t>::max(), now - 24h * 365 * 50, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isDueForAutoUpdate(subscription(u"s"_qs, c.hours, c.last), now), c.due);
    }
}

// The launch pass takes all three, though a has no interval, c has 0 and b was updated only 59 min
// ago.
TEST_F(SubscriptionAutoUpdaterTest, LaunchRefreshesAllInStoreOrderAndTheFirstTickFollowsThePass) {
    store({subscription(u"a"_qs, std::nullopt), subscription(u"b"_qs, 1, start_ - 59min),
           subscription(u"c"_qs, 0)});
    setAutoUpdate(true);
    // Making it starts nothing.
    EXPECT_FALSE(updater().isTimerRunning());
    launch();
    // Three refreshes of 10 s end at 30 s, so the pass is still running at 29 s and done at 31 s.
    run(29s);
    EXPECT_FALSE(launched_.has_value());
    run(2s);
    ASSERT_EQ(launched_, true);
    EXPECT_EQ(repository_.calls,
              (std::vector<Call>{{urlOf(u"a"_qs), 0}, {urlOf(u"b"_qs), 10}, {urlOf(u"c"_qs), 20}}));
    // One reading for the whole pass, not one for each subscription.
    EXPECT_EQ(serverListReloads(), 1u);
    EXPECT_EQ(subscriptionListReloads(), 1u);
    EXPECT_TRUE(updater().isTimerRunning());

    // The timer started when the pass ended, at 30 s.
    run(1798s);
    // The clock is at 1829 s, one second before the tick at 30 + 1800. On that tick only b is due,
    // as a and c have no positive interval.
    EXPECT_EQ(repository_.calls.size(), 3u);
    run(3s);
    ASSERT_EQ(repository_.calls.size(), 4u);
    EXPECT_EQ(repository_.calls.back(), (Call{urlOf(u"b"_qs), 1830}));

    // Once a start.
    launched_.reset();
    launch();
    run(60s);
    EXPECT_EQ(launched_, true);
    EXPECT_EQ(repository_.calls.size(), 4u);
}

// The 3700 s would cover two ticks of 1800 s if a timer had been started.
TEST_F(SubscriptionAutoUpdaterTest, LaunchWithAutoUpdateOffDoesNothing) {
    store({subscription(u"a"_qs, 1)});
    launch();
    run(3700s);
    EXPECT_EQ(launched_, true);
    EXPECT_TRUE(repository_.calls.empty());
    EXPECT_FALSE(updater().isTimerRunning());
    EXPECT_EQ(scheduler_.activeTimers(), 0u);
}

TEST_F(SubscriptionAutoUpdaterTest, TurningOnRefreshesWhatIsDueAtOnceThenOnEveryTick) {
    store({subscription(u"a"_qs, std::nullopt), subscription(u"b"_qs, 1, start_ - 59min),
           subscription(u"d"_qs, 2)});
    // The updater has to exist before the switch is turned on, or it would not see the change.
    updater();
    setAutoUpdate(true);
    EXPECT_TRUE(updater().isTimerRunning());
    run(20s);
    // Only d has never been updated and has an interval; b becomes due a minute after the start.
    EXPECT_EQ(repository_.calls, (std::vector<Call>{{urlOf(u"d"_qs), 0}}));

    // Turning on again while on changes nothing.
    setAutoUpdate(true);
    // This ends at 1811 s. A timer started anew at 20 s would tick at 1820 s, so b at 1800 s shows
    // the first timer is still running. The repository stores no update time, which is why d is
    // due again.
    run(1791s);
    EXPECT_EQ(
        repository_.calls,
        (std::vector<Call>{{urlOf(u"d"_qs), 0}, {urlOf(u"b"_qs), 1800}, {urlOf(u"d"_qs), 1810}}));

    // Off in the middle of the next tick's pass: the pass finishes, the timer is gone at once.
    run(1794s);
    // The clock is at 3605 s: the tick at 3600 s has started b, and d follows at 3610 s although
    // the switch is off by then.
    ASSERT_EQ(repository_.calls.size(), 4u);
    setAutoUpdate(false);
    EXPECT_FALSE(updater().isTimerRunning());
    run(3h);
    EXPECT_EQ(repository_.calls.back(), (Call{urlOf(u"d"_qs), 3610}));
    EXPECT_EQ(repository_.calls.size(), 5u);
    EXPECT_FALSE(updater().isBusy());
}

TEST_F(SubscriptionAutoUpdaterTest, OnePassAtATimeAndFailuresAreSkipped) {
    store({subscription(u"a"_qs, 1), subscription(u"b"_qs, 1), subscription(u"c"_qs, 1)});
    repository_.failing = {urlOf(u"a"_qs)};
    spawn(updater().runPass(false), "pass");
    run(5s);
    // Asked for while one runs: dropped, not queued.
    spawn(updater().runPass(true), "dropped pass");
    // Long enough for three more refreshes, which a queued pass would have made. The failure of a
    // does not keep b and c from their turn.
    run(60s);
    EXPECT_EQ(repository_.calls,
              (std::vector<Call>{{urlOf(u"a"_qs), 0}, {urlOf(u"b"_qs), 10}, {urlOf(u"c"_qs), 20}}));
    EXPECT_EQ(serverListReloads(), 1u);
    EXPECT_FALSE(updater().isBusy());

    // Nothing refreshed: nothing is read again, and the next pass still runs.
    repository_.failing = {urlOf(u"a"_qs), urlOf(u"b"_qs), urlOf(u"c"_qs)};
    spawn(updater().runPass(true), "failing pass");
    run(60s);
    EXPECT_EQ(repository_.calls.size(), 6u);
    EXPECT_EQ(serverListReloads(), 1u);
    EXPECT_EQ(subscriptionListReloads(), 1u);
    EXPECT_FALSE(updater().isBusy());
}

// The box holds one good record and one whose URL is a number. Reading the list throws before any
// refresh, so the good one is not fetched either.
TEST_F(SubscriptionAutoUpdaterTest, AnUnreadableStoreReachesTheCallerAndClearsTheFlag) {
    store({subscription(u"a"_qs, 1)});
    awaitTask(storage_->openSubscriptionsBox())->put(u"broken"_qs, Json{{"url", 5}});
    setAutoUpdate(true);
    launch();
    run(5s);
    EXPECT_EQ(launched_, false);
    EXPECT_FALSE(updater().isBusy());
    EXPECT_TRUE(repository_.calls.empty());
    // A busy flag left set by the failed launch would drop this pass without an error, so the
    // throw also shows that the flag was cleared.
    EXPECT_THROW(awaitTask(updater().runPass(true)), TypeError);
    EXPECT_FALSE(updater().isBusy());
}

TEST_F(SubscriptionAutoUpdaterTest, GoingAwayStopsTheTimer) {
    setAutoUpdate(true);
    updater().ensureStarted();
    run(1s);
    EXPECT_TRUE(updater().isTimerRunning());
    // Destroying the updater must cancel its timer, or the next tick would call into a dead
    // object.
    updater_.reset();
    EXPECT_EQ(scheduler_.activeTimers(), 0u);
}

}  // namespace
}  // namespace orvane::test
