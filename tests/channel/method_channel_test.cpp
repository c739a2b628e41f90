/*
 * Exercises a channel that carries named calls with typed arguments to a handler and brings one
 * reply back to each caller. Calls are queued and delivered from the Qt event loop, so a test
 * first invokes, then pumps events, and only then looks at the replies. A caller gets an answer
 * even when the handler is missing, throws, drops its result or the channel is destroyed. The last
 * group awaits the same calls from a coroutine.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

#include "channel/method_channel.h"

namespace orvane {
namespace {

// Runs the event loop until `done` holds or the loop has nothing left to do for a while.
template <typename Pred>
void pumpUntil(Pred done) {
    // The bound keeps a reply that never comes from hanging the test: after 1000 short rounds the
    // loop just returns, so callers must check the condition again themselves.
    for (int i = 0; i < 1000 && !done(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

TEST(ChannelValueTest, KindsStayDistinctAndMapsKeepInsertionOrder) {
    ChannelMap map;
    map.set("zeta", std::int32_t{1});
    map.set("alpha", std::int64_t{1});
    map.set("mid", ChannelList{"a", true, 2.5, nullptr});
    map.set("zeta", "again");  // re-set keeps its first place

    std::vector<std::string> keys;
    for (const auto& [key, value] : map) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"zeta", "alpha", "mid"}));
    // Setting "zeta" again replaced the number with text, so the kind follows the latest value
    // while the place follows the first.
    EXPECT_EQ(map.find("zeta")->kind(), ChannelValue::Kind::text);
    EXPECT_EQ(map.find("alpha")->kind(), ChannelValue::Kind::int64);
    // The kind is part of equality: the same number as int32 and as int64 is not the same value.
    // The debug text marks the int64 with an "L".
    EXPECT_NE(ChannelValue(std::int32_t{1}), ChannelValue(std::int64_t{1}));
    EXPECT_EQ(ChannelValue(map).toDebugString(),
              R"({"zeta": "again", "alpha": 1L, "mid": ["a", true, 2.5, null]})");
    EXPECT_TRUE(map.remove("alpha"));
    EXPECT_FALSE(map.contains("alpha"));
}

TEST(MethodChannelTest, WithoutHandlerAnswersNotImplementedOnALaterTurn) {
    MethodChannel channel("tarsel.vpn/vpn");
    std::optional<MethodReply> reply;
    channel.invokeMethod("getStats", {}, [&](MethodReply r) { reply = std::move(r); });
    EXPECT_FALSE(reply.has_value()) << "the reply must not arrive inside the call";
    pumpUntil([&] { return reply.has_value(); });
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(reply->isNotImplemented());
}

TEST(MethodChannelTest, DeliversCallsOneAtATimeInOrderWithTheirArguments) {
    MethodChannel channel("test");
    std::vector<std::string> seen;
    int depth = 0;
    int maxDepth = 0;
    // depth goes up on entry and down on exit, so maxDepth would reach 2 if a second call were
    // delivered inside the first.
    channel.setMethodCallHandler([&](const MethodCall& call, MethodResult result) {
        ++depth;
        maxDepth = std::max(maxDepth, depth);
        // A nested loop inside the handler must not enter the handler again.
        QCoreApplication::processEvents();
        seen.push_back(call.method);
        const auto* args = call.arguments.asMap();
        // A call without a map as its arguments is answered with a null value instead of following
        // a null pointer.
        result.success(args ? *args->find("n") : ChannelValue{});
        --depth;
    });

    std::vector<std::string> replies;
    for (int i = 0; i < 3; ++i) {
        channel.invokeMethod("m" + std::to_string(i), ChannelMap{{"n", std::int64_t{i}}},
                             [&](MethodReply r) { replies.push_back(r.toDebugString()); });
    }
    // All three calls are only queued so far; the handler runs once the loop turns.
    EXPECT_TRUE(seen.empty());
    pumpUntil([&] { return replies.size() == 3; });
    EXPECT_EQ(seen, (std::vector<std::string>{"m0", "m1", "m2"}));
    EXPECT_EQ(maxDepth, 1);
    EXPECT_EQ(replies, (std::vector<std::string>{"success(0L)", "success(1L)", "success(2L)"}));
}

TEST(MethodChannelTest, HandlerMayAnswerLaterAndOnlyTheFirstAnswerCounts) {
    MethodChannel channel("test");
    std::optional<MethodResult> kept;
    // Keeps a copy of the result beyond the handler's return, which holds the call open instead of
    // counting as dropped.
    channel.setMethodCallHandler([&](const MethodCall&, MethodResult result) { kept = result; });

    std::vector<std::string> replies;
    channel.invokeMethod("connect", {},
                         [&](MethodReply r) { replies.push_back(r.toDebugString()); });
    pumpUntil([&] { return kept.has_value(); });
    ASSERT_TRUE(kept.has_value());
    // One more turn gives a wrong early reply the chance to show up before the list is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(replies.empty());

    kept->error("ADMIN_REQUIRED", "Run app as Administrator for TUN/xray process.");
    // The call is already answered with the error, so this second answer is ignored and does not
    // reach the caller.
    kept->success(true);
    pumpUntil([&] { return !replies.empty(); });
    QCoreApplication::processEvents();
    EXPECT_EQ(replies,
              (std::vector<std::string>{
                  "error(ADMIN_REQUIRED, Run app as Administrator for TUN/xray process.)"}));
}

TEST(MethodChannelTest, DroppedResultAndThrowingHandlerStillAnswer) {
    MethodChannel channel("test");
    // For "drop" the handler returns without answering and its result is destroyed, which yields
    // NO_REPLY; the exception for "throw" is caught by the channel and becomes HANDLER_FAILED.
    channel.setMethodCallHandler([](const MethodCall& call, MethodResult) {
        if (call.method == "throw") {
            throw std::runtime_error("boom");
        }
    });
    std::vector<std::string> replies;
    channel.invokeMethod("drop", {}, [&](MethodReply r) { replies.push_back(r.errorCode()); });
    channel.invokeMethod("throw", {}, [&](MethodReply r) { replies.push_back(r.errorCode()); });
    pumpUntil([&] { return replies.size() == 2; });
    EXPECT_EQ(replies, (std::vector<std::string>{"NO_REPLY", "HANDLER_FAILED"}));
}

// Both parameters are references that the coroutine uses after it has been suspended, so the
// caller must keep them alive until the task ends. The second call is not sent until the first
// reply is in.
QCoro::Task<MethodReply> callTwice(MethodChannel& channel, std::vector<std::string>& order) {
    auto first = co_await channel.call("first", "a");
    order.push_back(first.toDebugString());
    auto second = co_await channel.call("second");
    order.push_back(second.toDebugString());
    co_return second;
}

TEST(MethodChannelTest, CallIsAwaitable) {
    MethodChannel channel("test");
    channel.setMethodCallHandler([](const MethodCall& call, MethodResult result) {
        if (call.method == "first") {
            result.success(call.arguments);
        } else {
            result.notImplemented();
        }
    });
    std::vector<std::string> order;
    // waitFor() runs an event loop until the task is done, which the channel needs to deliver the
    // calls.
    const MethodReply last = QCoro::waitFor(callTwice(channel, order));
    EXPECT_TRUE(last.isNotImplemented());
    EXPECT_EQ(order, (std::vector<std::string>{R"(success("a"))", "notImplemented"}));
}

TEST(MethodChannelTest, PendingCallsHearThatTheChannelClosed) {
    // Declared outside the block because the callback writes to it when the channel goes away.
    std::vector<std::string> replies;
    {
        MethodChannel channel("test");
        // The loop does not turn before the block ends, so this call is still queued when the
        // channel is destroyed.
        channel.invokeMethod("queued", {},
                             [&](MethodReply r) { replies.push_back(r.errorCode()); });
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(replies, (std::vector<std::string>{"CHANNEL_CLOSED"}));
}

}  // namespace
}  // namespace orvane
