/*
 * Checks how a flag emoji at the start of a name is handled: one function cuts it off, the other
 * reads a two-letter code from it. Unicode writes such a flag as two regional indicator symbols,
 * so the rows set full pairs against halves and other emoji. Where no flag leads, the code has to
 * come from the words.
 */
#include "app/core/utils/country_utils.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(CountryUtils, StripsOnlyAWholeLeadingFlag) {
    struct Case {
        const char16_t* name;
        const char16_t* stripped;
    };
    const Case cases[] = {
        {u"\U0001F1E9\U0001F1EA Frankfurt", u"Frankfurt"},
        {u"\U0001F1E9\U0001F1EA\u00A0\t Frankfurt 2", u"Frankfurt 2"},
        {u"\U0001F1FA\U0001F1F8", u""},
        {u"\U0001F1E9 Frankfurt", u"\U0001F1E9 Frankfurt"},
        {u"\U0001F680 Fast", u"\U0001F680 Fast"},
        {u"DE \U0001F1E9\U0001F1EA", u"DE \U0001F1E9\U0001F1EA"},
        {u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.name).toStdString());
        EXPECT_EQ(stripLeadingFlag(QString::fromUtf16(c.name)), QString::fromUtf16(c.stripped));
    }
    // A lone surrogate is no flag and is kept as it is.
    const QString broken = QString(QChar(0xD83C)) + QStringLiteral("x");
    // 0xD83C is the high surrogate that opens every regional indicator in UTF-16, so looking at
    // the first unit alone would mistake this text for a flag.
    EXPECT_EQ(stripLeadingFlag(broken), broken);
}

TEST(CountryUtils, FindsTheCountryOfAName) {
    struct Case {
        const char16_t* name;
        // Null means nullopt is expected; an optional holding "" would not equal it.
        const char16_t* code;
    };
    // Position in the text does not settle a tie between country names: "Швейцария и Швеция" gives
    // SE although the Swiss name stands first. Codes must be whole words, so the US in "USA 1"
    // does not count.
    const Case cases[] = {
        {u"\U0001F1E9\U0001F1EA Berlin", u"DE"},
        {u"\U0001F1FA\U0001F1F8 Moscow", u"US"},  // the flag wins over the words
        {u"\U0001F1E6\U0001F1E6", u"AA"},         // whatever pair it is
        {u"\U0001F1E9 Berlin", nullptr},
        {u"Швейцария 3", u"CH"},
        {u"Швеция", u"SE"},
        {u"швеция-2", u"SE"},
        {u"Швейцария и Швеция", u"SE"},
        {u"London UK", u"GB"},
        {u"GB-London", u"GB"},
        {u"uk london", u"GB"},
        {u"UKRAINE Kyiv", u"UA"},
        {u"Hong Kong via China", u"HK"},
        {u"USA 1", nullptr},
        {u"DE-1", u"DE"},
        {u"BASE SE", nullptr},
        {u"SE BASE", u"SE"},
        {u"Premium Germany #3", u"DE"},
        {u"Южная Корея", u"KR"},
        {u"нидерланды", u"NL"},
        {u"fast рф server", u"RU"},
        {u"Amsterdam NL", u"NL"},
        {u"nl2.example", u"NL"},
        {u"Казахстан", u"KZ"},
        {u"Finland", u"FI"},
        {u"Server 1", nullptr},
        {u"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.name).toStdString());
        EXPECT_EQ(countryCodeFromName(QString::fromUtf16(c.name)),
                  c.code ? std::optional(QString::fromUtf16(c.code)) : std::nullopt);
    }
}

}  // namespace
}  // namespace orvane
