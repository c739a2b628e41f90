#pragma once

// The one check that decides whether a downloaded installer may ever be started. The application
// runs it before it hands the file on, and the runner runs it again before it starts the file.
// On Windows the installer carries its own Authenticode signature, which must chain to a trusted
// root and be issued to the maker's publisher; elsewhere the installer comes with a detached
// Ed25519 signature "<file>.sig" that must verify against the maker's public key.

#include <filesystem>
#include <string>

namespace orvane {

struct InstallerTrust {
    // PEM of the maker's Ed25519 public key (ORVANE_INSTALLER_KEY_FILE); empty trusts nothing.
    std::string publicKeyPem;
    // The subject name the Windows signing certificate must carry (ORVANE_INSTALLER_PUBLISHER);
    // empty trusts nothing.
    std::string publisher;
};

// The trust this build was made with.
InstallerTrust buildInstallerTrust();

// Whether installers on this platform come with a detached signature file beside them.
bool installerUsesDetachedSignature();

// The detached signature's file for an installer: its path with ".sig" added.
std::filesystem::path detachedSignaturePath(const std::filesystem::path& installer);

// The platform's check as described above.
bool installerSignatureVerifies(const std::filesystem::path& installer,
                                const InstallerTrust& trust);

// The detached Ed25519 check alone, on every platform.
bool detachedSignatureVerifies(const std::filesystem::path& installer,
                               const std::string& publicKeyPem);

}  // namespace orvane
