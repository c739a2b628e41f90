#pragma once

// The vocabulary of the native channel "tarsel.vpn/vpn": its methods, the keys of their argument
// and reply maps, and the error codes the runner answers with. Both ends spell them from here,
// so a name cannot drift on one side only.

namespace orvane {

inline constexpr char kVpnChannelName[] = "tarsel.vpn/vpn";

namespace vpn {

namespace method {
inline constexpr char kConnect[] = "connect";
inline constexpr char kDisconnect[] = "disconnect";
inline constexpr char kGetStats[] = "getStats";
inline constexpr char kGetXrayLogs[] = "getXrayLogs";
inline constexpr char kStartLatencyCore[] = "startLatencyCore";
inline constexpr char kStopLatencyCore[] = "stopLatencyCore";
inline constexpr char kMeasureDelay[] = "measureDelay";
inline constexpr char kInstallExe[] = "installExe";
inline constexpr char kSetAutoStart[] = "setAutoStart";
}  // namespace method

// Keys of the argument maps.
namespace arg {
inline constexpr char kConfig[] = "config";
inline constexpr char kConfigPath[] = "configPath";
inline constexpr char kServerAddress[] = "serverAddress";
inline constexpr char kServerName[] = "serverName";
inline constexpr char kSocksPort[] = "socksPort";
inline constexpr char kDnsServers[] = "dnsServers";
inline constexpr char kDisallowedApps[] = "disallowedApps";
inline constexpr char kAllowedApps[] = "allowedApps";
inline constexpr char kUrl[] = "url";
inline constexpr char kPath[] = "path";
inline constexpr char kEnable[] = "enable";
}  // namespace arg

// Keys of the getStats reply.
namespace stats {
inline constexpr char kIsConnected[] = "isConnected";
inline constexpr char kUpload[] = "upload";
inline constexpr char kDownload[] = "download";
inline constexpr char kStartedAt[] = "startedAt";
inline constexpr char kError[] = "error";
}  // namespace stats

namespace error {
inline constexpr char kAdminRequired[] = "ADMIN_REQUIRED";
inline constexpr char kInvalidArgs[] = "INVALID_ARGS";
inline constexpr char kInvalidAddress[] = "INVALID_ADDRESS";
inline constexpr char kXrayNotFound[] = "XRAY_NOT_FOUND";
inline constexpr char kConfigWriteFailed[] = "CONFIG_WRITE_FAILED";
inline constexpr char kCreateProcessFailed[] = "CREATE_PROCESS_FAILED";
inline constexpr char kNotFound[] = "NOT_FOUND";
inline constexpr char kLaunchFailed[] = "LAUNCH_FAILED";
inline constexpr char kInternalError[] = "INTERNAL_ERROR";
// A measurement the runner cannot make; the application measures by itself instead.
inline constexpr char kUnsupported[] = "UNSUPPORTED";
}  // namespace error

// The text startLatencyCore answers with when a tunnel runs and no latency core may start.
inline constexpr char kVpnActiveAnswer[] = "VPN_ACTIVE";

}  // namespace vpn
}  // namespace orvane
