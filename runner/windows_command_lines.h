#pragma once

// The texts the Windows runner hands to the system: command lines, the schtasks arguments and
// the route script. Plain C++ without Qt, so the Windows check can build and test them with the
// cross compiler, and the Linux tests cover them too.

#include <string>
#include <string_view>

namespace orvane::runner {

// "<exe>" run -config "<config>"
std::u16string coreCommandLine(std::u16string_view exe, std::u16string_view config);
// The PowerShell command line that runs the route script with an action and the server address.
std::u16string routeScriptCommandLine(std::u16string_view script, std::u16string_view action,
                                      std::u16string_view server);
// The arguments of schtasks.exe that create (for `programPath`) or delete the logon task.
std::u16string schtasksArguments(bool enable, std::u16string_view programPath);
// `"<system folder>\schtasks.exe" <arguments>`
std::u16string schtasksCommandLine(std::u16string_view systemFolder, std::u16string_view arguments);
// PowerShell; parameters -Action and -ServerIP.
std::string_view windowsRouteScript();

}  // namespace orvane::runner
