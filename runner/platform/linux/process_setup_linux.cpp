#include "runner/platform/process_setup.h"

#include <sys/resource.h>

namespace orvane::runner {

// A POSIX program already has its parent's terminal and needs no per-thread set-up. Its one need:
// a latency test of a large subscription holds a connection per server at once, more than the
// customary soft limit of 1,024 open files, so the soft limit is raised to the hard one.
void prepareProcess() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

void finishProcess() {}

}  // namespace orvane::runner
