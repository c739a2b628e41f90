#pragma once

// A handler wired to the test's own world: the core shim as the core program, private folders,
// and recorders in place of the route script, autostart and installer launches.

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/stat.h>

#include "channel/installer_signature.h"
#include "channel/method_channel.h"
#include "channel/vpn_channel_api.h"
#include "runner/vpn_channel_handler.h"

namespace orvane::runner::test {

struct RouteRun {
    std::string action;
    std::string server;
    friend bool operator==(const RouteRun&, const RouteRun&) = default;
};

struct VpnWorld {
    QTemporaryDir root;
    std::filesystem::path configFolder;
    std::filesystem::path scriptFolder;
    bool elevated = true;
    std::vector<RouteRun> routeRuns;
    std::vector<bool> autoStartCalls;
    bool autoStartAnswer = true;
    std::vector<std::filesystem::path> installerLaunches;
    bool installerAnswer = true;
    // Trusts nothing until a test names a key.
    InstallerTrust installerTrust;

    VpnWorld() {
        const std::filesystem::path base = root.path().toStdString();
        configFolder = base / "config";
        scriptFolder = base / "scripts";
        std::filesystem::create_directories(configFolder);
        std::filesystem::create_directories(scriptFolder);
        ::chmod(root.path().toUtf8().constData(), 0700);
        ::chmod(configFolder.c_str(), 0700);
        ::chmod(scriptFolder.c_str(), 0700);
    }

    VpnHandlerSettings settings(std::filesystem::path core = ORVANE_CORE_SHIM_PATH) {
        VpnHandlerSettings s;
        s.coreCandidates = {std::move(core)};
        s.configFolder = configFolder;
        s.routeScriptFolder = scriptFolder;
        s.isElevated = [this] { return elevated; };
        s.startRouteScript = [this](const std::filesystem::path&, std::string_view action,
                                    const std::string& server) {
            routeRuns.push_back({std::string(action), server});
        };
        s.configureAutoStart = [this](bool enable) {
            autoStartCalls.push_back(enable);
            return autoStartAnswer;
        };
        // The runner's own check, on the test's key.
        s.verifyInstaller = [this](const std::filesystem::path& path) {
            return installerSignatureVerifies(path, installerTrust);
        };
        s.launchInstaller = [this](const std::filesystem::path& path) {
            installerLaunches.push_back(path);
            return installerAnswer;
        };
        return s;
    }
};

// The runner's end of the VPN channel as the window wires it, on the test's world.
struct VpnRig {
    VpnWorld world;
    MethodChannel channel{kVpnChannelName};
    VpnChannelHandler handler{world.settings()};

    VpnRig() {
        channel.setMethodCallHandler([this](const MethodCall& call, MethodResult result) {
            handler.handle(call, std::move(result));
        });
    }
    VpnRig(const VpnRig&) = delete;
    VpnRig& operator=(const VpnRig&) = delete;
};

// The core's configuration in the shape the application writes: a TUN inbound (the shim drops
// it), a SOCKS inbound on loopback, a direct outbound.
inline std::string socksCoreConfig(std::uint16_t socksPort) {
    return R"({"log":{"loglevel":"warning"},"inbounds":[{"tag":"tun","protocol":"tun",)"
           R"("settings":{"name":"xray0"}},{"tag":"socks","listen":"127.0.0.1","port":)" +
           std::to_string(socksPort) +
           R"(,"protocol":"socks","settings":{"auth":"noauth","udp":false}}],)"
           R"("outbounds":[{"tag":"proxy","protocol":"freedom"}]})";
}

// Sends one call through the channel and waits for its reply.
inline MethodReply callChannel(MethodChannel& channel, const std::string& method,
                               ChannelValue arguments = {}) {
    std::optional<MethodReply> reply;
    channel.invokeMethod(method, std::move(arguments),
                         [&](MethodReply r) { reply = std::move(r); });
    (void)QTest::qWaitFor([&] { return reply.has_value(); }, 20000);
    return reply.value_or(MethodReply::error("TEST_TIMEOUT", "no reply"));
}

// True for a process that ended but was not collected yet, too.
inline bool processAlive(std::int64_t pid) {
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0;
}

// Whether the process ends within 5 s: gone, or ended and waiting to be collected.
inline bool processEnds(std::int64_t pid) {
    auto ended = [pid] {
        if (!processAlive(pid)) {
            return true;
        }
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t close = line.rfind(')');
        return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
    };
    return QTest::qWaitFor(ended, 5000);
}

inline ChannelValue stats(std::int32_t connected, std::int64_t upload, std::int64_t download) {
    return ChannelMap{{vpn::stats::kIsConnected, connected},
                      {vpn::stats::kUpload, upload},
                      {vpn::stats::kDownload, download}};
}

}  // namespace orvane::runner::test
