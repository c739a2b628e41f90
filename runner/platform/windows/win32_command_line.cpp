/*
 * Has CommandLineToArgvW do the splitting; the process's own list is that same split with its
 * first element dropped.
 */
#include "runner/platform/windows/win32_command_line.h"

#include <windows.h>

#include <shellapi.h>

namespace orvane::win32 {

std::vector<std::wstring> splitCommandLine(const std::wstring& commandLine) {
    int count = 0;
    wchar_t** split = ::CommandLineToArgvW(commandLine.c_str(), &count);
    if (split == nullptr) {
        return {};
    }
    // Copied before LocalFree, because the array and its strings are freed as one block.
    std::vector<std::wstring> arguments(split, split + count);
    ::LocalFree(split);
    return arguments;
}

std::vector<std::wstring> processArguments() {
    std::vector<std::wstring> arguments = splitCommandLine(::GetCommandLineW());
    if (!arguments.empty()) {
        arguments.erase(arguments.begin());
    }
    return arguments;
}

}  // namespace orvane::win32
