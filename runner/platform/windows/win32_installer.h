#pragma once

// Handing a downloaded installer to the system.

#include <string>

namespace orvane::win32 {

// Authenticode: the file carries a valid signature that chains to a trusted root, revocation
// checked over the whole chain.
bool authenticodeVerifies(const std::wstring& path);

// The shell's "open" on the file, retried once with "runas" when it was refused for access.
// True when the system reports it started.
bool shellOpen(const std::wstring& path);

}  // namespace orvane::win32
