#pragma once

// AES-256-CBC with PKCS#7 padding for the values of an encrypted store, and the key checksum
// that seeds the frame checksums of such a store.

#include <QByteArray>

#include <cstdint>
#include <memory>

namespace orvane {

class StoreCipher {
  public:
    static constexpr int kKeySize = 32;
    static constexpr int kIvSize = 16;

    // Throws RangeError unless the key is exactly 32 bytes.
    explicit StoreCipher(QByteArray key);

    // The ordinary CRC-32 of the SHA-256 digest of the key.
    [[nodiscard]] std::uint32_t keyChecksum() const { return keyChecksum_; }

    // A fresh random IV followed by the ciphertext.
    [[nodiscard]] QByteArray encrypt(QByteArrayView plain) const;

    // Inverse of encrypt. Throws StoreFormatError when the data cannot be an IV and whole blocks
    // or the padding is wrong.
    [[nodiscard]] QByteArray decrypt(QByteArrayView ivAndCiphertext) const;

    [[nodiscard]] bool sameKey(const StoreCipher& other) const { return key_ == other.key_; }

  private:
    friend class StoreCipherContext;

    QByteArray key_;
    std::uint32_t keyChecksum_ = 0;
};

// The cipher state of one key, set up once and reused for every value a store reads or writes:
// setting AES up (finding the cipher, expanding the key) costs more than decrypting a value of a
// kilobyte. One thread at a time.
class StoreCipherContext {
  public:
    explicit StoreCipherContext(const StoreCipher& cipher);
    ~StoreCipherContext();
    StoreCipherContext(const StoreCipherContext&) = delete;
    StoreCipherContext& operator=(const StoreCipherContext&) = delete;

    [[nodiscard]] QByteArray encrypt(QByteArrayView plain);
    // Appends a fresh random IV and the ciphertext of `plain` to `out`.
    void encryptInto(QByteArrayView plain, QByteArray& out);
    // Like StoreCipher::decrypt, into `out`, whose buffer is reused from value to value.
    void decrypt(QByteArrayView ivAndCiphertext, QByteArray& out);

  private:
    void nextIv(unsigned char* iv);

    struct Contexts;
    std::unique_ptr<Contexts> contexts_;
};

// CRC-32 (IEEE 802.3) continued from `seed`; a seed of 0 gives the ordinary CRC-32.
std::uint32_t crc32Seeded(std::uint32_t seed, QByteArrayView data);

}  // namespace orvane
