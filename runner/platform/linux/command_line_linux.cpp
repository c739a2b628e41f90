/*
 * On Linux the process arguments come straight from argv.
 */
#include "runner/command_line.h"

namespace orvane::runner {

std::vector<std::string> processArguments(int argc, const char* const* argv) {
    return argumentsFromArgv(argc, argv);
}

}  // namespace orvane::runner
