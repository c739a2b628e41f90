/*
 * Checks an installer against the Ed25519 signature stored beside it and supplies the key and
 * publisher set at build time. The check reads the small signature file, parses the PEM key and
 * then verifies the mapped installer in one call. Any step that fails gives false, so a missing
 * file, an unreadable key and a wrong signature look alike to the caller.
 */
#include "channel/installer_signature.h"

#include "installer_trust_config.h"

#include <QFile>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace orvane {

namespace fs = std::filesystem;

namespace {

// An Ed25519 signature is 64 bytes; anything much larger is not one.
constexpr qint64 kMaxSignatureBytes = 1024;

}  // namespace

InstallerTrust buildInstallerTrust() {
    return {build::kInstallerSigningKey, build::kInstallerPublisher};
}

// Appends to the name and keeps the extension: setup.exe becomes setup.exe.sig.
fs::path detachedSignaturePath(const fs::path& installer) {
    fs::path path = installer;
    path += ".sig";
    return path;
}

bool detachedSignatureVerifies(const fs::path& installer, const std::string& publicKeyPem) {
    if (publicKeyPem.empty()) {
        return false;
    }
    QFile signatureFile(detachedSignaturePath(installer));
    if (!signatureFile.open(QIODevice::ReadOnly) || signatureFile.size() > kMaxSignatureBytes) {
        return false;
    }
    const QByteArray signature = signatureFile.readAll();

    // The BIO reads straight from publicKeyPem without copying it, so the string must outlive it.
    const std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(publicKeyPem.data(), static_cast<int>(publicKeyPem.size())), BIO_free);
    if (!bio) {
        return false;
    }
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    // Another key type, such as RSA, is refused even if its PEM parses.
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519) {
        return false;
    }

    // Ed25519 signs the message as a whole, with no streaming form: the installer is mapped
    // rather than read, so a large one costs address space and page cache, not heap.
    QFile body(installer);
    if (!body.open(QIODevice::ReadOnly)) {
        return false;
    }
    const qint64 size = body.size();
    // An empty file cannot be mapped, so a size of 0 verifies against a valid pointer with length
    // 0.
    static const unsigned char kEmpty = 0;
    const unsigned char* bytes = &kEmpty;
    if (size > 0) {
        // The mapping lasts as long as body is open, so body must outlive the verify call.
        bytes = body.map(0, size);
        if (bytes == nullptr) {
            return false;
        }
    }
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                      EVP_MD_CTX_free);
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        return false;
    }
    // Only 1 means a match; 0 and negative error results both count as failure.
    return EVP_DigestVerify(ctx.get(),
                            reinterpret_cast<const unsigned char*>(signature.constData()),
                            static_cast<std::size_t>(signature.size()), bytes,
                            static_cast<std::size_t>(size)) == 1;
}

}  // namespace orvane
