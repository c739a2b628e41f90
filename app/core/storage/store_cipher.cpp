#include "app/core/storage/store_cipher.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <zlib.h>

#include <memory>

#include "app/core/storage/store_value_codec.h"
#include "app/core/utils/errors.h"

namespace orvane {

namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext() {
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context) {
        throw StateError("The cipher could not be set up.");
    }
    return context;
}

}  // namespace

std::uint32_t crc32Seeded(std::uint32_t seed, QByteArrayView data) {
    // zlib inverts the register on the way in and out, which is exactly "continue from a seed".
    uLong crc = seed;
    const auto* bytes = reinterpret_cast<const Bytef*>(data.data());
    qsizetype left = data.size();
    while (left > 0) {
        const uInt chunk = static_cast<uInt>(std::min<qsizetype>(left, 1 << 30));
        crc = ::crc32(crc, bytes, chunk);
        bytes += chunk;
        left -= chunk;
    }
    return static_cast<std::uint32_t>(crc);
}

StoreCipher::StoreCipher(QByteArray key) : key_(std::move(key)) {
    if (key_.size() != kKeySize) {
        throw RangeError("A store key must be 32 bytes.");
    }
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(key_.constData()), kKeySize, digest);
    keyChecksum_ =
        crc32Seeded(0, QByteArrayView(reinterpret_cast<const char*>(digest), sizeof digest));
}

QByteArray StoreCipher::encrypt(QByteArrayView plain) const {
    return StoreCipherContext(*this).encrypt(plain);
}

QByteArray StoreCipher::decrypt(QByteArrayView ivAndCiphertext) const {
    QByteArray out;
    StoreCipherContext(*this).decrypt(ivAndCiphertext, out);
    return out;
}

struct StoreCipherContext::Contexts {
    CipherContext encrypt = newContext();
    CipherContext decrypt = newContext();
};

StoreCipherContext::StoreCipherContext(const StoreCipher& cipher)
    : contexts_(std::make_unique<Contexts>()) {
    const auto* key = reinterpret_cast<const unsigned char*>(cipher.key_.constData());
    // The key is expanded here once; each value then only sets its IV.
    if (EVP_EncryptInit_ex(contexts_->encrypt.get(), EVP_aes_256_cbc(), nullptr, key, nullptr) !=
            1 ||
        EVP_DecryptInit_ex(contexts_->decrypt.get(), EVP_aes_256_cbc(), nullptr, key, nullptr) !=
            1) {
        throw StateError("The cipher could not be set up.");
    }
}

StoreCipherContext::~StoreCipherContext() = default;

QByteArray StoreCipherContext::encrypt(QByteArrayView plain) {
    QByteArray out(StoreCipher::kIvSize + plain.size() + 16, Qt::Uninitialized);
    auto* iv = reinterpret_cast<unsigned char*>(out.data());
    if (RAND_bytes(iv, StoreCipher::kIvSize) != 1) {
        throw StateError("The secure random generator failed.");
    }
    EVP_CIPHER_CTX* context = contexts_->encrypt.get();
    int written = 0;
    int last = 0;
    auto* body = iv + StoreCipher::kIvSize;
    if (EVP_EncryptInit_ex(context, nullptr, nullptr, nullptr, iv) != 1 ||
        EVP_EncryptUpdate(context, body, &written,
                          reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(context, body + written, &last) != 1) {
        throw StateError("Encryption failed.");
    }
    out.resize(StoreCipher::kIvSize + written + last);
    return out;
}

void StoreCipherContext::decrypt(QByteArrayView ivAndCiphertext, QByteArray& out) {
    const qsizetype bodySize = ivAndCiphertext.size() - StoreCipher::kIvSize;
    if (bodySize < 16 || bodySize % 16 != 0) {
        throw StoreFormatError("An encrypted value has the wrong length.");
    }
    out.resize(bodySize);
    EVP_CIPHER_CTX* context = contexts_->decrypt.get();
    const auto* iv = reinterpret_cast<const unsigned char*>(ivAndCiphertext.data());
    auto* plain = reinterpret_cast<unsigned char*>(out.data());
    int written = 0;
    int last = 0;
    if (EVP_DecryptInit_ex(context, nullptr, nullptr, nullptr, iv) != 1 ||
        EVP_DecryptUpdate(context, plain, &written, iv + StoreCipher::kIvSize,
                          static_cast<int>(bodySize)) != 1 ||
        EVP_DecryptFinal_ex(context, plain + written, &last) != 1) {
        throw StoreFormatError("An encrypted value could not be decrypted.");
    }
    out.resize(written + last);
}

}  // namespace orvane
