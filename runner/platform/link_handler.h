#pragma once

#include <filesystem>

namespace orvane::runner {

// Makes this program the user's handler of orvane:// links, so that the desktop's opener
// (xdg-open on Linux) starts it with the link as its argument: a desktop entry for the program,
// and the default for the scheme unless the user chose another application. Links of other
// clients' schemes (happ://) are not claimed; they still work as arguments. True when the
// program's entry is in place. Called at every start, so a moved program follows.
bool registerLinkHandler();
// The same for `program`.
bool registerLinkHandler(const std::filesystem::path& program);

}  // namespace orvane::runner
