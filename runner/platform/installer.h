#pragma once

#include <filesystem>
#include <string>

namespace orvane::runner {

// Hands a downloaded installer to the system, but only when its signature verifies: Authenticode
// (WinVerifyTrust) on Windows; elsewhere a detached Ed25519 signature "<path>.sig" checked against
// `trustedKeyPem` (the maker's public key). True when the installer was started.
bool launchInstaller(const std::filesystem::path& path, const std::string& trustedKeyPem);

// Whether `path` carries a valid signature as above (exposed for the tests of the check itself).
bool installerSignatureVerifies(const std::filesystem::path& path,
                                const std::string& trustedKeyPem);

}  // namespace orvane::runner
