#include "app/core/services/auto_start_service.h"

#include "app/core/platform/native_channel.h"
#include "channel/vpn_channel_api.h"

namespace orvane {

QCoro::Task<bool> AutoStartService::setEnabled(bool enable) {
    ChannelMap arguments;
    arguments.set(vpn::arg::kEnable, enable);
    try {
        const ChannelValue answer = co_await invokeNative(
            channel_, std::string(vpn::method::kSetAutoStart), std::move(arguments));
        const bool* enabled = answer.asBool();
        co_return enabled != nullptr&&* enabled;
    } catch (...) {
        // The settings page only needs to know that the switch did not take.
        co_return false;
    }
}

}  // namespace orvane
