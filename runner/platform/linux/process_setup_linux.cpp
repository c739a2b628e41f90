#include "runner/platform/process_setup.h"

namespace orvane::runner {

// A POSIX program already has its parent's terminal and needs no per-thread set-up.
void prepareProcess() {}
void finishProcess() {}

}  // namespace orvane::runner
