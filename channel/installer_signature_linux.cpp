/*
 * Takes the detached signature as the whole platform check, so the publisher field is not
 * consulted here.
 */
#include "channel/installer_signature.h"

namespace orvane {

bool installerUsesDetachedSignature() {
    return true;
}

bool installerSignatureVerifies(const std::filesystem::path& installer,
                                const InstallerTrust& trust) {
    return detachedSignatureVerifies(installer, trust.publicKeyPem);
}

}  // namespace orvane
