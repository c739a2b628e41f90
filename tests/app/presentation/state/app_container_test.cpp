/*
 * Checks how the application container makes, shares and destroys holders, using small holders
 * that exist for these tests. HolderFactory specialisations tell the container how to build them,
 * and a factory may ask the container for another holder while it runs, which is how dependencies
 * and the deliberate cycle arise. The fixture stores the text "hello" before the container exists;
 * Greeting reads it when made, and GreetingLength works out its length on the fake clock.
 * Destructors write to one shared list, so a test can compare the order in which holders went
 * away.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/platform/native_channel.h"
#include "app/core/storage/app_local_storage.h"
#include "app/core/utils/errors.h"
#include "app/presentation/state/app_container.h"
#include "app/presentation/state/async_value.h"
#include "app/presentation/state/state_holder.h"
#include "channel/method_channel.h"
#include "tests/fakes/fake_local_auth.h"
#include "tests/fakes/fake_protected_store.h"
#include "tests/fakes/fake_scheduler.h"
#include "tests/support/app_stores.h"
#include "tests/support/await_task.h"

namespace orvane {

namespace {

using namespace std::chrono_literals;

// Test-only holders, made through the same factories as the application's.
std::vector<std::string>& destructionOrder() {
    // A function-local static lives as long as the process, so names left by one test are still
    // there in the next until SetUp clears them.
    static std::vector<std::string> names;
    return names;
}

// A missing entry and an entry that is not a string both give a null QString; the type is checked
// before the conversion.
QString readGreeting(AppLocalStorage& storage) {
    const std::optional<Json> stored = storage.settingsBox()->get(QStringLiteral("greeting"));
    return stored && stored->is_string() ? QString::fromStdString(stored->get<std::string>())
                                         : QString();
}

// A text from the settings store, read when the holder is made.
class Greeting final : public StateHolder<QString> {
  public:
    // The store is read once, here. A later set() changes the holder's value but does not write to
    // the store.
    explicit Greeting(AppLocalStorage& storage) : StateHolder(readGreeting(storage)) {}
    ~Greeting() override { destructionOrder().push_back("Greeting"); }
    void set(const QString& text) { setValue(text); }
};

// The text is taken by value so that the coroutine keeps its own copy across the pause, even if
// the greeting changes meanwhile. The clock is a plain pointer and must outlive the wait.
QCoro::Task<int> measureLater(QString text, Scheduler* clock) {
    co_await clock->delay(10ms);
    co_return static_cast<int>(text.size());
}

// The length of the greeting, worked out after a pause on the platform's clock.
class GreetingLength final : public AsyncValue<int> {
  public:
    // The computation keeps references to the greeting and the clock, so both must outlive this
    // holder. It reads the greeting afresh on each run, before the pause starts.
    GreetingLength(Greeting& greeting, Scheduler& clock)
        : AsyncValue([&greeting, &clock] { return measureLater(greeting.value(), &clock); }) {
        // Without this a new greeting would not start a new run, and the old length would stay.
        watch(greeting);
    }
    ~GreetingLength() override { destructionOrder().push_back("GreetingLength"); }
};

// Needs itself through a partner.
class Ouroboros final : public HolderBase {};
class Partner final : public HolderBase {};

// Fails to be made the first time it is asked for.
class Fragile final : public HolderBase {
  public:
    static inline int attempts = 0;
};

}  // namespace

// The specialisations stand outside the unnamed namespace because a template can be specialised
// only in a namespace that encloses it.
template <>
struct HolderFactory<Greeting> {
    static std::unique_ptr<Greeting> create(AppContainer& container) {
        return std::make_unique<Greeting>(container.platform().storage);
    }
};

template <>
struct HolderFactory<GreetingLength> {
    static std::unique_ptr<GreetingLength> create(AppContainer& container) {
        // Asking for the Greeting here means it is complete before the GreetingLength constructor
        // receives it.
        return std::make_unique<GreetingLength>(container.get<Greeting>(),
                                                container.platform().scheduler);
    }
};

template <>
struct HolderFactory<Ouroboros> {
    // Declared without a body because the two factories need each other: the body asks for
    // Partner, whose specialisation has to come first.
    static std::unique_ptr<Ouroboros> create(AppContainer& container);
};

template <>
struct HolderFactory<Partner> {
    static std::unique_ptr<Partner> create(AppContainer& container) {
        container.get<Ouroboros>();
        return std::make_unique<Partner>();
    }
};

// Asking for Ouroboros enters this factory, then Partner's, which asks for Ouroboros again while
// it is still being made. The container throws there, so neither make_unique is reached.
std::unique_ptr<Ouroboros> HolderFactory<Ouroboros>::create(AppContainer& container) {
    container.get<Partner>();
    return std::make_unique<Ouroboros>();
}

template <>
struct HolderFactory<Fragile> {
    static std::unique_ptr<Fragile> create(AppContainer&) {
        // The count goes up before the throw: the first attempt sees 0 and fails, the second sees
        // 1 and succeeds, leaving 2.
        if (Fragile::attempts++ == 0) {
            throw std::runtime_error("not yet");
        }
        return std::make_unique<Fragile>();
    }
};

namespace {

// The container on fakes: real stores in a private folder, a fake protected store and clock, the
// in-process channel.
class AppContainerTest : public testing::Test {
  protected:
    // The order matters: the store is initialised before its settings box is used, and the
    // greeting is saved before a holder can read it.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        storage_ = std::make_unique<AppLocalStorage>(protectedStore_, dir_.filePath("Documents"),
                                                     dir_.filePath("program"));
        test::awaitTask(storage_->initialize());
        storage_->settingsBox()->put(QStringLiteral("greeting"), "hello");
        container_ = std::make_unique<AppContainer>(
            PlatformBundle{*storage_, protectedStore_, scheduler_, channel_, localAuth_});
        // Drops the names that holders of an earlier test added when their container was
        // destroyed.
        destructionOrder().clear();
    }
    // The container goes first, since its holders work on the stores that are closed next.
    void TearDown() override {
        container_.reset();
        test::closeAppStores();
    }

    // Members are destroyed in reverse order, so the folder outlasts the storage that keeps its
    // files there, and the fakes outlast the container that refers to them.
    QTemporaryDir dir_;
    test::FakeProtectedStore protectedStore_;
    test::FakeScheduler scheduler_;
    MethodChannel channel_{kVpnChannelName};
    test::FakeLocalAuth localAuth_;
    std::unique_ptr<AppLocalStorage> storage_;
    std::unique_ptr<AppContainer> container_;
};

TEST_F(AppContainerTest, MakesEachHolderOnFirstUseOnceFromItsPlatform) {
    EXPECT_EQ(&container_->platform().storage, storage_.get());
    EXPECT_EQ(&container_->platform().channel, &channel_);
    EXPECT_FALSE(container_->has<Greeting>()) << "nothing is made before it is asked for";

    Greeting& greeting = container_->get<Greeting>();
    EXPECT_EQ(&container_->get<Greeting>(), &greeting);
    EXPECT_EQ(greeting.value(), QStringLiteral("hello")) << "read through the bundle's storage";
    EXPECT_TRUE(container_->has<Greeting>());
}

TEST_F(AppContainerTest, DependenciesAreMadeFirstFollowedAndDestroyedLast) {
    GreetingLength& length = container_->get<GreetingLength>();
    EXPECT_TRUE(container_->has<Greeting>());
    scheduler_.advance(10ms);
    ASSERT_NE(length.value().data(), nullptr);
    EXPECT_EQ(*length.value().data(), 5);

    container_->get<Greeting>().set(QStringLiteral("hi"));
    // The change is followed at once, but the new length, 2 for "hi", needs another 10 ms on the
    // fake clock.
    EXPECT_TRUE(length.value().isLoading());
    scheduler_.advance(10ms);
    EXPECT_EQ(*length.value().data(), 2);

    // GreetingLength refers to Greeting, so the dependent has to go before what it depends on.
    container_.reset();
    EXPECT_EQ(destructionOrder(), (std::vector<std::string>{"GreetingLength", "Greeting"}));
}

TEST_F(AppContainerTest, AHolderThatNeedsItselfIsRefusedAndAFailedOneIsTriedAgain) {
    EXPECT_THROW(container_->get<Ouroboros>(), StateError);
    EXPECT_THROW(container_->get<Ouroboros>(), StateError) << "nothing half-made was kept";
    // Partner's factory was entered but left by the exception, so no Partner was stored.
    EXPECT_FALSE(container_->has<Partner>());

    // The counter is static, so it is set back here for the test to hold when repeated in one
    // process.
    Fragile::attempts = 0;
    EXPECT_THROW(container_->get<Fragile>(), std::runtime_error);
    EXPECT_FALSE(container_->has<Fragile>());
    EXPECT_NO_THROW(container_->get<Fragile>());
    EXPECT_EQ(Fragile::attempts, 2);
    // The earlier failures leave the container able to make other holders.
    EXPECT_EQ(container_->get<Greeting>().value(), QStringLiteral("hello"));
}

}  // namespace
}  // namespace orvane
