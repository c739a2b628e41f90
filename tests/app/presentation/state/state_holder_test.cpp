/*
 * Checks who hears a change of a StateHolder and in what order, including the cases where a
 * listener itself changes the value, attaches or cancels listeners, throws, or destroys the holder
 * during the announcement. Named listeners write into one shared list, so the order between them
 * shows as well as what they heard. The tests keep the handles that listen() returns for as long
 * as the listeners are needed.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/async/spawn.h"
#include "app/presentation/state/state_holder.h"

namespace orvane {
namespace {

class Counter final : public StateHolder<int> {
  public:
    explicit Counter(int initial = 0) : StateHolder(initial) {}
    void set(int next) { setValue(next); }
};

// "prev->next", or "->next" for the immediate call.
std::string change(const int* previous, int next) {
    return (previous ? std::to_string(*previous) : std::string()) + "->" + std::to_string(next);
}

class StateHolderTest : public testing::Test {
  protected:
    // The name is copied into the listener, which is called long after this function has returned.
    ListenerHandle record(const std::string& name, ListenMode mode = ListenMode::changesOnly) {
        return counter_.listen(
            [this, name](const int* previous, int next) {
                heard_.push_back(name + ":" + change(previous, next));
            },
            mode);
    }

    Counter counter_;
    std::vector<std::string> heard_;
};

TEST_F(StateHolderTest, AnnouncesPreviousAndNextOnChangeOnly) {
    QSignalSpy changed(&counter_, &HolderBase::changed);
    ListenerHandle a = record("a");
    ListenerHandle b = record("b", ListenMode::fireImmediately);
    EXPECT_EQ(heard_, (std::vector<std::string>{"b:->0"})) << "the current value at once";

    // Of the four calls two repeat the value already held, so two changes are announced: 0 to 3
    // and 3 to 5.
    counter_.set(0);
    counter_.set(3);
    counter_.set(3);
    counter_.set(5);

    EXPECT_EQ(heard_, (std::vector<std::string>{"b:->0", "a:0->3", "b:0->3", "a:3->5", "b:3->5"}));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(counter_.value(), 5);
}

TEST_F(StateHolderTest, ChangesMadeByAListenerAreHeardInOrderByEveryone) {
    std::vector<int> seenByFirst;
    ListenerHandle first = counter_.listen([&](const int*, int next) {
        // The check stops the listener from answering its own change: it acts on 1 and leaves the
        // announcement of 2 alone.
        if (next == 1) {
            counter_.set(2);  // at once: value() is 2 from here on
            seenByFirst.push_back(counter_.value());
        }
    });
    ListenerHandle second = record("second");

    counter_.set(1);

    EXPECT_EQ(seenByFirst, (std::vector<int>{2}));
    // The change to 2 is made while 1 is still being announced, so it has to wait its turn;
    // otherwise the second listener would hear 1->2 before 0->1.
    EXPECT_EQ(heard_, (std::vector<std::string>{"second:0->1", "second:1->2"}));
    EXPECT_EQ(counter_.value(), 2);
}

TEST_F(StateHolderTest, DetachingAndAttachingDuringAnAnnouncement) {
    // Declared before the first listener, which captures both by reference and fills or cancels
    // them while it runs.
    ListenerHandle late;
    ListenerHandle victim;
    ListenerHandle first = counter_.listen([&](const int*, int next) {
        if (next == 1) {
            victim.cancel();
            late = record("late");
        }
    });
    victim = record("victim");

    counter_.set(1);
    counter_.set(2);

    // The victim is cancelled before its turn comes and hears nothing, not even 0->1. The late
    // listener joins during that announcement and starts with the next one, 1->2.
    EXPECT_EQ(heard_, (std::vector<std::string>{"late:1->2"}));
    EXPECT_FALSE(victim.isActive());
}

TEST_F(StateHolderTest, AThrowingListenerIsReportedAndTheOthersStillHear) {
    std::vector<std::string> reported;
    setEscapedErrorHandler([&](const std::string& what, const std::string& error) {
        reported.push_back(what + ": " + error);
    });
    ListenerHandle thrower =
        counter_.listen([](const int*, int) { throw std::runtime_error("listener broke"); });
    ListenerHandle after = record("after");

    EXPECT_NO_THROW(counter_.set(1));
    // Taken out before the assertions, because the handler refers to the local list and a failed
    // ASSERT would leave the test early.
    setEscapedErrorHandler(nullptr);

    EXPECT_EQ(heard_, (std::vector<std::string>{"after:0->1"}));
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(reported[0].find("listener broke"), std::string::npos);
}

TEST(StateHolderLifetimeTest, HandlesOutliveTheHolderAndAListenerMayDestroyIt) {
    ListenerHandle outliving;
    {
        // The counter ends with this block while the handle lives on, so cancel() has to cope
        // without a holder.
        Counter counter;
        outliving = counter.listen([](const int*, int) {});
    }
    EXPECT_NO_FATAL_FAILURE(outliving.cancel());

    auto counter = std::make_unique<Counter>();
    int heardBySecond = 0;
    // The holder is destroyed while its own set() is still running. The announcement must then
    // stop without touching it, so the second listener is not called.
    ListenerHandle destroyer = counter->listen([&](const int*, int) { counter.reset(); });
    ListenerHandle second = counter->listen([&](const int*, int) { ++heardBySecond; });
    counter->set(1);
    EXPECT_EQ(counter, nullptr);
    EXPECT_EQ(heardBySecond, 0);
}

}  // namespace
}  // namespace orvane
