#include "app/core/utils/uuid.h"

#include <QRandomGenerator>

#include <openssl/rand.h>

#include <array>
#include <cstdint>

namespace orvane {

QString newUuidV4() {
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        // An identifier must still be made when OpenSSL's generator is unavailable; the
        // system source is also cryptographically strong.
        std::array<quint32, 4> words{};
        QRandomGenerator::system()->fillRange(words.data(), words.size());
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<unsigned char>(words[i / 4] >> (8 * (i % 4)));
        }
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);

    static constexpr char kHexDigits[] = "0123456789abcdef";
    QString text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text.append(QChar('-'));
        }
        text.append(QChar(kHexDigits[bytes[i] >> 4]));
        text.append(QChar(kHexDigits[bytes[i] & 0x0F]));
    }
    return text;
}

}  // namespace orvane
