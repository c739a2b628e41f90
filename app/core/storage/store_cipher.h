#pragma once

// AES-256-CBC with PKCS#7 padding for the values of an encrypted store, and the key checksum
// that seeds the frame checksums of such a store.

#include <QByteArray>

#include <cstdint>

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

  private:
    QByteArray key_;
    std::uint32_t keyChecksum_ = 0;
};

// CRC-32 (IEEE 802.3) continued from `seed`; a seed of 0 gives the ordinary CRC-32.
std::uint32_t crc32Seeded(std::uint32_t seed, QByteArrayView data);

}  // namespace orvane
