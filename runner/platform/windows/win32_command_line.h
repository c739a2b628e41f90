#pragma once

#include <string>
#include <vector>

namespace orvane::win32 {

// Splits a command line by the system's own rules (CommandLineToArgvW), program name included.
// Empty when the system cannot split it.
std::vector<std::wstring> splitCommandLine(const std::wstring& commandLine);

// This process's arguments without the program name, from the wide command line: argv of the C
// runtime is in the ANSI code page and loses characters.
std::vector<std::wstring> processArguments();

}  // namespace orvane::win32
