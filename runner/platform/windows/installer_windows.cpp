#include "runner/platform/installer.h"
#include "runner/platform/windows/win32_installer.h"

namespace orvane::runner {

// Windows checks the installer's own Authenticode signature; the key is for other systems.
bool installerSignatureVerifies(const std::filesystem::path& path, const std::string&) {
    return win32::authenticodeVerifies(path.native());
}

bool launchInstaller(const std::filesystem::path& path, const std::string& trustedKeyPem) {
    if (!installerSignatureVerifies(path, trustedKeyPem)) {
        return false;
    }
    return win32::shellOpen(path.native());
}

}  // namespace orvane::runner
