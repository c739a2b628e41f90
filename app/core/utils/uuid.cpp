#include "app/core/utils/uuid.h"

#include <QRandomGenerator>

#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace orvane {

namespace {

// Asking the generator once per identifier costs more than everything else an import does with
// a link; the bytes are drawn in blocks instead, one block per thread, and every byte is used
// once and wiped.
constexpr std::size_t kUuidBytes = 16;
constexpr std::size_t kBlockBytes = 256 * kUuidBytes;

struct RandomBlock {
    std::array<unsigned char, kBlockBytes> bytes{};
    std::size_t used = kBlockBytes;

    ~RandomBlock() { OPENSSL_cleanse(bytes.data(), bytes.size()); }

    void refill() {
        if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
            // An identifier must still be made when OpenSSL's generator is unavailable; the
            // system source is also cryptographically strong.
            QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()),
                                                  bytes.size() / sizeof(quint32));
        }
        used = 0;
    }

    void take(unsigned char* out) {
        if (used == bytes.size()) {
            refill();
        }
        std::memcpy(out, bytes.data() + used, kUuidBytes);
        OPENSSL_cleanse(bytes.data() + used, kUuidBytes);
        used += kUuidBytes;
    }
};

}  // namespace

QString newUuidV4() {
    thread_local RandomBlock block;
    std::array<unsigned char, kUuidBytes> bytes{};
    block.take(bytes.data());
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);

    static constexpr char16_t kHexDigits[] = u"0123456789abcdef";
    QString text(36, Qt::Uninitialized);
    auto* out = reinterpret_cast<char16_t*>(text.data());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            *out++ = u'-';
        }
        *out++ = kHexDigits[bytes[i] >> 4];
        *out++ = kHexDigits[bytes[i] & 0x0F];
    }
    return text;
}

}  // namespace orvane
