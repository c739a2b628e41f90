/*
 * Checks how an AsyncValue moves between loading, data and error when its computation runs again,
 * fails or is overtaken. Each run adds a Call that the test finishes by hand, so runs can end in
 * whatever order a case needs; awaitCall turns the outcome into a number or a StateError. Waiting
 * coroutines resume through the event loop, so an outcome has to be followed by runLoop before its
 * effect is checked. Announced states are written as short texts and compared in order. The later
 * tests look at the QML properties, at get(), at a holder destroyed during a run and at one value
 * built on another.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/core/async/first_event.h"
#include "app/core/utils/errors.h"
#include "app/presentation/state/async_value.h"
#include "app/presentation/state/state_holder.h"

namespace orvane {
namespace {

class Counter final : public StateHolder<int> {
  public:
    Counter() : StateHolder(0) {}
    void set(int next) { setValue(next); }
};

// One run of a computation, finished by the test: a number, or the text of a failure.
struct Call {
    FirstEvent<std::variant<int, std::string>> outcome;
};

// The shared pointer is taken by value, so the Call stays alive while this coroutine waits, even
// if the test's own list is gone.
QCoro::Task<int> awaitCall(std::shared_ptr<Call> call) {
    const auto outcome = co_await call->outcome;
    // get_if gives null when the outcome is a number, so the std::get<int> below is reached only
    // when it holds an int.
    if (const auto* failure = std::get_if<std::string>(&outcome)) {
        throw StateError(*failure);
    }
    co_return std::get<int>(outcome);
}

// Resumptions run on a later turn of the loop.
void runLoop() {
    // sendPostedEvents does not wait for new events. The repeated passes cover work queued by an
    // earlier one, such as timesTen resuming after the value it awaits has settled.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
    }
}

// Data kept from an earlier run is shown in brackets: a reload after 1 reads "loading(1)" and a
// failed reload "error offline(1)", while a first load is plain "loading".
std::string describe(const AsyncState<int>& state) {
    const std::string data = state.data() ? std::to_string(*state.data()) : std::string();
    switch (state.status()) {
        case AsyncStatus::data:
            return data;
        case AsyncStatus::loading:
            return data.empty() ? "loading" : "loading(" + data + ")";
        case AsyncStatus::error:
            return "error " + state.errorText().toStdString() +
                   (data.empty() ? "" : "(" + data + ")");
    }
    return "?";
}

// A value worked out by calls the test finishes, watching a counter; every announcement recorded.
struct Scenario {
    // The listener is attached in changes-only fashion, so the initial loading state does not
    // appear in the announced list.
    Scenario() {
        value_.watch(source_);
        heard_ = value_.listen([this](const AsyncState<int>*, const AsyncState<int>& next) {
            announced_.push_back(describe(next));
        });
    }

    // Runs are numbered from 0 in the order they started; at() throws if the numbered run has not
    // begun. The loop is turned before returning, so the caller can check the result at once.
    void finish(std::size_t call, int result) {
        calls_.at(call)->outcome.set(result);
        runLoop();
    }
    void fail(std::size_t call, const std::string& text) {
        calls_.at(call)->outcome.set(text);
        runLoop();
    }

    // The order of these members matters: the computation appends to calls_ and value_ watches
    // source_, so both are declared before value_ and destroyed after it.
    std::vector<std::shared_ptr<Call>> calls_;
    Counter source_;
    AsyncValue<int> value_{[this] {
        calls_.push_back(std::make_shared<Call>());
        return awaitCall(calls_.back());
    }};
    std::vector<std::string> announced_;
    ListenerHandle heard_;
};

// Scenario is a plain struct so that the table below can make a fresh one per row, while the
// fixture tests get the same members by inheritance.
class AsyncValueTest : public testing::Test, protected Scenario {};

TEST(AsyncValueStatesTest, StatesAndAnnouncements) {
    // A row gives the steps, the announcements expected in order and the number of runs started.
    const struct {
        const char* name;
        std::function<void(Scenario&)> act;
        std::vector<std::string> announced;
        std::size_t calls;
    } cases[] = {
        {"first read", [](Scenario& t) { t.finish(0, 1); }, {"1"}, 1},
        {"reload keeps the data readable",
         [](Scenario& t) {
             t.finish(0, 1);
             t.value_.invalidate();
             t.finish(1, 2);
         },
         {"1", "loading(1)", "2"},
         2},
        {"the same data again still settles",
         [](Scenario& t) {
             // The data is 1 before and after, but the state passes through loading in between, so
             // the return to 1 is a change and is announced.
             t.finish(0, 1);
             t.value_.invalidate();
             t.finish(1, 1);
         },
         {"1", "loading(1)", "1"},
         2},
        {"stale completion after the newer one",
         [](Scenario& t) {
             // Run 0 is still pending, so the state is already loading and the invalidation
             // announces nothing. Run 1 then settles with 2, and the 1 from run 0 is dropped.
             t.value_.invalidate();
             t.finish(1, 2);
             t.finish(0, 1);
         },
         {"2"},
         2},
        {"stale completion before the newer one",
         [](Scenario& t) {
             t.value_.invalidate();
             // The overtaken run ends first here; its 1 must not appear even for a moment, and the
             // value goes on loading until run 1 ends.
             t.finish(0, 1);
             t.finish(1, 2);
         },
         {"2"},
         2},
        {"stale failure",
         [](Scenario& t) {
             t.value_.invalidate();
             // A failure of an overtaken run is dropped just like a result, so no error is
             // announced.
             t.fail(0, "late");
             t.finish(1, 2);
         },
         {"2"},
         2},
        {"error", [](Scenario& t) { t.fail(0, "offline"); }, {"error offline"}, 1},
        {"error after data keeps the data",
         [](Scenario& t) {
             t.finish(0, 1);
             t.value_.invalidate();
             t.fail(1, "offline");
         },
         {"1", "loading(1)", "error offline(1)"},
         2},
        {"recovery after an error",
         [](Scenario& t) {
             t.fail(0, "offline");
             // There was no data before the error, so the reload is plain "loading" without
             // brackets.
             t.value_.invalidate();
             t.finish(1, 3);
         },
         {"error offline", "loading", "3"},
         2},
        {"a watched value's change recomputes",
         [](Scenario& t) {
             t.finish(0, 1);
             // The change of the counter starts run 1. The 50 is simply what the test hands that
             // run; the computation does not read the counter.
             t.source_.set(5);
             t.finish(1, 50);
         },
         {"1", "loading(1)", "50"},
         2},
        {"a watched value set to the same value recomputes nothing",
         [](Scenario& t) {
             t.finish(0, 1);
             // The counter already holds 0, so setting 0 is no change and the number of runs stays
             // at 1.
             t.source_.set(0);
         },
         {"1"},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario t;
        // Read before the steps, so that a row starts with run 0 pending.
        EXPECT_EQ(describe(t.value_.value()), "loading") << "the first read is loading";
        c.act(t);
        EXPECT_EQ(t.announced_, c.announced);
        EXPECT_EQ(t.calls_.size(), c.calls);
    }
}

TEST_F(AsyncValueTest, QmlSeesLoadingErrorAndChanges) {
    QSignalSpy changed(&value_, &HolderBase::changed);
    EXPECT_TRUE(value_.property("loading").toBool());
    fail(0, "offline");
    EXPECT_FALSE(value_.property("loading").toBool());
    EXPECT_TRUE(value_.property("hasError").toBool());
    EXPECT_EQ(value_.property("errorText").toString(), QStringLiteral("offline"));
    // Called by name through the meta-object system, which works only while invalidate is
    // registered there.
    QMetaObject::invokeMethod(&value_, "invalidate");
    EXPECT_TRUE(value_.property("loading").toBool());
    // One change from loading to error and one from error back to loading.
    EXPECT_EQ(changed.count(), 2);
}

// Owns the task it awaits and writes the result, or the text of the exception, into out, which
// must outlive the wait.
QCoro::Task<> record(QCoro::Task<int> task, std::string& out) {
    try {
        out = std::to_string(co_await task);
    } catch (const std::exception& error) {
        out = std::string("threw ") + error.what();
    }
}

TEST_F(AsyncValueTest, GetWaitsForTheNewestComputation) {
    std::string got;
    // A QCoro task starts running when it is called, so the wait for run 0 has begun before the
    // value is invalidated.
    auto waiting = record(value_.get(), got);
    value_.invalidate();
    finish(0, 1);
    EXPECT_EQ(got, "") << "the first run went stale; its result is not the answer";
    finish(1, 2);
    EXPECT_EQ(got, "2");

    std::string failed;
    // The value had settled on 2; invalidating first makes get() wait for run 2 instead of
    // answering with the data it holds.
    value_.invalidate();
    auto failing = record(value_.get(), failed);
    fail(2, "offline");
    EXPECT_EQ(failed, "threw offline");
}

TEST(AsyncValueLifetimeTest, GetFailsWhenTheHolderGoesAwayAndLateResultsAreDropped) {
    // The test shares the Call with the computation, so the outcome can still be set after the
    // holder is gone.
    auto call = std::make_shared<Call>();
    auto value = std::make_unique<AsyncValue<int>>([call] { return awaitCall(call); });
    std::string got;
    auto waiting = record(value->get(), got);
    // Destroying the holder has to end the pending wait with an error, or its coroutine would
    // never resume.
    value.reset();
    runLoop();
    EXPECT_EQ(got, "threw The value is no longer available.");
    // The run finishes with no holder left to take its result.
    call->outcome.set(1);
    EXPECT_NO_FATAL_FAILURE(runLoop());
}

// A failure of the source is thrown out of the co_await, so it becomes the failure of the derived
// value too.
QCoro::Task<int> timesTen(AsyncValue<int>* source) {
    co_return 10 * co_await source->get();
}

TEST(AsyncValueChainTest, AValueThatAwaitsAnotherFollowsIt) {
    std::vector<std::shared_ptr<Call>> calls;
    AsyncValue<int> base([&calls] {
        calls.push_back(std::make_shared<Call>());
        return awaitCall(calls.back());
    });
    AsyncValue<int> derived([&base] { return timesTen(&base); });
    // Awaiting base gives one result; watching it is what starts derived again when base changes.
    derived.watch(base);
    std::vector<std::string> announced;
    ListenerHandle heard = derived.listen([&](const AsyncState<int>*, const AsyncState<int>& next) {
        announced.push_back(describe(next));
    });

    calls.at(0)->outcome.set(2);
    runLoop();
    // The next line uses run 1 without turning the loop, so the new run has to start within
    // invalidate() itself.
    base.invalidate();
    calls.at(1)->outcome.set(3);
    runLoop();
    base.invalidate();
    calls.at(2)->outcome.set(std::string("offline"));
    runLoop();

    // Base passes through loading and then its result, yet derived announces one loading state a
    // round: 2 gives 20, 3 gives 30, and the failure keeps the 30.
    EXPECT_EQ(announced, (std::vector<std::string>{"20", "loading(20)", "30", "loading(30)",
                                                   "error offline(30)"}));
}

}  // namespace
}  // namespace orvane
