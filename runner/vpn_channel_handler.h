#pragma once

// The handler of the native channel "tarsel.vpn/vpn": it starts and stops the tunnel core and the
// latency core, reports the tunnel's traffic counters, runs the route script, launches installers
// and switches start at logon.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "channel/method_channel.h"
#include "runner/core_lookup.h"

namespace orvane::runner {

class CoreProcess;

inline constexpr char kCoreConfigFileName[] = "orvane_xray_config.json";
inline constexpr char kLatencyConfigSuffix[] = ".latency.json";
inline constexpr char kAutoStartTaskName[] = "Orvane Autostart";

// What the handler needs of the system. Every member has a real default
// (`defaultVpnHandlerSettings`); tests point them at the core shim, private folders and fakes.
struct VpnHandlerSettings {
    // Where the core program may be, in order of preference.
    std::vector<CoreCandidate> coreCandidates;
    // Folder of the default and the latency configuration files.
    std::filesystem::path configFolder;
    // Folder of the route script; empty when there is none that only administrators can change.
    std::filesystem::path routeScriptFolder;
    std::function<bool()> isElevated;
    std::function<void(const std::filesystem::path& script, std::string_view action,
                       const std::string& server)>
        startRouteScript;
    std::function<bool(bool enable)> configureAutoStart;
    // Whether the installer carries the maker's signature; only then is it launched.
    std::function<bool(const std::filesystem::path& installer)> verifyInstaller;
    std::function<bool(const std::filesystem::path& installer)> launchInstaller;
};

VpnHandlerSettings defaultVpnHandlerSettings();

// The runner's VPN state; zeroed at construction, touched only by the handler.
struct VpnRunnerState {
    bool vpnConnected = false;
    std::uint64_t uploadBytes = 0;
    std::uint64_t downloadBytes = 0;
    std::unique_ptr<CoreProcess> coreProcess;
    std::unique_ptr<CoreProcess> latencyProcess;
    std::string routeServer;
    std::filesystem::path coreConfigPath;
    std::filesystem::path latencyConfigPath;

    [[nodiscard]] bool coreRunning() const { return coreProcess != nullptr; }
    [[nodiscard]] bool latencyRunning() const { return latencyProcess != nullptr; }
};

class VpnChannelHandler {
  public:
    // Wipes configuration files that an earlier run left behind in the configuration folder.
    explicit VpnChannelHandler(VpnHandlerSettings settings);
    ~VpnChannelHandler();
    VpnChannelHandler(const VpnChannelHandler&) = delete;
    VpnChannelHandler& operator=(const VpnChannelHandler&) = delete;

    // Answers one call through `result` before it returns.
    void handle(const MethodCall& call, MethodResult result);

    // Ends the latency core, then the tunnel core, and wipes both configuration files. The route
    // script is not run: the host route to the server stays until a later disconnect.
    void shutdown();

    [[nodiscard]] const VpnRunnerState& state() const { return state_; }
    [[nodiscard]] const VpnHandlerSettings& settings() const { return settings_; }
    [[nodiscard]] std::filesystem::path defaultConfigPath() const;
    [[nodiscard]] std::filesystem::path latencyConfigPath() const;
    // Empty when there is no route-script folder.
    [[nodiscard]] std::filesystem::path routeScriptPath() const;

  private:
    void dispatch(const MethodCall& call, MethodResult& result);
    void connect(const ChannelValue& arguments, MethodResult& result);
    void disconnect(MethodResult& result);
    void getStats(MethodResult& result);
    void startLatencyCore(const ChannelValue& arguments, MethodResult& result);
    void stopLatencyCore(MethodResult& result);
    void installExe(const ChannelValue& arguments, MethodResult& result);
    void setAutoStart(const ChannelValue& arguments, MethodResult& result);
    void runRouteScript(std::string_view action);
    void stopCore();
    void stopLatency();

    VpnHandlerSettings settings_;
    VpnRunnerState state_;
};

}  // namespace orvane::runner
