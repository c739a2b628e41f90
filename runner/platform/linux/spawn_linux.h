#pragma once

// Starting programs by absolute path with an argument vector: nothing is parsed by a shell.

#include <sys/types.h>

#include <string>
#include <vector>

namespace orvane::runner {

struct SpawnOptions {
    // The child gets SIGKILL when the runner dies, and leads its own process group so that
    // the group can be ended together.
    bool dieWithRunner = false;
    // The child keeps the runner's CAP_NET_ADMIN (raised into its ambient set) when the runner
    // is not root but holds it, and only when the program is one that no one but root can
    // change (runsOnlyRootsCode). Such a child gets a short, fixed environment.
    bool networkRight = false;
};

// Whether the program, its folder and every folder above are root's and writable by no one
// else, so that nothing running as the user could swap in other code.
bool runsOnlyRootsCode(const std::string& program);

// The environment of a child that keeps the network right: a fixed PATH, and of the runner's own
// only HOME, XDG_RUNTIME_DIR and the language (LANG, LC_ALL).
std::vector<std::string> networkRightEnvironment();

// The child's id, or -1 when it could not be started (including a failed exec, which is
// reported through a close-on-exec pipe). Standard input is /dev/null; output is inherited;
// no other descriptor is passed on.
pid_t spawnProgram(const std::vector<std::string>& argv, const SpawnOptions& options);

// Collects route scripts, launchers and latency cores that ended, so that none stays a zombie.
void reapFinishedHelpers();
void trackHelper(pid_t pid);

}  // namespace orvane::runner
