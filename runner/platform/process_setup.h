#pragma once

namespace orvane::runner {

// Work the process does before the toolkit starts and after its loop ends (on Windows: the
// parent's console, or a new one under a debugger, and COM for the main thread).
void prepareProcess();
void finishProcess();

}  // namespace orvane::runner
