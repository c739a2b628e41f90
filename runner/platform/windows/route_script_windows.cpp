#include "runner/platform/route_script.h"
#include "runner/platform/windows/win32_process.h"
#include "runner/vpn_arguments.h"
#include "runner/windows_command_lines.h"

namespace orvane::runner {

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
