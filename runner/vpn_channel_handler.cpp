#include "runner/vpn_channel_handler.h"

#include <system_error>

#include "channel/utf8.h"
#include "runner/platform/autostart.h"
#include "runner/platform/core_process.h"
#include "runner/platform/installer.h"
#include "runner/platform/privileges.h"
#include "runner/platform/route_script.h"
#include "runner/platform/runner_files.h"

#include "runner/installer_key.h"

namespace orvane::runner {

namespace fs = std::filesystem;

namespace {

constexpr char kAdminRequired[] = "Run app as Administrator for TUN/xray process.";
constexpr char kExpectedMap[] = "Expected map arguments.";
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

#ifdef _WIN32
constexpr char kCoreFileName[] = "orvane-core.exe";
#else
constexpr char kCoreFileName[] = "orvane-core";
#endif

bool isAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

constexpr char kPosixRouteScript[] = R"sh(#!/bin/sh
# Sends all IPv4 traffic into the core's adapter xray0 while the server's own address keeps the
# physical gateway. Arguments: the action (connect or disconnect) and the server address.
PATH=/usr/sbin:/usr/bin:/sbin:/bin
export PATH
set -f
action=$1
server=$2
# An address is never an option of the tools below.
case $server in -*) server= ;; esac

resolve_ipv4() {
  getent ahostsv4 "$1" 2>/dev/null | awk 'NR == 1 { print $1; exit }'
}

case $action in
connect)
  # The default route with the lowest metric: its device and (when it has one) its gateway.
  best=$(ip -4 route show default 2>/dev/null | awk '
    {
      metric = 0; via = ""; dev = ""
      for (i = 1; i < NF; i++) {
        if ($i == "metric") metric = $(i + 1) + 0
        if ($i == "via") via = $(i + 1)
        if ($i == "dev") dev = $(i + 1)
      }
      if (dev != "" && dev != "xray0" && (found == 0 || metric < low)) {
        found = 1; low = metric; best = dev " " via
      }
    }
    END { if (found) print best }')
  if [ -n "$server" ] && [ -n "$best" ]; then
    address=$(resolve_ipv4 "$server")
    set -- $best
    if [ -n "$address" ]; then
      if [ -n "$2" ]; then
        ip -4 route replace "$address/32" via "$2" dev "$1" metric 1 >/dev/null 2>&1
      else
        ip -4 route replace "$address/32" dev "$1" metric 1 >/dev/null 2>&1
      fi
    fi
  fi
  tries=0
  until ip link show dev xray0 >/dev/null 2>&1; do
    tries=$((tries + 1))
    [ "$tries" -ge 15 ] && exit 0
    sleep 1
  done
  ip -4 addr flush dev xray0 >/dev/null 2>&1
  ip -4 addr add 10.0.0.2/24 dev xray0 >/dev/null 2>&1
  ip link set dev xray0 up >/dev/null 2>&1
  if command -v resolvectl >/dev/null 2>&1; then
    resolvectl dns xray0 1.1.1.1 >/dev/null 2>&1
  fi
  ip -4 route replace 0.0.0.0/1 dev xray0 metric 1 >/dev/null 2>&1
  ip -4 route replace 128.0.0.0/1 dev xray0 metric 1 >/dev/null 2>&1
  ;;
disconnect)
  # Only the routes this script made: another tunnel's halves of the address space stay.
  ip -4 route del 0.0.0.0/1 dev xray0 >/dev/null 2>&1
  ip -4 route del 128.0.0.0/1 dev xray0 >/dev/null 2>&1
  if [ -n "$server" ]; then
    address=$(resolve_ipv4 "$server")
    if [ -n "$address" ]; then
      ip -4 route del "$address/32" metric 1 >/dev/null 2>&1
    fi
  fi
  ;;
esac
exit 0
)sh";

}  // namespace

// --- argument readers ---

std::string getStringArg(const ChannelValue& arguments, std::string_view key) {
    const ChannelMap* map = arguments.asMap();
    if (map == nullptr) {
        return {};
    }
    const ChannelValue* value = map->find(key);
    if (value == nullptr || value->asText() == nullptr) {
        return {};
    }
    return *value->asText();
}

bool getBoolArg(const ChannelValue& arguments, std::string_view key, bool fallback) {
    const ChannelMap* map = arguments.asMap();
    const ChannelValue* value = map == nullptr ? nullptr : map->find(key);
    if (value == nullptr) {
        return fallback;
    }
    if (const bool* b = value->asBool()) {
        return *b;
    }
    if (const std::int32_t* i = value->asInt32()) {
        return *i != 0;
    }
    return fallback;
}

std::u16string utf16FromUtf8(std::string_view text) {
    std::u16string out = utf8codec::toUtf16Lossy(text);
    while (!out.empty() && out.back() == u'\0') {
        out.pop_back();
    }
    return out;
}

fs::path pathFromArgument(std::string_view text) {
#ifdef _WIN32
    const std::u16string wide = utf16FromUtf8(text);
    return fs::path(std::wstring(wide.begin(), wide.end()));
#else
    while (!text.empty() && text.back() == '\0') {
        text.remove_suffix(1);
    }
    return fs::path(std::string(text));
#endif
}

bool isValidServerAddress(std::string_view address) {
    for (const char c : address) {
        if (!isAsciiAlnum(c) && c != '-' && c != '.' && c != ':') {
            return false;
        }
    }
    return true;
}

// --- the core program ---

std::vector<fs::path> defaultCoreCandidates(const fs::path& programFolder) {
    return {programFolder / kCoreFileName,
            programFolder / ".." / ".." / ".." / ".." / ".." / "windows" / "libs" / kCoreFileName};
}

fs::path findCoreExecutable(const std::vector<fs::path>& candidates) {
    for (const fs::path& candidate : candidates) {
        std::error_code error;
        const fs::path canonical = fs::weakly_canonical(candidate, error);
        if (!error && fs::exists(canonical, error)) {
            return canonical;
        }
        if (fs::exists(candidate, error)) {
            return candidate;
        }
    }
    return {};
}

std::string_view posixRouteScript() {
    return kPosixRouteScript;
}

std::vector<std::string> posixRouteScriptArguments(const fs::path& script, std::string_view action,
                                                   std::string_view server) {
    return {"/bin/sh", script.string(), std::string(action), std::string(server)};
}

// --- autostart ---

std::string autostartDesktopEntry(const fs::path& program) {
    // The Exec key's quoting: inside double quotes, '"', '`', '$' and '\' take a backslash, and
    // '%' is doubled so that it is not read as a field code.
    std::string exec = "\"";
    for (const char c : program.string()) {
        if (c == '\\') {
            exec += "\\\\\\\\";
        } else if (c == '"' || c == '`' || c == '$') {
            exec += "\\\\";
            exec += c;
        } else if (c == '%') {
            exec += "%%";
        } else if (c == '\n' || c == '\r') {
            return {};
        } else {
            exec += c;
        }
    }
    exec += '"';
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Orvane Autostart\n"
           "Exec=" +
           exec +
           "\n"
           "X-GNOME-Autostart-enabled=true\n"
           "Terminal=false\n";
}

// --- settings ---

VpnHandlerSettings defaultVpnHandlerSettings() {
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
    settings.launchInstaller = [](const fs::path& installer) {
        return launchInstaller(installer, kInstallerSigningKey);
    };
    return settings;
}

// --- the handler ---

VpnChannelHandler::VpnChannelHandler(VpnHandlerSettings settings) : settings_(std::move(settings)) {
    // A runner that died cannot have wiped its files; the next one does it before anything else.
    secureDeleteFile(defaultConfigPath());
    secureDeleteFile(latencyConfigPath());
}

VpnChannelHandler::~VpnChannelHandler() {
    shutdown();
}

fs::path VpnChannelHandler::defaultConfigPath() const {
    return settings_.configFolder / kCoreConfigFileName;
}

fs::path VpnChannelHandler::latencyConfigPath() const {
    return settings_.configFolder / (std::string(kCoreConfigFileName) + kLatencyConfigSuffix);
}

fs::path VpnChannelHandler::routeScriptPath() const {
    if (settings_.routeScriptFolder.empty()) {
        return {};
    }
    return settings_.routeScriptFolder / std::string(routeScriptFileName());
}

void VpnChannelHandler::shutdown() {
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
        state_.latencyProcess->terminate();
        state_.latencyProcess.reset();
    }
}

void VpnChannelHandler::handle(const MethodCall& call, MethodResult result) {
    // The channel dispatches from the event loop, which must never see an exception.
    try {
        dispatch(call, result);
    } catch (const std::exception&) {
        if (!result.answered()) {
            result.error("INTERNAL_ERROR", "The runner failed to handle the call.");
        }
    }
}

void VpnChannelHandler::dispatch(const MethodCall& call, MethodResult& result) {
    const std::string& method = call.method;
    if (method == "connect") {
        connect(call.arguments, result);
    } else if (method == "disconnect") {
        disconnect(result);
    } else if (method == "getStats") {
        getStats(result);
    } else if (method == "startLatencyCore") {
        startLatencyCore(call.arguments, result);
    } else if (method == "stopLatencyCore") {
        stopLatencyCore(result);
    } else if (method == "installExe") {
        installExe(call.arguments, result);
    } else if (method == "setAutoStart") {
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
    if (!settings_.isElevated || !settings_.isElevated()) {
        fail("ADMIN_REQUIRED", kAdminRequired);
        return;
    }
    if (arguments.asMap() == nullptr) {
        fail("INVALID_ARGS", kExpectedMap);
        return;
    }
    const std::string config = getStringArg(arguments, "config");
    const std::string configPathText = getStringArg(arguments, "configPath");
    const std::string serverAddress = getStringArg(arguments, "serverAddress");
    if (config.empty()) {
        fail("INVALID_ARGS", kMissingConfig);
        return;
    }
    const fs::path core = findCoreExecutable(settings_.coreCandidates);
    if (core.empty()) {
        fail("XRAY_NOT_FOUND", kCoreNotFoundLong);
        return;
    }
    if (!isValidServerAddress(serverAddress)) {
        fail("INVALID_ADDRESS", kInvalidAddress);
        return;
    }
    stopCore();

    const fs::path configPath =
        configPathText.empty() ? defaultConfigPath() : pathFromArgument(configPathText);
    // The old core's file must not outlive it when the new one goes elsewhere.
    if (!state_.coreConfigPath.empty() && state_.coreConfigPath != configPath) {
        secureDeleteFile(state_.coreConfigPath);
    }
    state_.coreConfigPath.clear();
    if (!writePrivateFile(configPath, config)) {
        secureDeleteFile(configPath);
        fail("CONFIG_WRITE_FAILED", kConfigWriteFailed);
        return;
    }
    state_.coreConfigPath = configPath;

    state_.coreProcess = CoreProcess::start(core, configPath);
    if (!state_.coreProcess) {
        secureDeleteFile(configPath);
        state_.coreConfigPath.clear();
        fail("CREATE_PROCESS_FAILED", kCoreStartFailed);
        return;
    }
    state_.vpnConnected = true;
    state_.uploadBytes = 0;
    state_.downloadBytes = 0;

    const fs::path script = routeScriptPath();
    if (!script.empty() && prepareRouteScriptFolder(settings_.routeScriptFolder)) {
        writePrivateFile(script, routeScriptText());
    }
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
    runRouteScript("disconnect");
    stopCore();
    state_.vpnConnected = false;
    secureDeleteFile(state_.coreConfigPath);
    state_.coreConfigPath.clear();
    result.success(true);
}

void VpnChannelHandler::getStats(MethodResult& result) {
    if (state_.coreProcess && state_.coreProcess->hasExited()) {
        state_.coreProcess.reset();
        state_.vpnConnected = false;
        // A dead core needs its file no more; it holds the server's secrets.
        secureDeleteFile(state_.coreConfigPath);
        state_.coreConfigPath.clear();
    }
    if (state_.vpnConnected && state_.coreProcess) {
        if (const auto counters = state_.coreProcess->ioCounters()) {
            state_.uploadBytes = counters->writeBytes;
            state_.downloadBytes = counters->readBytes;
        }
    }
    ChannelMap stats;
    stats.set("isConnected", std::int32_t{state_.vpnConnected ? 1 : 0});
    stats.set("upload", static_cast<std::int64_t>(state_.uploadBytes));
    stats.set("download", static_cast<std::int64_t>(state_.downloadBytes));
    result.success(std::move(stats));
}

void VpnChannelHandler::startLatencyCore(const ChannelValue& arguments, MethodResult& result) {
    if (arguments.asMap() == nullptr) {
        result.error("INVALID_ARGS", kExpectedMap);
        return;
    }
    const std::string config = getStringArg(arguments, "config");
    if (config.empty()) {
        result.error("INVALID_ARGS", kMissingConfig);
        return;
    }
    stopLatency();
    const fs::path core = findCoreExecutable(settings_.coreCandidates);
    if (core.empty()) {
        result.error("XRAY_NOT_FOUND", kCoreNotFound);
        return;
    }
    const fs::path path = latencyConfigPath();
    state_.latencyConfigPath.clear();
    if (!writePrivateFile(path, config)) {
        secureDeleteFile(path);
        result.error("CONFIG_WRITE_FAILED", kLatencyWriteFailed);
        return;
    }
    state_.latencyConfigPath = path;
    state_.latencyProcess = CoreProcess::start(core, path);
    if (!state_.latencyProcess) {
        secureDeleteFile(path);
        state_.latencyConfigPath.clear();
        result.error("CREATE_PROCESS_FAILED", kLatencyStartFailed);
        return;
    }
    result.success(std::string());
}

void VpnChannelHandler::stopLatencyCore(MethodResult& result) {
    stopLatency();
    secureDeleteFile(state_.latencyConfigPath);
    state_.latencyConfigPath.clear();
    result.success(true);
}

void VpnChannelHandler::installExe(const ChannelValue& arguments, MethodResult& result) {
    if (arguments.asMap() == nullptr) {
        result.error("INVALID_ARGS", kExpectedMap);
        return;
    }
    const std::string pathText = getStringArg(arguments, "path");
    if (pathText.empty()) {
        result.error("INVALID_ARGS", kMissingPath);
        return;
    }
    const fs::path path = pathFromArgument(pathText);
    std::error_code error;
    if (!fs::exists(path, error)) {
        result.error("NOT_FOUND", kInstallerNotFound);
        return;
    }
    if (!settings_.launchInstaller || !settings_.launchInstaller(path)) {
        result.error("LAUNCH_FAILED", kLaunchFailed);
        return;
    }
    result.success(true);
}

void VpnChannelHandler::setAutoStart(const ChannelValue& arguments, MethodResult& result) {
    const bool enable = arguments.asMap() != nullptr && getBoolArg(arguments, "enable", false);
    const bool done = settings_.configureAutoStart && settings_.configureAutoStart(enable);
    result.success(done);
}

}  // namespace orvane::runner
