#include "app/core/utils/base64.h"

#include <gtest/gtest.h>

#include <QString>

#include <string>

namespace orvane {
namespace {

TEST(DecodeBase64, AcceptsCanonicalTextInEitherAlphabet) {
    struct Case {
        const char* text;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"", QByteArray()},
        {"QQ==", "A"},
        {"QUI=", "AB"},
        {"QUJD", "ABC"},
        {"aGVsbG8gd29ybGQ=", "hello world"},
        {"+/+/", QByteArray::fromHex("fbffbf")},
        {"-_-_", QByteArray::fromHex("fbffbf")},
        {"+_-/", QByteArray::fromHex("fbffbf")},  // both alphabets in one text
        {"AAAA", QByteArray(3, '\0')},
        {"//8=", QByteArray::fromHex("ffff")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto decoded = decodeBase64(std::string_view(c.text));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, c.bytes);
        const auto fromQString = decodeBase64(QString::fromLatin1(c.text));
        ASSERT_TRUE(fromQString.has_value());
        EXPECT_EQ(*fromQString, c.bytes);
    }
}

TEST(DecodeBase64, RefusesEverythingElse) {
    const char* const cases[] = {
        "QQ",        // missing padding
        "QUI",       // missing padding
        "Q",         // a length no encoder produces
        "QQ=",       // short padding
        "QQ===",     // too much padding
        "Q===",      // "=" before the last two characters
        "====",      // padding alone
        "QQ==QQ==",  // "=" in the middle
        "Q=Q=",      // "=" in the middle
        "QR==",      // non-zero bits under the padding
        "QUJ=",      // non-zero bits under the padding
        "QQ== ",     // white space
        " QQ==",     // white space
        "QU\nJD",    // line break
        "QU.D",      // outside both alphabets
        "QU*D",      // outside both alphabets
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(decodeBase64(std::string_view(text)).has_value());
        EXPECT_FALSE(decodeBase64(QString::fromLatin1(text)).has_value());
    }
    // A NUL byte and a non-ASCII character are not Base64 digits.
    EXPECT_FALSE(decodeBase64(std::string_view("QU\0D", 4)).has_value());
    EXPECT_FALSE(decodeBase64(QStringView(u"QU\u00C9D")).has_value());
    // A character whose low byte is a Base64 digit must not pass as that digit.
    EXPECT_FALSE(decodeBase64(QStringView(u"QU\u0141D")).has_value());
}

TEST(PadBase64, PadsToAMultipleOfFour) {
    EXPECT_EQ(padBase64(""), "");
    EXPECT_EQ(padBase64("QQ"), "QQ==");
    EXPECT_EQ(padBase64("QUI"), "QUI=");
    EXPECT_EQ(padBase64("QUJD"), "QUJD");
    ASSERT_TRUE(decodeBase64(padBase64("aGVsbG8")).has_value());
    EXPECT_EQ(*decodeBase64(padBase64("aGVsbG8")), "hello");
}

TEST(EncodeBase64, RoundTripsEveryTailLengthInBothAlphabets) {
    const QByteArray all = [] {
        QByteArray bytes;
        for (int i = 0; i < 256; ++i) {
            bytes.push_back(static_cast<char>(i));
        }
        return bytes;
    }();
    for (const qsizetype length : {0, 1, 2, 3, 4, 5, 256}) {
        SCOPED_TRACE(length);
        const QByteArray bytes = all.left(length);
        const std::string standard = encodeBase64(bytes);
        EXPECT_EQ(standard, bytes.toBase64().toStdString());
        const std::string urlSafe = encodeBase64(bytes, Base64Alphabet::urlSafe);
        EXPECT_EQ(urlSafe, bytes.toBase64(QByteArray::Base64UrlEncoding).toStdString());
        EXPECT_EQ(decodeBase64(standard), bytes);
        EXPECT_EQ(decodeBase64(urlSafe), bytes);
    }
}

}  // namespace
}  // namespace orvane
