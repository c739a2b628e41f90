#pragma once

// One snapshot of the connection as the core controller publishes it.

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

namespace orvane {

class VpnStats {
  public:
    struct Fields {
        bool connected = false;
        // Bytes per second over the last poll interval, 0 to 1,073,741,824; the controller
        // that measures them keeps them in that range.
        std::int64_t uploadRate = 0;
        std::int64_t downloadRate = 0;
        std::optional<QString> serverLabel;
        // Time since the tunnel came up.
        std::optional<std::chrono::microseconds> elapsed;

        friend bool operator==(const Fields&, const Fields&) = default;
    };

    static constexpr std::int64_t kMaxRate = 1'073'741'824;

    // The idle value: not connected, both rates 0, no label and no duration.
    VpnStats() = default;
    explicit VpnStats(Fields fields) : f_(std::move(fields)) {}
    static VpnStats idle() { return VpnStats(); }

    bool connected() const { return f_.connected; }
    std::int64_t uploadRate() const { return f_.uploadRate; }
    std::int64_t downloadRate() const { return f_.downloadRate; }
    const std::optional<QString>& serverLabel() const { return f_.serverLabel; }
    const std::optional<std::chrono::microseconds>& elapsed() const { return f_.elapsed; }

    friend bool operator==(const VpnStats&, const VpnStats&) = default;

  private:
    Fields f_;
};

}  // namespace orvane
