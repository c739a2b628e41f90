/*
 * Makes a fresh Ed25519 key pair in memory for each SigningKey object, so a signature from one
 * object verifies only against that object's publicPem. The constructor fills both fields, and
 * sign() and writeSigned() then only read them. The signature is raw bytes, not text, both in
 * memory and on disk.
 */
#pragma once

// An Ed25519 key pair made at test time, standing in for the maker's installer-signing key.

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <QByteArray>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace orvane::test {

struct SigningKey {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, EVP_PKEY_free};
    std::string publicPem;

    SigningKey() {
        key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
        PEM_write_bio_PUBKEY(bio.get(), key.get());
        // The BIO lends a pointer into its own buffer, so the text is copied into publicPem before
        // the BIO is freed on leaving the constructor.
        char* data = nullptr;
        const long length = BIO_get_mem_data(bio.get(), &data);
        publicPem.assign(data, static_cast<std::size_t>(length));
    }

    [[nodiscard]] QByteArray sign(const QByteArray& body) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
        QByteArray signature(64, '\0');
        // Goes in as the room in the buffer and comes back as the bytes written, 64 for Ed25519.
        std::size_t length = static_cast<std::size_t>(signature.size());
        // Ed25519 hashes internally, so the digest stays null and the body is signed in one call.
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get());
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(body.constData()),
                       static_cast<std::size_t>(body.size()));
        signature.resize(static_cast<qsizetype>(length));
        return signature;
    }

    // Writes `body` to `path` and its signature beside it as "<path>.sig".
    void writeSigned(const std::filesystem::path& path, const QByteArray& body) const {
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(body.constData(), body.size());
        std::filesystem::path signature = path;
        signature += ".sig";
        const QByteArray bytes = sign(body);
        std::ofstream(signature, std::ios::binary | std::ios::trunc)
            .write(bytes.constData(), bytes.size());
    }
};

}  // namespace orvane::test
