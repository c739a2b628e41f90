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
    QByteArray out(kIvSize + plain.size() + 16, Qt::Uninitialized);
    auto* iv = reinterpret_cast<unsigned char*>(out.data());
    if (RAND_bytes(iv, kIvSize) != 1) {
        throw StateError("The secure random generator failed.");
    }
    CipherContext context = newContext();
    int written = 0;
    int last = 0;
    auto* body = iv + kIvSize;
    if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr,
                           reinterpret_cast<const unsigned char*>(key_.constData()), iv) != 1 ||
        EVP_EncryptUpdate(context.get(), body, &written,
                          reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), body + written, &last) != 1) {
        throw StateError("Encryption failed.");
    }
    out.resize(kIvSize + written + last);
    return out;
}

QByteArray StoreCipher::decrypt(QByteArrayView ivAndCiphertext) const {
    const qsizetype bodySize = ivAndCiphertext.size() - kIvSize;
    if (bodySize < 16 || bodySize % 16 != 0) {
        throw StoreFormatError("An encrypted value has the wrong length.");
    }
    QByteArray out(bodySize, Qt::Uninitialized);
    CipherContext context = newContext();
    const auto* iv = reinterpret_cast<const unsigned char*>(ivAndCiphertext.data());
    auto* plain = reinterpret_cast<unsigned char*>(out.data());
    int written = 0;
    int last = 0;
    if (EVP_DecryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr,
                           reinterpret_cast<const unsigned char*>(key_.constData()), iv) != 1 ||
        EVP_DecryptUpdate(context.get(), plain, &written, iv + kIvSize,
                          static_cast<int>(bodySize)) != 1 ||
        EVP_DecryptFinal_ex(context.get(), plain + written, &last) != 1) {
        throw StoreFormatError("An encrypted value could not be decrypted.");
    }
    out.resize(written + last);
    return out;
}

}  // namespace orvane
