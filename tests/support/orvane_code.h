#pragma once

// The product's subscription code of a URL, made here apart from the decoder: Base64 of the
// URL's UTF-8, then RFC 4648 Base32 of that text without padding.

#include <QByteArray>
#include <QString>

#include <cstdint>

#include "app/core/utils/base64.h"

namespace orvane::test {

inline QString orvaneCodeOf(const QString& url) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    const QByteArray bytes = QByteArray::fromStdString(encodeBase64(url.toUtf8()));
    QString out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const char byte : bytes) {
        buffer = (buffer << 8) | static_cast<std::uint8_t>(byte);
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            out.append(QChar::fromLatin1(alphabet[(buffer >> bits) & 31]));
        }
    }
    if (bits > 0) {
        out.append(QChar::fromLatin1(alphabet[(buffer << (5 - bits)) & 31]));
    }
    return out;
}

}  // namespace orvane::test
