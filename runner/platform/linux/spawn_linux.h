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
};

// The child's id, or -1 when it could not be started (including a failed exec, which is
// reported through a close-on-exec pipe). Standard input is /dev/null; output is inherited;
// no other descriptor is passed on.
pid_t spawnProgram(const std::vector<std::string>& argv, const SpawnOptions& options);

// Collects route scripts and launchers that ended, so that none stays a zombie.
void reapFinishedHelpers();
void trackHelper(pid_t pid);

}  // namespace orvane::runner
