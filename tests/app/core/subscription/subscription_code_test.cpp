/*
 * Tests the decoding of typed subscription codes: Base32 around Base64 around the UTF-8 text of an
 * http or https URL. Most inputs are built in the opposite direction by codeOf(), which relies on
 * the encoder below, while two literal codes anchor the format without it. The remaining tests
 * cover noise that must not change the result and the error text that belongs to each stage.
 * Because the stages run in order, an input built to fail at one must pass those before it.
 */
#include "app/core/subscription/subscription_code.h"

#include "app/core/utils/base64.h"
#include "app/core/utils/errors.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string>

namespace orvane {
namespace {

// RFC 4648 Base32 with padding, written here independently of the decoder under test.
QString base32Of(const QByteArray& bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    QString out;
    std::uint32_t buffer = 0;
    int bits = 0;
    // Up to four bits wait in the buffer when the next eight arrive. The byte 0x66 is 01100 110:
    // the first five bits give 12, "M", and three stay behind. Older bits shifted out at the top
    // have already been written.
    for (const char byte : bytes) {
        // Without the cast, a byte from 0x80 up could be sign-extended where char is signed and
        // overwrite the waiting bits with ones.
        buffer = (buffer << 8) | static_cast<std::uint8_t>(byte);
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            out.append(QChar::fromLatin1(alphabet[(buffer >> bits) & 31]));
        }
    }
    // Leftover bits are filled with zeros on the right: 110 becomes 11000, 24, "Y", so 0x66
    // encodes to "MY" and six "=".
    if (bits > 0) {
        out.append(QChar::fromLatin1(alphabet[(buffer << (5 - bits)) & 31]));
    }
    while (out.size() % 8 != 0) {
        out.append(u'=');
    }
    return out;
}

QString codeOf(const QString& url) {
    return base32Of(QByteArray::fromStdString(encodeBase64(url.toUtf8())));
}

QString errorOf(const QString& code) {
    try {
        decodeOrvaneSubscriptionCode(code);
    } catch (const FormatError& error) {
        return error.text();
    }
    // Differs from every expected error text, so a code that is wrongly accepted fails the
    // comparison.
    return QStringLiteral("<no error>");
}

TEST(SubscriptionCodeTest, DecodesAKnownCode) {
    EXPECT_EQ(decodeOrvaneSubscriptionCode(
                  u"MFEFEMDDJBGTMTDZHFWGKR2GORRUO6DMJRWU45TCKM4XUZCXJEXWIRZZOJNFONBZLFLUU2Q="),
              QStringLiteral("https://example.com/sub?token=abc"));
    // Unpadded URL-safe Base64 inside.
    EXPECT_EQ(decodeOrvaneSubscriptionCode(u"MFEFEMDDJBGTMTDZHE2EY3LMOZGDGTK7MNKDGRDWHBHS2ZTKGQ"),
              QStringLiteral("https://x.io/s?q=\u00FF\u00FE~>"));
}

TEST(SubscriptionCodeTest, TypingNoiseDecodesToTheSameUrl) {
    const QString url = QStringLiteral("https://sub.example.org/api/v1/client/Ключ?x=1");
    const QString code = codeOf(url);
    const QString bare = QString(code).remove(u'=');
    QString spaced;
    // Breaks the code into groups of four, followed in turn by a space and by a line break with a
    // tab, as in text copied from a message.
    for (qsizetype i = 0; i < bare.size(); i += 4) {
        spaced += bare.mid(i, 4) + (i % 8 == 0 ? QStringLiteral(" ") : QStringLiteral("\r\n\t"));
    }
    // Letter case, missing or surplus padding, a byte-order mark, a no-break space, quotes, a
    // hyphen and a full stop must all leave the URL unchanged.
    for (const QString& typed :
         {code, code.toLower(), bare, bare + QStringLiteral("======"), spaced,
          QStringLiteral("\uFEFF ") + code + QStringLiteral(" \u00A0"),
          QStringLiteral("\"") + bare.left(8) + QStringLiteral("-") + bare.mid(8) +
              QStringLiteral("\".")}) {
        SCOPED_TRACE(typed.toStdString());
        EXPECT_EQ(decodeOrvaneSubscriptionCode(typed), url);
    }
}

TEST(SubscriptionCodeTest, AcceptsOnlyHttpAndHttpsAndKeepsTheTextUnchanged) {
    // The scheme is matched without regard to case, yet the result keeps the typed capitals and
    // the fragment instead of a normalised URL.
    for (const char16_t* url : {u"http://127.0.0.1:8080/s", u"HTTPS://Example.COM/Sub#Name",
                                u"https://[2001:db8::1]:443/s"}) {
        SCOPED_TRACE(QString::fromUtf16(url).toStdString());
        EXPECT_EQ(decodeOrvaneSubscriptionCode(codeOf(QString::fromUtf16(url))),
                  QString::fromUtf16(url));
    }
}

TEST(SubscriptionCodeTest, EachFailureHasItsText) {
    // Rows follow the stages. White space alone is empty, but "====" has characters and no data,
    // so it fails as Base32. FF FE fails as text before Base64 is tried. "aHR0c" has five
    // characters, and the last one carries six bits, too few for a byte. The final rows decode
    // completely and fail only as URLs: another scheme, none, an unclosed bracket or a space in
    // the host.
    const struct {
        QString code;
        const char* error;
    } cases[] = {
        {QString(), "empty"},
        {QStringLiteral(" \n\t\u3000 "), "empty"},
        {QStringLiteral("===="), "invalid base32"},
        {QStringLiteral("0189!?"), "invalid base32"},
        {QStringLiteral("\u0416\u0416"), "invalid base32"},
        {base32Of(QByteArray("\xFF\xFE")), "invalid utf-8"},
        {base32Of(QByteArray("!!!!")), "invalid base64"},
        {base32Of(QByteArray("aHR0c")), "invalid base64"},
        {base32Of(QByteArray::fromStdString(encodeBase64(QByteArray("http://\xFF")))),
         "invalid utf-8"},
        {codeOf(QStringLiteral("ftp://x.io/s")), "not a subscription url"},
        {codeOf(QStringLiteral("javascript:alert(1)")), "not a subscription url"},
        {codeOf(QStringLiteral("example.com/sub")), "not a subscription url"},
        {codeOf(QStringLiteral("https://[::1/s")), "not a subscription url"},
        {codeOf(QStringLiteral("https://a b/s")), "not a subscription url"},
        {codeOf(QStringLiteral("just some words")), "not a subscription url"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code.toStdString());
        EXPECT_EQ(errorOf(c.code), QString::fromUtf8(c.error));
    }
}

}  // namespace
}  // namespace orvane
