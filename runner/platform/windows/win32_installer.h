#pragma once

// Handing a downloaded installer to the system.

#include <string>

namespace orvane::win32 {

// The shell's "open" on the file, retried once with "runas" when it was refused for access.
// True when the system reports it started.
bool shellOpen(const std::wstring& path);

}  // namespace orvane::win32
