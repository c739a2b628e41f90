/*
 * Carries out the application's method calls: handle passes a call to dispatch, which picks the
 * method by name, and the method answers through the result. The methods share one state with the
 * running cores, the paths of their configuration files and the traffic totals. The tunnel's core
 * and the latency test's core can run side by side, each with its own process and recorded file.
 * That record is what later calls and shutdown wipe, so it has to follow the file on disk.
 * Connecting checks everything first, then replaces the core, and starts the route script last.
 */
#include "runner/vpn_channel_handler.h"

#include <system_error>

#include "channel/installer_signature.h"
#include "channel/vpn_channel_api.h"
#include "runner/core_lookup.h"
#include "runner/platform/autostart.h"
#include "runner/platform/core_process.h"
#include "runner/platform/installer.h"
#include "runner/platform/privileges.h"
#include "runner/platform/route_script.h"
#include "runner/platform/runner_files.h"
#include "runner/vpn_arguments.h"

namespace orvane::runner {

namespace fs = std::filesystem;

namespace {

constexpr char kAdminRequired[] = "Run app as Administrator for TUN/xray process.";
constexpr char kMissingConfig[] = "Missing config payload.";
constexpr char kMissingPath[] = "Missing path.";
constexpr char kCoreNotFoundLong[] =
    "orvane-core.exe not found. Put it near runner or windows/libs.";
constexpr char kCoreNotFound[] = "orvane-core.exe not found.";
constexpr char kInvalidAddress[] = "Server address contains invalid characters.";
constexpr char kConfigWriteFailed[] = "Unable to save config file.";
constexpr char kLatencyWriteFailed[] = "Unable to save latency config.";
constexpr char kCoreStartFailed[] = "Failed to start orvane-core.exe.";
constexpr char kLatencyStartFailed[] = "Failed to start latency xray.";
constexpr char kInstallerNotFound[] = "Installer file not found.";
constexpr char kLaunchFailed[] = "Failed to start installer.";
constexpr char kInstallerNotTrusted[] = "Installer signature could not be verified.";
constexpr char kInternalFailure[] = "The runner failed to handle the call.";

// The code and message of a failed step; no code when it went well.
struct Refusal {
    // A null code is the sign of success, so callers test the code and not the message.
    const char* code = nullptr;
    const char* message = nullptr;
};

// Writes a core's configuration to `path` and starts the core on it. `file` names the file only
// while it is the runner's own: a refused path is neither recorded nor wiped (it may lead to
// someone else's file, and a write that fails half-way wipes what it wrote), and a core that
// does not start takes its file with it.
Refusal startCoreOn(const fs::path& core, const fs::path& path, std::string_view config,
                    const char* writeFailed, const char* startFailed, bool networkRight,
                    std::unique_ptr<CoreProcess>& process, fs::path& file) {
    // Cleared before anything can fail, so an early return leaves no old path recorded. For that
    // reason path must not refer to the same object as file.
    file.clear();
    if (!writePrivateFile(path, config)) {
        return {vpn::error::kConfigWriteFailed, writeFailed};
    }
    // Recorded before the start, so that if the start throws, the written file is still known and
    // a later shutdown can wipe it.
    file = path;
    process = CoreProcess::start(core, path, networkRight);
    if (!process) {
        secureDeleteFile(path);
        file.clear();
        return {vpn::error::kCreateProcessFailed, startFailed};
    }
    return {};
}

}  // namespace

// --- settings ---

VpnHandlerSettings defaultVpnHandlerSettings() {
    // The handler calls the function members set below instead of the platform functions, so
    // whoever builds it can pass others. A member left unset makes its step be refused, skipped or
    // answered with false.
    VpnHandlerSettings settings;
    settings.coreCandidates = defaultCoreCandidates(executableDirectory());
    settings.configFolder = privateConfigFolder();
    settings.routeScriptFolder = routeScriptFolder();
    settings.isElevated = [] { return isElevated(); };
    settings.startRouteScript = [](const fs::path& script, std::string_view action,
                                   const std::string& server) {
        startRouteScript(script, action, server);
    };
    settings.configureAutoStart = [](bool enable) { return configureAutoStart(enable); };
    // The trust data is built once, here, and kept in the lambda for later checks.
    settings.verifyInstaller = [trust = buildInstallerTrust()](const fs::path& installer) {
        return installerSignatureVerifies(installer, trust);
    };
    settings.launchInstaller = [](const fs::path& installer) { return launchInstaller(installer); };
    return settings;
}

// --- the handler ---

VpnChannelHandler::VpnChannelHandler(VpnHandlerSettings settings) : settings_(std::move(settings)) {
    // A runner that died cannot have wiped its files; the next one does it before anything else.
    secureDeleteFile(defaultConfigPath());
    // No path is recorded yet at this point, so the cleaning goes by the two fixed names.
    secureDeleteFile(latencyConfigPath());
}

VpnChannelHandler::~VpnChannelHandler() {
    // Harmless after an earlier shutdown: the processes are already reset and the recorded paths
    // cleared.
    shutdown();
}

fs::path VpnChannelHandler::defaultConfigPath() const {
    return settings_.configFolder / kCoreConfigFileName;
}

fs::path VpnChannelHandler::latencyConfigPath() const {
    // In the same folder as the tunnel's file but with a suffix, so a latency test does not write
    // over the configuration of a running tunnel.
    return settings_.configFolder / (std::string(kCoreConfigFileName) + kLatencyConfigSuffix);
}

fs::path VpnChannelHandler::routeScriptPath() const {
    if (settings_.routeScriptFolder.empty()) {
        // An empty folder must give an empty path. Joined with the file name it would become a
        // relative path, looked up in the current directory, and the callers' empty() checks would
        // not catch it.
        return {};
    }
    return settings_.routeScriptFolder / std::string(routeScriptFileName());
}

void VpnChannelHandler::shutdown() {
    // Both cores are told to end before their files are wiped, so that a file is not taken from a
    // core that is still meant to run.
    stopLatency();
    stopCore();
    secureDeleteFile(state_.coreConfigPath);
    state_.coreConfigPath.clear();
    secureDeleteFile(state_.latencyConfigPath);
    state_.latencyConfigPath.clear();
}

void VpnChannelHandler::stopCore() {
    if (state_.coreProcess) {
        state_.coreProcess->terminate();
        state_.coreProcess.reset();
    }
}

void VpnChannelHandler::stopLatency() {
    if (state_.latencyProcess) {
        // Its ports are drawn anew for every test: its end need not hold the loop.
        state_.latencyProcess->terminateWithoutWaiting();
        state_.latencyProcess.reset();
    }
}

void VpnChannelHandler::handle(const MethodCall& call, MethodResult result) {
    // The channel dispatches from the event loop, which must never see an exception.
    try {
        // dispatch takes the result by reference, so it is still here to be answered if a method
        // throws.
        dispatch(call, result);
    } catch (const std::exception&) {
        // A call gets one answer, so an exception thrown after the reply adds no second one.
        if (!result.answered()) {
            result.error(vpn::error::kInternalError, kInternalFailure);
        }
    }
}

void VpnChannelHandler::dispatch(const MethodCall& call, MethodResult& result) {
    namespace method = vpn::method;
    const std::string& name = call.method;
    if (name == method::kConnect) {
        connect(call.arguments, result);
    } else if (name == method::kDisconnect) {
        disconnect(result);
    } else if (name == method::kGetStats) {
        getStats(result);
    } else if (name == method::kStartLatencyCore) {
        startLatencyCore(call.arguments, result);
    } else if (name == method::kStopLatencyCore) {
        stopLatencyCore(result);
    } else if (name == method::kInstallExe) {
        installExe(call.arguments, result);
    } else if (name == method::kSetAutoStart) {
        setAutoStart(call.arguments, result);
    } else {
        result.notImplemented();
    }
}

void VpnChannelHandler::connect(const ChannelValue& arguments, MethodResult& result) {
    // A refused connect leaves no tunnel marked up: the application would otherwise read the
    // old flag from getStats and believe a tunnel runs that it never got.
    const auto fail = [&](const char* code, const char* message) {
        state_.vpnConnected = false;
        result.error(code, message);
    };
    // A missing isElevated counts as not elevated. This check comes first, so a caller without the
    // rights gets this refusal even when its arguments are wrong too.
    if (!settings_.isElevated || !settings_.isElevated()) {
        fail(vpn::error::kAdminRequired, kAdminRequired);
        return;
    }
    const RequiredText config = requiredTextArg(arguments, vpn::arg::kConfig, kMissingConfig);
    if (config.refusal != nullptr) {
        fail(vpn::error::kInvalidArgs, config.refusal);
        return;
    }
    const std::string configPathText = getStringArg(arguments, vpn::arg::kConfigPath);
    const std::string serverAddress = getStringArg(arguments, vpn::arg::kServerAddress);
    const fs::path core = findCoreExecutable(settings_.coreCandidates);
    if (core.empty()) {
        fail(vpn::error::kXrayNotFound, kCoreNotFoundLong);
        return;
    }
    // An empty address passes: the server is optional, and the POSIX script then adds no route for
    // it.
    if (!isValidServerAddress(serverAddress)) {
        fail(vpn::error::kInvalidAddress, kInvalidAddress);
        return;
    }
    // All refusals that depend only on the rights, the arguments or the core lookup are behind us,
    // and they left the old core running. From here on it is gone, even if the new one fails to
    // start.
    stopCore();

    const fs::path configPath =
        configPathText.empty() ? defaultConfigPath() : pathFromArgument(configPathText);
    // The old core's file must not outlive it when the new one goes elsewhere.
    if (!state_.coreConfigPath.empty() && state_.coreConfigPath != configPath) {
        // When both paths are equal, the file is left for the coming write to replace.
        secureDeleteFile(state_.coreConfigPath);
    }
    const Refusal refusal =
        startCoreOn(core, configPath, config.text, kConfigWriteFailed, kCoreStartFailed,
                    /*networkRight=*/true, state_.coreProcess, state_.coreConfigPath);
    if (refusal.code != nullptr) {
        fail(refusal.code, refusal.message);
        return;
    }
    state_.vpnConnected = true;
    // The totals belong to one connection. They are reset here and not on disconnect, so getStats
    // still reports the last ones after the tunnel has ended.
    state_.uploadBytes = 0;
    state_.downloadBytes = 0;

    const fs::path script = routeScriptPath();
    // With an empty script path nothing is written here, and runRouteScript returns early as well.
    if (!script.empty() && prepareRouteScriptFolder(settings_.routeScriptFolder)) {
        writePrivateFile(script, routeScriptText());
    }
    // Set before the script runs, because runRouteScript reads it from the state. It is kept after
    // that so that disconnect names the same server whose route was added here.
    state_.routeServer = serverAddress;
    runRouteScript("connect");
    result.success(true);
}

void VpnChannelHandler::runRouteScript(std::string_view action) {
    const fs::path script = routeScriptPath();
    if (script.empty() || !settings_.startRouteScript) {
        return;
    }
    settings_.startRouteScript(script, action, state_.routeServer);
}

void VpnChannelHandler::disconnect(MethodResult& result) {
    // The script is started before the core is stopped, and the file is wiped only after that.
    // Without a running core the call still answers true.
    runRouteScript("disconnect");
    stopCore();
    state_.vpnConnected = false;
    secureDeleteFile(state_.coreConfigPath);
    state_.coreConfigPath.clear();
    result.success(true);
}

void VpnChannelHandler::getStats(MethodResult& result) {
    // A core that ended by itself is noticed here, when the application asks for the numbers. The
    // flag is cleared in the same call, so the reply already says that the tunnel is down.
    if (state_.coreProcess && state_.coreProcess->hasExited()) {
        state_.coreProcess.reset();
        state_.vpnConnected = false;
        // A dead core needs its file no more; it holds the server's secrets.
        secureDeleteFile(state_.coreConfigPath);
        state_.coreConfigPath.clear();
    }
    if (state_.vpnConnected && state_.coreProcess) {
        // If the counters cannot be read, the previous totals stay, so the numbers do not drop to
        // zero for one reply. What the core wrote counts as upload and what it read as download.
        if (const auto counters = state_.coreProcess->ioCounters()) {
            state_.uploadBytes = counters->writeBytes;
            state_.downloadBytes = counters->readBytes;
        }
    }
    ChannelMap stats;
    // The flag goes out as the integer 1 or 0, not as a boolean.
    stats.set(vpn::stats::kIsConnected, std::int32_t{state_.vpnConnected ? 1 : 0});
    stats.set(vpn::stats::kUpload, static_cast<std::int64_t>(state_.uploadBytes));
    stats.set(vpn::stats::kDownload, static_cast<std::int64_t>(state_.downloadBytes));
    result.success(std::move(stats));
}

void VpnChannelHandler::startLatencyCore(const ChannelValue& arguments, MethodResult& result) {
    const RequiredText config = requiredTextArg(arguments, vpn::arg::kConfig, kMissingConfig);
    if (config.refusal != nullptr) {
        result.error(vpn::error::kInvalidArgs, config.refusal);
        return;
    }
    // A call refused for its arguments leaves a running test alone. Past this line the old test is
    // over, even if no core is found. Unlike connect, this method asks for no elevation, and it
    // starts the core with networkRight false.
    stopLatency();
    const fs::path core = findCoreExecutable(settings_.coreCandidates);
    if (core.empty()) {
        result.error(vpn::error::kXrayNotFound, kCoreNotFound);
        return;
    }
    const Refusal refusal = startCoreOn(core, latencyConfigPath(), config.text, kLatencyWriteFailed,
                                        kLatencyStartFailed, /*networkRight=*/false,
                                        state_.latencyProcess, state_.latencyConfigPath);
    if (refusal.code != nullptr) {
        result.error(refusal.code, refusal.message);
        return;
    }
    // Success is an empty text here, where connect answers true.
    result.success(std::string());
}

void VpnChannelHandler::stopLatencyCore(MethodResult& result) {
    // Also answers true when no test was running.
    stopLatency();
    secureDeleteFile(state_.latencyConfigPath);
    state_.latencyConfigPath.clear();
    result.success(true);
}

void VpnChannelHandler::installExe(const ChannelValue& arguments, MethodResult& result) {
    const RequiredText pathText = requiredTextArg(arguments, vpn::arg::kPath, kMissingPath);
    if (pathText.refusal != nullptr) {
        result.error(vpn::error::kInvalidArgs, pathText.refusal);
        return;
    }
    const fs::path path = pathFromArgument(pathText.text);
    std::error_code error;
    // The error_code form does not throw. A path that cannot be queried, for example in a folder
    // without access, gives false and is answered as not found.
    if (!fs::exists(path, error)) {
        result.error(vpn::error::kNotFound, kInstallerNotFound);
        return;
    }
    // Whatever asked for it, nothing the maker did not sign is started.
    if (!settings_.verifyInstaller || !settings_.verifyInstaller(path)) {
        // A handler without a verifier ends up here too and starts no installer at all. The code
        // is the same as for a failed launch; only the message tells them apart.
        result.error(vpn::error::kLaunchFailed, kInstallerNotTrusted);
        return;
    }
    if (!settings_.launchInstaller || !settings_.launchInstaller(path)) {
        result.error(vpn::error::kLaunchFailed, kLaunchFailed);
        return;
    }
    result.success(true);
}

void VpnChannelHandler::setAutoStart(const ChannelValue& arguments, MethodResult& result) {
    // Arguments that are not a map, or that hold no usable flag, count as false and so ask for
    // autostart to be switched off.
    const bool enable =
        arguments.asMap() != nullptr && getBoolArg(arguments, vpn::arg::kEnable, false);
    const bool done = settings_.configureAutoStart && settings_.configureAutoStart(enable);
    // A failure is answered with false and not with an error, so the caller has to look at the
    // value.
    result.success(done);
}

}  // namespace orvane::runner
