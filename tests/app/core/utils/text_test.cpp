#include "app/core/utils/text.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane {
namespace {

// Every White_Space character of Unicode, plus the byte-order mark.
constexpr char32_t kTrimmable[] = {0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085,
                                   0x00A0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                   0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                   0x2029, 0x202F, 0x205F, 0x3000, 0xFEFF};

// Look like spaces or sit next to them in the tables, but are not White_Space.
constexpr char32_t kKept[] = {0x0008, 0x000E, 0x001F, 0x00AD, 0x180E, 0x200B,
                              0x200C, 0x200D, 0x2060, 0xFFFE, 0x1F600};

QString fromCodePoint(char32_t c) {
    return QString::fromUcs4(&c, 1);
}

TEST(TrimText, RemovesEachTrimmableCharacterAtBothEndsAndKeepsInnerOnes) {
    for (const char32_t c : kTrimmable) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(c));
        const QString space = fromCodePoint(c);
        EXPECT_TRUE(isTrimmableSpace(c));
        const QString inner = "a" + space + "b";
        EXPECT_EQ(trimText(space + space + inner + space), inner);
        EXPECT_TRUE(isBlank(space + space));

        // The same through UTF-8.
        const std::string utf8Space = space.toStdString();
        const std::string utf8Inner = inner.toStdString();
        EXPECT_EQ(trimText(std::string_view(utf8Space + utf8Inner + utf8Space + utf8Space)),
                  utf8Inner);
        EXPECT_TRUE(isBlank(std::string_view(utf8Space)));
    }
}

TEST(TrimText, KeepsCharactersThatAreNotWhiteSpace) {
    for (const char32_t c : kKept) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(c));
        EXPECT_FALSE(isTrimmableSpace(c));
        const QString text = fromCodePoint(c) + " x " + fromCodePoint(c);
        EXPECT_EQ(trimText(" " + text + " "), text);
        EXPECT_FALSE(isBlank(fromCodePoint(c)));
        EXPECT_EQ(trimText(std::string_view(text.toStdString())), text.toStdString());
    }
}

TEST(TrimText, EmptyAndAllSpaceTexts) {
    EXPECT_EQ(trimText(QStringView()), QString());
    EXPECT_TRUE(isBlank(QStringView()));
    EXPECT_EQ(trimText(u"\uFEFF \u3000\u0085"), QString());
    EXPECT_EQ(trimText(std::string_view("\xEF\xBB\xBF \t")), "");
    EXPECT_TRUE(isBlank(std::string_view("")));
}

TEST(TrimText, NonUtf8TextLosesOnlyAsciiSpaces) {
    // A lone continuation byte makes the text invalid, so the no-break space (C2 A0) in front of
    // it stays, and so does the lead byte E2 that a byte-wise trim could have cut off.
    EXPECT_EQ(trimText(std::string_view(" \xC2\xA0x\x80 \t")), "\xC2\xA0x\x80");
    EXPECT_EQ(trimText(std::string_view("\n\xE2\x80 ")), "\xE2\x80");
    EXPECT_FALSE(isBlank(std::string_view(" \xC2")));
}

TEST(EqualsIgnoreCase, ComparesLowerCaseFormsBeyondAscii) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        bool equal;
    };
    const Case cases[] = {
        {u"Vless", u"vLESS", true},     {u"ПРИВЕТ", u"привет", true},
        {u"Straße", u"STRASSE", false},  // lower-casing, not case folding
        {u"Ärger", u"ärger", true},     {u"abc", u"abd", false},
        {u"abc", u"ab", false},         {u"", u"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.a).toStdString() + " / " +
                     QString::fromUtf16(c.b).toStdString());
        EXPECT_EQ(equalsIgnoreCase(QStringView(c.a), QStringView(c.b)), c.equal);
        EXPECT_EQ(equalsIgnoreCase(QStringView(c.b), QStringView(c.a)), c.equal);
    }
}

}  // namespace
}  // namespace orvane
