/*
 * Checks how answers from the native side are read: integers are taken leniently from several
 * value types, and the outcome of a call becomes either a value or an exception. The second test
 * installs its own handler on a channel and drives an error, a success and an unimplemented method
 * through invokeNative.
 */
#include "app/core/platform/native_channel.h"

#include <gtest/gtest.h>

#include "app/core/utils/errors.h"
#include "channel/vpn_channel_api.h"
#include "tests/support/await_task.h"

namespace orvane {
namespace {

using test::awaitTask;

TEST(NativeChannelTest, IntegersAreReadLeniently) {
    struct Case {
        const char* name;
        ChannelValue value;
        std::int64_t expected;
    };
    // Anything unreadable gives 0, so callers cannot tell it from a real zero. 1e300 must be
    // clamped, since converting an out-of-range double to an integer is undefined in C++.
    const Case cases[] = {
        {"int32", std::int32_t{1}, 1},
        {"int64", std::int64_t{5'000'000'000}, 5'000'000'000},
        {"real", 1.0, 1},
        {"real truncated towards zero", -2.9, -2},
        {"text of a number", "1", 1},
        {"text with a sign", "-42", -42},
        {"text that is no number", "up", 0},
        {"text with spaces", " 1", 0},
        {"null", nullptr, 0},
        {"boolean", true, 0},
        {"huge real", 1e300, std::numeric_limits<std::int64_t>::max()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(channelInteger(c.value), c.expected);
    }
}

TEST(NativeChannelTest, RefusalsBecomeErrorsThatKeepCodeAndMessage) {
    MethodChannel channel(kVpnChannelName);
    channel.setMethodCallHandler([](const MethodCall& call, MethodResult result) {
        if (call.method == vpn::method::kConnect) {
            result.error("ADMIN_REQUIRED", "Run app as Administrator for TUN/xray process.");
        } else if (call.method == vpn::method::kGetStats) {
            result.success(ChannelMap{{vpn::stats::kIsConnected, std::int32_t{1}}});
        } else {
            result.notImplemented();
        }
    });

    // Caught by hand because the code, message and what() text are all inspected; without
    // ADD_FAILURE the test would pass if nothing were thrown.
    try {
        awaitTask(invokeNative(channel, vpn::method::kConnect, ChannelMap{}));
        ADD_FAILURE() << "no error";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.code(), "ADMIN_REQUIRED");
        EXPECT_EQ(error.message(), "Run app as Administrator for TUN/xray process.");
        EXPECT_STREQ(error.what(),
                     "ADMIN_REQUIRED: Run app as Administrator for TUN/xray process.");
    }
    // This method reaches the handler's last branch, and "not implemented" has an exception type
    // of its own.
    EXPECT_THROW(awaitTask(invokeNative(channel, vpn::method::kMeasureDelay)), MissingMethodError);
    const ChannelValue stats = awaitTask(invokeNative(channel, vpn::method::kGetStats));
    // Fatal, because the next line dereferences the map.
    ASSERT_NE(stats.asMap(), nullptr);
    EXPECT_EQ(channelInteger(*stats.asMap()->find(vpn::stats::kIsConnected)), 1);
}

}  // namespace
}  // namespace orvane
