#pragma once

// The application's end of the native channel: one awaited call, with the runner's refusals
// turned into errors.

#include <string>

#include <qcoro/qcorotask.h>

#include "channel/method_channel.h"
#include "channel/vpn_channel_api.h"

namespace orvane {

// The value of a successful reply. An error reply throws PlatformError with the runner's code
// and message; a method the runner has no handler for throws MissingMethodError.
QCoro::Task<ChannelValue> invokeNative(MethodChannel& channel, std::string method,
                                       ChannelValue arguments = {});

// An integer read the lenient way the runner's replies are read: integers unchanged, reals
// truncated towards zero, anything else by its text (null as "") parsed as a decimal integer,
// 0 when that fails.
std::int64_t channelInteger(const ChannelValue& value);

}  // namespace orvane
