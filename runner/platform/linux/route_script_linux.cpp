#include <unistd.h>

#include "runner/platform/linux/spawn_linux.h"
#include "runner/platform/route_script.h"
#include "runner/posix_texts.h"

namespace orvane::runner {

void startRouteScript(const std::filesystem::path& script, std::string_view action,
                      const std::string& server) {
    // Root keeps the script in a folder only root can change. A runner that holds just
    // CAP_NET_ADMIN has no such folder (anything it writes, the user's other programs could
    // rewrite before the shell reads it), so it hands the shell the text it carries itself.
    const auto argv = ::geteuid() == 0 ? posixRouteScriptArguments(script, action, server)
                                       : posixInlineRouteScriptArguments(action, server);
    trackHelper(spawnProgram(argv, {.networkRight = true}));
}

}  // namespace orvane::runner
