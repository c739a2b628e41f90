#pragma once

// The program's own command-line arguments, taken as UTF-8 before the toolkit sees (and edits)
// argv. Arguments that cannot be turned into UTF-8 reach the application as empty texts.

#include <string>
#include <string_view>
#include <vector>

namespace orvane::runner {

// Exact UTF-8 form of a UTF-16 text; empty for an empty text or one with an unpaired surrogate.
std::string utf8FromUtf16(std::u16string_view text);

// argv[1..] of a POSIX program: each kept when it is valid UTF-8, else empty.
std::vector<std::string> argumentsFromArgv(int argc, const char* const* argv);

// UTF-16 arguments after the program name was dropped (the Windows command line, split by the
// system's rules), each turned into UTF-8.
std::vector<std::string> argumentsFromUtf16(const std::vector<std::u16string>& arguments);

// The arguments of this process, without the program: from the system's own command line on
// Windows, from argv elsewhere.
std::vector<std::string> processArguments(int argc, const char* const* argv);

}  // namespace orvane::runner
