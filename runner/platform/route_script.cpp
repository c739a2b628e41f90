/*
 * Picks the route script's name and text at compile time; both switch on _WIN32, so extension and
 * script language stay matched.
 */
#include "runner/platform/route_script.h"

#include "runner/posix_texts.h"
#include "runner/windows_command_lines.h"

namespace orvane::runner {

std::string_view routeScriptFileName() {
#ifdef _WIN32
    return "orvane_vpn_route.ps1";
#else
    return "orvane_vpn_route.sh";
#endif
}

std::string_view routeScriptText() {
#ifdef _WIN32
    return windowsRouteScript();
#else
    return posixRouteScript();
#endif
}

}  // namespace orvane::runner
