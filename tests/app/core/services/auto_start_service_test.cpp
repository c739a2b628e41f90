/*
 * Runs the auto-start switch against a channel whose handler plays the runner. The service reduces
 * whatever comes back to a plain bool: true only for a success that carries true, and false for a
 * refusal, a wrong type, an error, a missing handler or silence. Both switch positions meet all
 * seven answers, 14 runs in all, each with its own channel and service.
 */
#include "app/core/services/auto_start_service.h"

#include <gtest/gtest.h>

#include <optional>

#include "channel/vpn_channel_api.h"
#include "tests/support/await_task.h"

namespace orvane {
namespace {

using test::awaitTask;

struct Answer {
    const char* name;
    std::optional<MethodReply> reply;  // none: the runner drops the call unanswered
    bool expected;
};

TEST(AutoStartServiceTest, GivesTheRunnersBooleanAndFalseForEverythingElse) {
    // The integer 1 is not converted to true: a value of another type counts as false.
    const Answer answers[] = {
        {"enabled", MethodReply::success(true), true},
        {"refused", MethodReply::success(false), false},
        {"null", MethodReply::success(), false},
        {"not a boolean", MethodReply::success(std::int32_t{1}), false},
        {"error", MethodReply::error("INTERNAL_ERROR", "schtasks failed"), false},
        {"no handler", MethodReply::notImplemented(), false},
        {"no answer", std::nullopt, false},
    };
    for (const bool enable : {true, false}) {
        for (const Answer& answer : answers) {
            SCOPED_TRACE(std::string(answer.name) + (enable ? " enable" : " disable"));
            MethodChannel channel(kVpnChannelName);
            std::optional<MethodCall> seen;
            channel.setMethodCallHandler([&](const MethodCall& call, MethodResult result) {
                // Kept before any answer is given, so the request can be checked even when the
                // runner stays silent.
                seen = call;
                if (!answer.reply) {
                    // The result object is dropped unused here. The service's task must still
                    // finish, with false, or awaitTask would have nothing to return.
                    return;
                }
                const MethodReply& reply = *answer.reply;
                if (reply.isSuccess()) {
                    result.success(reply.value());
                } else if (reply.isError()) {
                    result.error(reply.errorCode(), reply.errorMessage());
                } else {
                    result.notImplemented();
                }
            });
            AutoStartService service(channel);
            EXPECT_EQ(awaitTask(service.setEnabled(enable)), answer.expected);
            ASSERT_TRUE(seen.has_value());
            EXPECT_EQ(seen->method, "setAutoStart");
            EXPECT_EQ(seen->arguments, ChannelValue(ChannelMap{{"enable", enable}}));
        }
    }
}

}  // namespace
}  // namespace orvane
