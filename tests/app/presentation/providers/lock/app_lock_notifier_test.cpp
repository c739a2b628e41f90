// The lock's state holder over the real service, a real "settings" store in a private folder, a
// fake protected store, a fake local authentication and a virtual clock.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/platform/native_channel.h"
#include "app/core/storage/app_local_storage.h"
#include "app/core/storage/kv_store.h"
#include "app/presentation/providers/lock/app_lock_notifier.h"
#include "channel/method_channel.h"
#include "tests/fakes/fake_local_auth.h"
#include "tests/fakes/fake_protected_store.h"
#include "tests/fakes/fake_scheduler.h"
#include "tests/support/app_stores.h"
#include "tests/support/await_task.h"
#include "tests/support/run_on_clock.h"

namespace orvane {

// Lets the test framework print the fields in failure messages. It is found through the namespace
// of AppLockState, so it has to stay outside the unnamed namespace below.
void PrintTo(const AppLockState& s, std::ostream* os) {
    *os << "{loaded " << s.loaded << ", pinSet " << s.pinSet << ", biometricEnabled "
        << s.biometricEnabled << ", biometricAvailable " << s.biometricAvailable << ", locked "
        << s.locked << ", pinLength " << (s.pinLength ? std::to_string(*s.pinLength) : "none")
        << "}";
}

namespace {

using namespace std::chrono_literals;
namespace keys = app_lock_keys;

// The three switches and the lock flag are neighbouring bools, so a swapped pair still compiles:
// the order is PIN, biometrics enabled, biometrics available, locked.
AppLockState loadedState(bool pinSet, bool biometricEnabled, bool biometricAvailable, bool locked,
                         std::optional<int> pinLength) {
    AppLockState state;
    state.loaded = true;
    state.pinSet = pinSet;
    state.biometricEnabled = biometricEnabled;
    state.biometricAvailable = biometricAvailable;
    state.locked = locked;
    state.pinLength = pinLength;
    return state;
}

// A protected store whose reads answer a few milliseconds later, like a keychain behind a bus.
class SlowProtectedStore final : public ProtectedStore {
  public:
    SlowProtectedStore(ProtectedStore& inner, Scheduler& clock) : inner_(inner), clock_(clock) {}
    QCoro::Task<std::optional<QString>> read(QString key) override {
        // The value is fetched before the wait, so the caller gets what the store held when it
        // asked, even if a PIN is set during the 5 ms. The wait runs on the given clock and ends
        // only when a test turns it.
        auto value = co_await inner_.read(key);
        co_await clock_.delay(5ms);
        co_return value;
    }
    QCoro::Task<void> write(QString key, QString value) override {
        co_await inner_.write(key, value);
    }
    QCoro::Task<void> remove(QString key) override { co_await inner_.remove(key); }

  private:
    // Both are borrowed and must outlive this object.
    ProtectedStore& inner_;
    Scheduler& clock_;
};

// Public: the case table arranges each case through the fixture.
class AppLockNotifierTest : public testing::Test {
  public:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        settings_ = KvStore::open({QStringLiteral("settings"), dir_.path(), nullptr});
    }
    void TearDown() override {
        // The holder refers to the service and the service works on the store, so they go in that
        // order.
        notifier_.reset();
        service_.reset();
        settings_->close();
    }

    // Starts the program's side anew over the same store: a new service and a new holder, which
    // loads at once.
    AppLockNotifier& start() {
        // The old holder must be gone before the service it refers to is replaced in the next
        // line.
        notifier_.reset();
        service_ = std::make_unique<AppLockService>(settings_, *protectedStore_, auth_, clock_);
        notifier_ = std::make_unique<AppLockNotifier>(*service_);
        announced_.clear();
        // Listening begins after the holder is built, so a load that finishes later is recorded as
        // well. Tests that count announcements therefore wait for settled() and clear the list
        // first.
        listening_ = notifier_->listen(
            [this](const AppLockState*, const AppLockState& next) { announced_.push_back(next); });
        return *notifier_;
    }
    void restart() {
        // Closing and opening again makes the next start read what reached the folder. The fakes
        // are kept, so biometrics switched on before a restart are still there after it.
        settings_->close();
        settings_ = KvStore::open({QStringLiteral("settings"), dir_.path(), nullptr});
        start();
    }
    template <typename T>
    T run(QCoro::Task<T> task) {
        return test::runOnClock(clock_, std::move(task));
    }
    void store(const char* key, const char* value) {
        // Values go in as JSON strings, including flags and numbers: the switch is "true" and the
        // length "6", not a bool or an int.
        settings_->put(QString::fromLatin1(key), std::string(value));
    }
    std::optional<Json> stored(const char* key) const {
        return settings_->get(QString::fromLatin1(key));
    }
    // The state once loading has had time to finish.
    const AppLockState& settled() {
        // The number of turns is bounded, so a load that never ends returns the unloaded state and
        // fails the comparison instead of hanging the test.
        for (int i = 0; i < 1000 && !notifier_->value().loaded; ++i) {
            test::turnClock(clock_);
        }
        return notifier_->value();
    }

    QTemporaryDir dir_;
    std::shared_ptr<KvStore> settings_;
    test::FakeProtectedStore protected_;
    // A test can point this at another store, but only before start(), which hands it to the new
    // service.
    ProtectedStore* protectedStore_ = &protected_;
    test::FakeLocalAuth auth_;
    test::FakeScheduler clock_;
    std::unique_ptr<AppLockService> service_;
    std::unique_ptr<AppLockNotifier> notifier_;
    ListenerHandle listening_;
    std::vector<AppLockState> announced_;
};

TEST(AppLockStateTest, CopyWithKeepsWhatItIsNotGivenAndClearingTheLengthWins) {
    const AppLockState state = loadedState(true, true, true, false, 6);
    EXPECT_EQ(state.copyWith({}), state);
    EXPECT_EQ(state.copyWith({.locked = true}), loadedState(true, true, true, true, 6));
    // With a new length of 8 and the clear flag together, the result has no length.
    EXPECT_EQ(state.copyWith({.pinLength = 8, .clearPinLength = true}),
              loadedState(true, true, true, false, std::nullopt));
    AppLockState fresh;
    const AppLockState changed =
        fresh.copyWith({.pinSet = true, .biometricEnabled = true, .locked = true, .pinLength = 4});
    // Neither field was named in the change, so both keep the false of a fresh state, even though
    // a PIN and the biometric switch were set.
    EXPECT_FALSE(changed.loaded);
    EXPECT_FALSE(changed.biometricAvailable);
}

TEST_F(AppLockNotifierTest, LoadingReadsTheStoredStateAndEveryStartWithAPinIsLocked) {
    struct Case {
        const char* name;
        std::function<void(AppLockNotifierTest&)> arrange;
        AppLockState expected;
    };
    const auto pin = [](AppLockNotifierTest& t) {
        t.store(keys::pinHash, "aGFzaA==");
        t.store(keys::pinSalt, "c2FsdA==");
        t.store(keys::pinLength, "6");
    };
    const Case cases[] = {
        {"fresh install", [](AppLockNotifierTest&) {},
         loadedState(false, false, false, false, std::nullopt)},
        {"PIN, switch on, biometrics there",
         [&](AppLockNotifierTest& t) {
             pin(t);
             t.store(keys::biometric, "true");
             t.auth_.withBiometrics();
         },
         loadedState(true, true, true, true, 6)},
        {"PIN, switch on, no biometrics",
         [&](AppLockNotifierTest& t) {
             pin(t);
             // The stored switch alone is not enough: the state shows biometrics enabled only when
             // they are also available, so "true" without a sensor gives false.
             t.store(keys::biometric, "true");
         },
         loadedState(true, false, false, true, 6)},
        {"PIN, switch off, biometrics there",
         [&](AppLockNotifierTest& t) {
             pin(t);
             t.store(keys::biometric, "false");
             t.auth_.withBiometrics();
         },
         loadedState(true, false, true, true, 6)},
        {"PIN with a length that is no number",
         [&](AppLockNotifierTest& t) {
             pin(t);
             // Overwrites the 6 that pin() stored. The PIN still counts and locks; just its length
             // becomes unknown.
             t.store(keys::pinLength, "x");
         },
         loadedState(true, false, false, true, std::nullopt)},
        // No PIN here, so the protected store is asked, and fails.
        {"reading fails",
         [](AppLockNotifierTest& t) {
             t.store(keys::biometric, "true");
             t.auth_.withBiometrics();
             // Loading still ends, with loaded true, but the rest falls back to false and no
             // length, although the switch is stored and biometrics are there.
             t.protected_.failReads = true;
         },
         loadedState(false, false, false, false, std::nullopt)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so leftovers of the previous case are wiped before the next
        // is arranged. The fakes are assigned in place and keep their addresses, so the references
        // held by the last service and protectedStore_ stay valid.
        settings_->clear();
        protected_ = test::FakeProtectedStore();
        auth_ = test::FakeLocalAuth();
        c.arrange(*this);
        start();
        EXPECT_EQ(settled(), c.expected);
    }
}

TEST_F(AppLockNotifierTest, TransitionsAnnounceOnlyRealChanges) {
    AppLockNotifier& lock = start();
    ASSERT_TRUE(settled().loaded);
    // Drops the announcement of the load itself, so the counts below start at zero.
    announced_.clear();

    lock.lock();    // no PIN
    lock.unlock();  // not locked
    EXPECT_TRUE(announced_.empty());

    // Setting the PIN is the first announcement and leaves the app unlocked; the lock() below is
    // the second, and repeating it adds none.
    run(lock.setPin(QStringLiteral("1234")));
    EXPECT_EQ(lock.value(), loadedState(true, false, false, false, 4));
    lock.lock();
    EXPECT_EQ(lock.value(), loadedState(true, false, false, true, 4));
    lock.lock();
    EXPECT_EQ(announced_.size(), 2u) << "a second lock changes nothing";

    // The answers leave the state alone.
    EXPECT_TRUE(run(lock.verifyPin(QStringLiteral("1234"))));
    EXPECT_FALSE(run(lock.verifyPin(QStringLiteral("4321"))));
    // Biometrics appear after this start has loaded. Authenticating works at once, but the state
    // keeps the availability it read at the beginning, which the switch further down depends on.
    auth_.withBiometrics();
    auth_.userPasses = true;
    EXPECT_TRUE(run(lock.authenticateBiometric(QStringLiteral("Authenticate to open Orvane"))));
    EXPECT_EQ(announced_.size(), 2u);

    // A new PIN also releases the lock and replaces the length: locked with 4 becomes unlocked
    // with 6.
    run(lock.setPin(QStringLiteral("246810")));  // while locked
    EXPECT_EQ(lock.value(), loadedState(true, false, false, false, 6));
    lock.lock();
    lock.unlock();
    EXPECT_EQ(lock.value(), loadedState(true, false, false, false, 6));

    // Biometrics were unavailable when this start read them: the switch is stored, not shown on.
    run(lock.setBiometricEnabled(true));
    EXPECT_EQ(stored(keys::biometric), Json("true"));
    EXPECT_FALSE(lock.value().biometricEnabled);

    run(lock.disableLock());
    EXPECT_EQ(lock.value(), loadedState(false, false, false, false, std::nullopt));
    // Asks the service as well, so the PIN is gone from storage and not just from the shown state.
    EXPECT_FALSE(run(service_->isPinSet()));
}

TEST_F(AppLockNotifierTest, APinSurvivesARestartAndTheNextStartBeginsLocked) {
    start();
    settled();
    run(notifier_->setPin(QStringLiteral("97531")));
    run(notifier_->setBiometricEnabled(true));

    restart();
    EXPECT_EQ(settled(), loadedState(true, false, false, true, 5))
        << "the switch stays off while biometrics are unavailable";
    EXPECT_TRUE(run(notifier_->verifyPin(QStringLiteral("97531"))));
    // Unlocks before the second restart, so the locked state expected there comes from the start
    // and not from being left locked.
    notifier_->unlock();

    // Availability is read during loading, so it has to change before the restart. The switch
    // stored earlier then shows as on without being set again.
    auth_.withBiometrics();
    restart();
    EXPECT_EQ(settled(), loadedState(true, true, true, true, 5));
    // Turning the switch off while locked changes that one field: availability, lock and length
    // stay.
    run(notifier_->setBiometricEnabled(false));
    EXPECT_EQ(notifier_->value(), loadedState(true, false, true, true, 5));
}

TEST_F(AppLockNotifierTest, FailedChangesPassOnAndLeaveTheStateAsItWas) {
    start();
    settled();
    run(notifier_->setPin(QStringLiteral("1234")));
    const AppLockState before = notifier_->value();
    announced_.clear();

    // The service shares this store, so closing it here makes its writes throw. The holder may
    // change its state only after a write has succeeded, which is why nothing is announced.
    settings_->close();  // every write now fails
    EXPECT_THROW(run(notifier_->setPin(QStringLiteral("5678"))), StateError);
    EXPECT_THROW(run(notifier_->setBiometricEnabled(true)), StateError);
    EXPECT_THROW(run(notifier_->disableLock()), StateError);
    EXPECT_EQ(notifier_->value(), before);
    EXPECT_TRUE(announced_.empty());
    // Gives TearDown an open store to close.
    settings_ = KvStore::open({QStringLiteral("settings"), dir_.path(), nullptr});
}

TEST_F(AppLockNotifierTest, APinSetWhileLoadingIsNotUndoneByTheLoadedState) {
    SlowProtectedStore slow(protected_, clock_);
    // Must be set before start(), since the service takes its protected store when it is built.
    protectedStore_ = &slow;
    AppLockNotifier& lock = start();
    // Loading waits on the protected store (no PIN here yet); the PIN setup does not.
    auto setting = test::startTask(lock.setPin(QStringLiteral("1234")));
    test::turnUntilDone(clock_, setting);
    test::takeResult(setting);
    // The load read "no PIN" before the setup finished, so applying its answer would give false
    // and no length. The PIN of 4 digits has to survive, and the app stays unlocked because the
    // user has just set it, unlike a start that finds a PIN.
    EXPECT_EQ(settled(), loadedState(true, false, false, false, 4));
    // The slow store is a local of this test and disappears before TearDown runs, so the holder
    // and service that use it are dropped here.
    notifier_.reset();
    service_.reset();
}

TEST_F(AppLockNotifierTest, TheContainerMakesOneServiceAndAHolderThatLoadsAtOnce) {
    // The app's own storage opens the settings in this test, so the fixture's store is closed
    // first.
    settings_->close();
    test::FakeProtectedStore protectedStore;
    AppLocalStorage storage(protectedStore, dir_.filePath("Documents"), dir_.filePath("program"));
    test::awaitTask(storage.initialize());
    auto settings = storage.settingsBox();
    // Hash and salt are stored without a length, which is why the length read below is an invalid
    // QVariant although a PIN is set.
    settings->put(QString::fromLatin1(keys::pinHash), std::string("aGFzaA=="));
    settings->put(QString::fromLatin1(keys::pinSalt), std::string("c2FsdA=="));
    MethodChannel channel(kVpnChannelName);
    {
        // The inner scope destroys the container, and with it the service and holder, before the
        // stores are closed.
        AppContainer container(PlatformBundle{storage, protectedStore, clock_, channel, auth_});
        AppLockNotifier& lock = container.get<AppLockNotifier>();
        EXPECT_TRUE(container.has<AppLockService>());
        EXPECT_EQ(&container.get<AppLockNotifier>(), &lock);
        // No clock turn is needed: with a PIN in the settings, loading does not wait for the
        // protected store and is finished when get() returns.
        EXPECT_TRUE(lock.value().loaded);
        EXPECT_TRUE(lock.locked());
        EXPECT_EQ(lock.pinLengthValue(), QVariant());
    }
    test::closeAppStores();
    settings_ = KvStore::open({QStringLiteral("settings"), dir_.path(), nullptr});
}

}  // namespace
}  // namespace orvane
