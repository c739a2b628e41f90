/*
 * Encrypts and decrypts single values with a 32-byte key and computes the seeded CRC-32.
 * StoreCipher keeps the checked key and its checksum; its own encrypt and decrypt build a
 * StoreCipherContext for one call and drop it. A StoreCipherContext loads the key into two OpenSSL
 * contexts when it is built, so a caller with many values keeps one and pays for the setup once.
 * Encryption also consumes a block of random IVs held there, so even an encrypt call changes the
 * context's state.
 */
#include "app/core/storage/store_cipher.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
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

// Feeding data in pieces gives the same result as feeding it whole: crc32Seeded(crc32Seeded(0, a),
// b) equals the CRC of a followed by b. Empty data returns the seed unchanged.
std::uint32_t crc32Seeded(std::uint32_t seed, QByteArrayView data) {
    // zlib inverts the register on the way in and out, which is exactly "continue from a seed".
    uLong crc = seed;
    const auto* bytes = reinterpret_cast<const Bytef*>(data.data());
    qsizetype left = data.size();
    while (left > 0) {
        // zlib takes the length as a uInt, so longer data goes in pieces of at most 1 GiB: 2.5 GiB
        // takes three rounds.
        const uInt chunk = static_cast<uInt>(std::min<qsizetype>(left, 1 << 30));
        crc = ::crc32(crc, bytes, chunk);
        bytes += chunk;
        left -= chunk;
    }
    return static_cast<std::uint32_t>(crc);
}

StoreCipher::StoreCipher(QByteArray key) : key_(std::move(key)) {
    // Must come before the hash below, which reads kKeySize bytes whatever the array's real size.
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

// IVs are drawn from the generator in blocks: a batch of thousands of values would otherwise ask
// it once per value, which costs more than encrypting a small value. Each IV is used once and its
// bytes are wiped from the block.
constexpr int kIvBlockSize = 256 * StoreCipher::kIvSize;

// An OpenSSL context works in one direction, so there is one for each; calls to encrypt and
// decrypt can then alternate without loading the key again. ivsUsed starts at the full block size,
// which makes the first nextIv fill the block.
struct StoreCipherContext::Contexts {
    CipherContext encrypt = newContext();
    CipherContext decrypt = newContext();
    unsigned char ivs[kIvBlockSize];
    int ivsUsed = kIvBlockSize;

    ~Contexts() { OPENSSL_cleanse(ivs, sizeof ivs); }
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

// Defined here because the unique_ptr needs the complete Contexts type to delete it, and the
// header only declares that type.
StoreCipherContext::~StoreCipherContext() = default;

void StoreCipherContext::nextIv(unsigned char* iv) {
    Contexts& c = *contexts_;
    // Equality is enough: ivsUsed grows by 16 and the block is 4096 bytes, so it lands exactly on
    // the end after 256 IVs. If the generator fails, ivsUsed stays at the end and the next call
    // tries to fill the block again.
    if (c.ivsUsed == kIvBlockSize) {
        if (RAND_bytes(c.ivs, kIvBlockSize) != 1) {
            throw StateError("The secure random generator failed.");
        }
        c.ivsUsed = 0;
    }
    std::memcpy(iv, c.ivs + c.ivsUsed, StoreCipher::kIvSize);
    OPENSSL_cleanse(c.ivs + c.ivsUsed, StoreCipher::kIvSize);
    c.ivsUsed += StoreCipher::kIvSize;
}

QByteArray StoreCipherContext::encrypt(QByteArrayView plain) {
    QByteArray out;
    encryptInto(plain, out);
    return out;
}

// `plain` must not point into `out`, whose buffer may move when it grows.
void StoreCipherContext::encryptInto(QByteArrayView plain, QByteArray& out) {
    const qsizetype start = out.size();
    // Room for the IV and the padding; the buffer only ever grows, so a batch that appends
    // frame after frame reallocates rarely.
    const qsizetype room = start + StoreCipher::kIvSize + plain.size() + 16;
    if (out.capacity() < room) {
        out.reserve(std::max(room, out.capacity() * 2));
    }
    out.resize(room);
    // Taken after the resize, which may have moved the buffer.
    auto* iv = reinterpret_cast<unsigned char*>(out.data() + start);
    nextIv(iv);
    EVP_CIPHER_CTX* context = contexts_->encrypt.get();
    int written = 0;
    int last = 0;
    auto* body = iv + StoreCipher::kIvSize;
    // Null cipher and key keep what the constructor loaded and set just the IV, which also starts
    // a new message after the last one.
    if (EVP_EncryptInit_ex(context, nullptr, nullptr, nullptr, iv) != 1 ||
        EVP_EncryptUpdate(context, body, &written,
                          reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(context, body + written, &last) != 1) {
        // Drops the partial value, leaving what `out` held before.
        out.resize(start);
        throw StateError("Encryption failed.");
    }
    // Padding adds 1 to 16 bytes, so the room is an upper bound. With 100 bytes in `out` and a
    // 20-byte value, room is 152, the ciphertext is 32 bytes and `out` ends at 148.
    out.resize(start + StoreCipher::kIvSize + written + last);
}

void StoreCipherContext::decrypt(QByteArrayView ivAndCiphertext, QByteArray& out) {
    const qsizetype bodySize = ivAndCiphertext.size() - StoreCipher::kIvSize;
    // Even an empty value encrypts to one block, so 32 bytes is the least valid input. Input
    // shorter than an IV makes bodySize negative and is refused here too.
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
    // Cuts off the padding: a 32-byte body holding a 20-byte value gives 16 bytes from the update
    // and 4 from the final call.
    out.resize(written + last);
}

}  // namespace orvane
