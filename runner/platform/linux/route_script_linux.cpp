#include "runner/platform/linux/spawn_linux.h"
#include "runner/platform/route_script.h"
#include "runner/vpn_channel_handler.h"

namespace orvane::runner {

std::string_view routeScriptFileName() {
    return "orvane_vpn_route.sh";
}

std::string_view routeScriptText() {
    return posixRouteScript();
}

void startRouteScript(const std::filesystem::path& script, std::string_view action,
                      const std::string& server) {
    trackHelper(spawnProgram(posixRouteScriptArguments(script, action, server), {}));
}

}  // namespace orvane::runner
