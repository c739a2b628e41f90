#include "app/core/utils/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace orvane {
namespace {

TEST(DecodeUtf8Strict, AcceptsWellFormedTextAndKeepsTheByteOrderMark) {
    struct Case {
        const char* hex;
        std::u16string_view text;
    };
    const Case cases[] = {
        {"", u""},
        {"41", u"A"},
        {"00", std::u16string_view(u"\0", 1)},
        {"7f", u"\x7f"},
        {"c280", u"\x80"},  // smallest two-byte value
        {"dfbf", u"\x7ff"},
        {"e0a080", u"\x800"},   // smallest three-byte value
        {"ed9fbf", u"\xd7ff"},  // just below the surrogates
        {"ee8080", u"\xe000"},  // just above them
        {"efbfbf", u"\xffff"},
        {"f0908080", u"\U00010000"},  // smallest four-byte value
        {"f48fbfbf", u"\U0010FFFF"},  // largest code point
        {"efbbbf41", u"\uFEFFA"},     // leading byte-order mark kept
        {"41efbbbf", u"A\uFEFF"},
        {"d09fd180d0b8", u"При"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        const QByteArray bytes = QByteArray::fromHex(c.hex);
        // Not QString::fromUtf16, which drops a leading byte-order mark.
        const QString expected(reinterpret_cast<const QChar*>(c.text.data()),
                               static_cast<qsizetype>(c.text.size()));
        EXPECT_TRUE(isValidUtf8(bytes));
        const auto decoded = decodeUtf8Strict(bytes);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, expected);
        EXPECT_EQ(encodeUtf8(*decoded), bytes);
    }
}

TEST(DecodeUtf8Strict, RefusesMalformedSequences) {
    const char* const cases[] = {
        "c080",          // overlong NUL
        "c1bf",          // overlong
        "e08080",        // overlong three-byte
        "e09fbf",        // overlong three-byte
        "f08fbfbf",      // overlong four-byte
        "eda080",        // high surrogate
        "edbfbf",        // low surrogate
        "eda0bdedb080",  // surrogate pair written as two sequences
        "f4908080",      // above U+10FFFF
        "f5808080",      // lead byte that never occurs
        "ff",           "fe",
        "c3",  // truncated at the end
        "e282",         "f09f98",
        "c341",  // truncated by an ASCII byte
        "e228a1",
        "80",  // lone continuation
        "41bf42",
        "c3a980",  // continuation after a complete sequence
    };
    for (const char* hex : cases) {
        SCOPED_TRACE(hex);
        const QByteArray bytes = QByteArray::fromHex(hex);
        EXPECT_FALSE(isValidUtf8(bytes));
        EXPECT_FALSE(decodeUtf8Strict(bytes).has_value());
    }
}

TEST(DecodeUtf8Strict, ValidatesEveryTwoByteCombinationLikeTheReferenceRanges) {
    // Independent statement of the rule for two-byte inputs: a lead C2..DF and a continuation.
    for (int first = 0x80; first <= 0xFF; ++first) {
        for (int second = 0; second <= 0xFF; ++second) {
            const char bytes[] = {static_cast<char>(first), static_cast<char>(second)};
            const bool expected =
                first >= 0xC2 && first <= 0xDF && second >= 0x80 && second <= 0xBF;
            ASSERT_EQ(isValidUtf8(QByteArrayView(bytes, 2)), expected) << first << " " << second;
        }
    }
}

TEST(DecodeUtf8Lossy, ReplacesEachMalformedStretchOnceAndKeepsTheByteOrderMark) {
    struct Case {
        const char* hex;
        std::u16string_view text;
    };
    const Case cases[] = {
        {"efbbbf41", u"\uFEFFA"},
        {"c328", u"\uFFFD("},
        {"e282", u"\uFFFD"},  // one truncated sequence, one replacement
        {"f09f98e282ac", u"\uFFFD€"},
        {"eda080", u"\uFFFD\uFFFD\uFFFD"},  // no valid start beyond the lead byte
        {"c080", u"\uFFFD\uFFFD"},
        {"4180bf42", u"A\uFFFD\uFFFDB"},
        {"f4908080", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        const QString expected(reinterpret_cast<const QChar*>(c.text.data()),
                               static_cast<qsizetype>(c.text.size()));
        EXPECT_EQ(decodeUtf8Lossy(QByteArray::fromHex(c.hex)), expected);
    }
}

TEST(EncodeUtf8, WritesUnpairedSurrogatesAsReplacementCharacter) {
    EXPECT_EQ(encodeUtf8(QStringView(u"a\xD800")), QByteArray("a\xEF\xBF\xBD"));
    EXPECT_EQ(encodeUtf8String(QStringView(u"\xDC00\xD800\xDC00")),
              std::string("\xEF\xBF\xBD\xF0\x90\x80\x80"));
}

// ASCII runs go in whole; the characters between them, before them and after them must not be
// lost or doubled.
TEST(EncodeUtf8, MixedTextEncodesAsQtDoes) {
    for (const QString& text :
         {QString(), QString("plain ascii"), QString::fromUtf8("é"), QString::fromUtf8("éa"),
          QString::fromUtf8("aé"), QString::fromUtf8("Frankfurt 🇩🇪 #1 — ü"),
          QString::fromUtf8("日本 node 2 ✓")}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(encodeUtf8(text), text.toUtf8());
        EXPECT_EQ(encodeUtf8String(text), text.toStdString());
    }
}

}  // namespace
}  // namespace orvane
