/*
 * Awaits one call on a method channel and sorts the reply into a value or an exception.
 * Separately, it reduces a channel value to a 64-bit integer: reals out of range stick at the
 * nearest limit, while NaN and unreadable text become 0, so a caller can't tell those from a real
 * 0.
 */
#include "app/core/platform/native_channel.h"

#include "app/core/utils/errors.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace orvane {

QCoro::Task<ChannelValue> invokeNative(MethodChannel& channel, std::string method,
                                       ChannelValue arguments) {
    // Copied before the move below, since the error text still needs it; `channel` is a reference
    // used after the await, so it must outlive the task.
    const std::string name = method;
    MethodReply reply = co_await channel.call(std::move(method), std::move(arguments));
    if (reply.isError()) {
        throw PlatformError(reply.errorCode(), reply.errorMessage());
    }
    if (reply.isNotImplemented()) {
        throw MissingMethodError("No implementation found for method " + name + " on channel " +
                                 channel.name());
    }
    co_return ChannelValue(reply.value());
}

namespace {

std::int64_t truncated(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    // The cast is undefined outside the int64 range, so both ends are clamped first; -2^63 itself
    // fits and passes through.
    if (value >= kLimit) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (value < -kLimit) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(std::trunc(value));
}

std::int64_t parsedDecimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // from_chars takes a minus but no plus, so "+5" is stripped to 5, while "+-5" must be
        // stopped here or it would read as -5.
        if (!text.empty() && text.front() == '-') {
            return 0;
        }
    }
    std::int64_t result = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
    // The whole text must be consumed: "12a" and out-of-range numbers give 0.
    return error == std::errc() && end == text.data() + text.size() && !text.empty() ? result : 0;
}

}  // namespace

std::int64_t channelInteger(const ChannelValue& value) {
    if (const auto* v = value.asInt32()) {
        return *v;
    }
    if (const auto* v = value.asInt64()) {
        return *v;
    }
    if (const auto* v = value.asDouble()) {
        return truncated(*v);
    }
    if (const auto* v = value.asText()) {
        return parsedDecimal(*v);
    }
    // null reads as "", a boolean as "true"/"false", lists and maps by their text: none of them
    // is a decimal number.
    return 0;
}

}  // namespace orvane
