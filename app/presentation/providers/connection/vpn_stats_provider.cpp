#include "app/presentation/providers/connection/vpn_stats_provider.h"

#include <exception>

namespace orvane {

void VpnStatsProvider::Reader::promise_type::unhandled_exception() noexcept {
    // read() catches everything itself; this is only the coroutine type's obligation.
    std::terminate();
}

VpnStatsProvider::VpnStatsProvider(VpnRepository& repository)
    : StateHolder(AsyncState<VpnStats>()), reader_(read(this, repository.statsStream())) {}

VpnStatsProvider::~VpnStatsProvider() {
    if (reader_.handle) {
        reader_.handle.destroy();
    }
}

// Holds a raw pointer: the frame is destroyed with the holder, so it never resumes without it.
VpnStatsProvider::Reader VpnStatsProvider::read(VpnStatsProvider* self,
                                                QCoro::AsyncGenerator<VpnStats> stream) {
    std::exception_ptr error;
    try {
        auto it = co_await stream.begin();
        while (it != stream.end()) {
            self->publish(*it);
            co_await ++it;
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        self->fail(error);
    }
}

}  // namespace orvane
