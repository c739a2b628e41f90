#pragma once

#include <filesystem>

namespace orvane::runner {

// Hands an installer to the system. The handler calls it only for a file whose signature it has
// verified. True when the installer was started.
bool launchInstaller(const std::filesystem::path& path);

}  // namespace orvane::runner
