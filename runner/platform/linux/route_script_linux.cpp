#include "runner/platform/linux/spawn_linux.h"
#include "runner/platform/route_script.h"
#include "runner/posix_texts.h"

namespace orvane::runner {

void startRouteScript(const std::filesystem::path& script, std::string_view action,
                      const std::string& server) {
    trackHelper(spawnProgram(posixRouteScriptArguments(script, action, server), {}));
}

}  // namespace orvane::runner
