#pragma once

// The handler of the native channel "tarsel.vpn/vpn": it starts and stops the tunnel core and the
// latency core, reports the tunnel's traffic counters, runs the route script, launches installers
// and switches start at logon. Also the pure builders of the texts it hands to the system
// (command lines, the route script, the task scheduler's arguments), kept here so that every
// platform's form is tested on any machine.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "channel/method_channel.h"
#include "runner/windows_command_lines.h"

namespace orvane::runner {

class CoreProcess;

inline constexpr char kCoreConfigFileName[] = "orvane_xray_config.json";
inline constexpr char kLatencyConfigSuffix[] = ".latency.json";
inline constexpr char kAutoStartTaskName[] = "Orvane Autostart";

// What the handler needs of the system. Every member has a real default
// (`defaultVpnHandlerSettings`); tests point them at the core shim, private folders and fakes.
struct VpnHandlerSettings {
    // Where the core program may be, in order of preference.
    std::vector<std::filesystem::path> coreCandidates;
    // Folder of the default and the latency configuration files.
    std::filesystem::path configFolder;
    // Folder of the route script; empty when there is none that only administrators can change.
    std::filesystem::path routeScriptFolder;
    std::function<bool()> isElevated;
    std::function<void(const std::filesystem::path& script, std::string_view action,
                       const std::string& server)>
        startRouteScript;
    std::function<bool(bool enable)> configureAutoStart;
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

// --- argument readers ---

// The text under `key` of a map; empty when the value is absent, not a map or not text.
std::string getStringArg(const ChannelValue& arguments, std::string_view key);
// The boolean under `key`; a 32-bit integer counts as true when not 0; anything else gives
// `fallback`.
bool getBoolArg(const ChannelValue& arguments, std::string_view key, bool fallback);
// UTF-16 form of a UTF-8 argument: malformed sequences become U+FFFD, trailing NULs are dropped.
std::u16string utf16FromUtf8(std::string_view text);
// A path argument as this platform spells paths (UTF-16 on Windows, the bytes elsewhere), with
// trailing NULs dropped.
std::filesystem::path pathFromArgument(std::string_view text);
// Only ASCII letters, digits, '-', '.' and ':' (an empty address passes): the address is handed
// to the route script and must not be able to leave its argument.
bool isValidServerAddress(std::string_view address);

// --- the core program ---

// `<folder>/orvane-core` (".exe" on Windows) and the developer layout five levels up.
std::vector<std::filesystem::path> defaultCoreCandidates(
    const std::filesystem::path& programFolder);
// The first candidate that exists, in its canonical form when that can be had; empty when none.
std::filesystem::path findCoreExecutable(const std::vector<std::filesystem::path>& candidates);

// --- the route scripts ---

// POSIX sh; argv: action, server address.
std::string_view posixRouteScript();
// The argument vector that runs the POSIX script: the shell by its absolute path, the script,
// the action and the address; nothing passes through a shell's parsing.
std::vector<std::string> posixRouteScriptArguments(const std::filesystem::path& script,
                                                   std::string_view action,
                                                   std::string_view server);

// --- autostart elsewhere than Windows ---

// An XDG autostart entry that starts `program` at logon.
std::string autostartDesktopEntry(const std::filesystem::path& program);

}  // namespace orvane::runner
