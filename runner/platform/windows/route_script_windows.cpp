#include <windows.h>

#include "runner/platform/route_script.h"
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
    const std::u16string serverText = utf16FromUtf8(server);
    const std::u16string actionText(action.begin(), action.end());
    const std::u16string line = routeScriptCommandLine(
        std::u16string(scriptPath.begin(), scriptPath.end()), actionText, serverText);
    std::wstring commandLine(line.begin(), line.end());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                         nullptr, nullptr, &startup, &info)) {
        ::CloseHandle(info.hThread);
        ::CloseHandle(info.hProcess);
    }
}

}  // namespace orvane::runner
