#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "runner/platform/installer.h"
#include "runner/platform/linux/spawn_linux.h"

namespace orvane::runner {

namespace fs = std::filesystem;

namespace {

// An installer larger than this is refused before it is read into memory for the check.
constexpr std::uintmax_t kMaxInstallerBytes = 1ULL << 30;

bool readFile(const fs::path& path, std::string& out, std::uintmax_t limit) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) {
        return false;
    }
    const std::uintmax_t size = fs::file_size(path, error);
    if (error || size > limit) {
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

bool installerSignatureVerifies(const fs::path& path, const std::string& trustedKeyPem) {
    if (trustedKeyPem.empty()) {
        return false;
    }
    std::string signature;
    std::string body;
    fs::path signaturePath = path;
    signaturePath += ".sig";
    if (!readFile(signaturePath, signature, 1024) || !readFile(path, body, kMaxInstallerBytes)) {
        return false;
    }
    const std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(trustedKeyPem.data(), static_cast<int>(trustedKeyPem.size())), BIO_free);
    if (!bio) {
        return false;
    }
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519) {
        return false;
    }
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                      EVP_MD_CTX_free);
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        return false;
    }
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(), reinterpret_cast<const unsigned char*>(body.data()),
                            body.size()) == 1;
}

bool launchInstaller(const fs::path& path, const std::string& trustedKeyPem) {
    if (!installerSignatureVerifies(path, trustedKeyPem)) {
        return false;
    }
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    if (error) {
        return false;
    }
    const pid_t pid = spawnProgram({"/usr/bin/xdg-open", absolute.string()}, {});
    trackHelper(pid);
    return pid > 0;
}

}  // namespace orvane::runner
