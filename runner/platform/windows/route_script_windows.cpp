#include "runner/platform/route_script.h"
#include "runner/platform/windows/win32_process.h"
#include "runner/vpn_channel_handler.h"

namespace orvane::runner {

std::string_view routeScriptFileName() {
    return "orvane_vpn_route.ps1";
}

std::string_view routeScriptText() {
    return windowsRouteScript();
}

void startRouteScript(const std::filesystem::path& script, std::string_view action,
                      const std::string& server) {
    const std::wstring& scriptPath = script.native();
    const std::u16string actionText(action.begin(), action.end());
    const std::u16string line = routeScriptCommandLine(
        std::u16string(scriptPath.begin(), scriptPath.end()), actionText, utf16FromUtf8(server));
    // Its start is not reported: the script does its work after the reply.
    win32::startDetached(std::wstring(line.begin(), line.end()));
}

}  // namespace orvane::runner
