#pragma once

// Running the route script that sends all IPv4 traffic into the core's adapter "xray0".

#include <filesystem>
#include <string>
#include <string_view>

namespace orvane::runner {

// The script's file name in the route-script folder.
std::string_view routeScriptFileName();

// The script's text for this platform.
std::string_view routeScriptText();

// Starts the script with the action ("connect" or "disconnect") and the server address, without
// waiting for it. Its start is not reported: the script does its work after the reply.
void startRouteScript(const std::filesystem::path& script, std::string_view action,
                      const std::string& server);

}  // namespace orvane::runner
