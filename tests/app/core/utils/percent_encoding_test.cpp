#include "app/core/utils/percent_encoding.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(PercentDecode, DecodesEscapesAsUtf8Bytes) {
    struct Case {
        const char16_t* text;
        bool plusAsSpace;
        const char16_t* decoded;
    };
    const Case cases[] = {
        {u"", false, u""},
        {u"plain-text", false, u"plain-text"},
        {u"a%20b", false, u"a b"},
        {u"%e4%BD%a0%E5%A5%BD", false, u"你好"},    // escapes in either case
        {u"%F0%9F%98%80!", false, u"\U0001F600!"},  // four-byte sequence
        {u"%D0%9F%D1%80%D0%B8", false, u"При"},
        {u"ü%C3%BC", false, u"üü"},                 // literal and escaped mixed
        {u"\U0001F600%20", false, u"\U0001F600 "},  // literal surrogate pair
        {u"a+b%2B", false, u"a+b+"},                // "+" kept outside queries
        {u"a+b%2B", true, u"a b+"},                 // "+" is a space in queries
        {u"%25%2", false, nullptr},                 // "%" at the very end, short
        {u"%", false, nullptr},
        {u"%4", false, nullptr},
        {u"%zz", false, nullptr},
        {u"%4g", false, nullptr},
        {u"%%41", false, nullptr},
        {u"%C3%28", false, nullptr},     // escapes that are not UTF-8
        {u"%C3", false, nullptr},        // truncated sequence
        {u"%C0%80", false, nullptr},     // overlong
        {u"%ED%A0%80", false, nullptr},  // surrogate
        {u"%FF", false, nullptr},
        {u"%C3ü", false, nullptr},  // an escape's lead byte is not completed by a literal
        {u"a\xD800"
         "b",
         false, nullptr},  // unpaired surrogate in the text
        {u"\xDC00", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString() + (c.plusAsSpace ? " (query)" : ""));
        const auto decoded = percentDecode(QStringView(c.text), c.plusAsSpace);
        if (c.decoded == nullptr) {
            EXPECT_FALSE(decoded.has_value()) << decoded->toStdString();
        } else {
            ASSERT_TRUE(decoded.has_value());
            EXPECT_EQ(*decoded, QString::fromUtf16(c.decoded));
        }
    }
}

TEST(PercentEncodeComponent, EscapesAllButTheUnreservedSet) {
    struct Case {
        const char16_t* text;
        const char* encoded;
        bool roundTrips;
    };
    const Case cases[] = {
        {u"", "", true},
        {u"AZaz09-_.!~*'()", "AZaz09-_.!~*'()", true},
        {u"a b+c/d?e&f=g#h%i@j:k,l;m$", "a%20b%2Bc%2Fd%3Fe%26f%3Dg%23h%25i%40j%3Ak%2Cl%3Bm%24",
         true},
        {u"é", "%C3%A9", true},
        {u"你", "%E4%BD%A0", true},
        {u"\U0001F600", "%F0%9F%98%80", true},
        {u"\n\x7f", "%0A%7F", true},
        {u"x\xD800y", "x%EF%BF%BDy", false},  // unpaired surrogate becomes U+FFFD
        {u"\xDC00", "%EF%BF%BD", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoded);
        const QString encoded = percentEncodeComponent(QStringView(c.text));
        EXPECT_EQ(encoded, QString::fromLatin1(c.encoded));
        if (c.roundTrips) {
            EXPECT_EQ(percentDecode(encoded), QString::fromUtf16(c.text));
        }
    }
}

}  // namespace
}  // namespace orvane
