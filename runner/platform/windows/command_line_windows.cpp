#include <shellapi.h>
#include <windows.h>

#include "runner/command_line.h"

namespace orvane::runner {

// argv of the C runtime is in the ANSI code page and loses characters; the wide command line,
// split by the system's own rules, keeps them.
std::vector<std::string> processArguments(int, const char* const*) {
    int count = 0;
    wchar_t** split = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (split == nullptr) {
        return {};
    }
    std::vector<std::u16string> arguments;
    for (int i = 1; i < count; ++i) {
        arguments.emplace_back(reinterpret_cast<const char16_t*>(split[i]));
    }
    ::LocalFree(split);
    return argumentsFromUtf16(arguments);
}

}  // namespace orvane::runner
