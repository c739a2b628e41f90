/*
 * Builds the argument list from win32::processArguments and converts it from UTF-16; the
 * parameters passed in are ignored.
 */
#include "runner/command_line.h"
#include "runner/platform/windows/win32_command_line.h"

namespace orvane::runner {

std::vector<std::string> processArguments(int, const char* const*) {
    std::vector<std::u16string> arguments;
    for (const std::wstring& argument : win32::processArguments()) {
        arguments.emplace_back(argument.begin(), argument.end());
    }
    return argumentsFromUtf16(arguments);
}

}  // namespace orvane::runner
