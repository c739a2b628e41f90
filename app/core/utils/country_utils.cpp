/*
 * Two routes lead to a country code. A pair of regional indicator symbols at the very start of the
 * name is turned into letters by arithmetic alone; a name without one is upper-cased and run
 * through an ordered table, where the first matching row ends the search. Stripping and lookup
 * find the flag through the same helper, so the flag that gives the code is exactly the one
 * removed for display. The lookup relies on the table's row order and on its names being upper
 * case.
 */
#include "app/core/utils/country_utils.h"

#include "app/core/utils/text.h"

#include <array>
#include <tuple>
#include <utility>

namespace orvane {

namespace {

constexpr char32_t kFirstRegionalIndicator = 0x1F1E6;
constexpr char32_t kLastRegionalIndicator = 0x1F1FF;

bool isRegionalIndicator(char32_t c) {
    return c >= kFirstRegionalIndicator && c <= kLastRegionalIndicator;
}

// The two regional indicators at the start of the name, and where the text after them begins.
struct LeadingFlag {
    char32_t first = 0;
    char32_t second = 0;
    qsizetype end = 0;
};

// The code point at index and the index after it; a lone surrogate stands for itself.
std::pair<char32_t, qsizetype> codePointAt(QStringView text, qsizetype index) {
    const char16_t high = text[index].unicode();
    // The bound is tested before the next unit is read, because a high surrogate may be the last
    // unit of the text. The index itself must be inside the text.
    if (QChar::isHighSurrogate(high) && index + 1 < text.size() &&
        QChar::isLowSurrogate(text[index + 1].unicode())) {
        return {QChar::surrogateToUcs4(high, text[index + 1].unicode()), index + 2};
    }
    return {high, index + 1};
}

// Each regional indicator takes two UTF-16 units, so a flag needs at least four. The size check
// also keeps the second read in range, since the first consumes two units at most. Any pair of
// indicators counts, whether or not the table has that country.
std::optional<LeadingFlag> leadingFlag(QStringView name) {
    if (name.size() < 4) {
        return std::nullopt;
    }
    LeadingFlag flag;
    qsizetype next = 0;
    std::tie(flag.first, next) = codePointAt(name, 0);
    std::tie(flag.second, flag.end) = codePointAt(name, next);
    if (!isRegionalIndicator(flag.first) || !isRegionalIndicator(flag.second)) {
        return std::nullopt;
    }
    return flag;
}

// The code is both the result and a word to search for. The names are searched as substrings, so a
// stem such as "ВЕНГР" covers every ending.
struct CountryRow {
    const char16_t* code;
    // Unused places are null.
    std::array<const char16_t*, 3> names;
};

// Earlier rows win: "HONG KONG" must be found before "CHINA", "SOUTH KOREA" before anything
// that could match inside it.
const std::array<CountryRow, 50> kCountries{{
    {u"KR", {u"SOUTH KOREA", u"ЮЖНАЯ КОРЕЯ"}},
    {u"HK", {u"HONG KONG", u"ГОНКОНГ", u"ГОНК"}},
    {u"GB", {u"UNITED KINGDOM", u"ВЕЛИКОБРИТ"}},
    {u"US", {u"UNITED STATES", u"США"}},
    {u"NL", {u"NETHERLANDS", u"НИДЕРЛ", u"ГОЛЛАНД"}},
    {u"SG", {u"SINGAPORE", u"СИНГАПУР"}},
    {u"DE", {u"GERMANY", u"ГЕРМАНИЯ", u"ГЕРМ"}},
    {u"FI", {u"FINLAND", u"ФИНЛЯНДИЯ", u"ФИН"}},
    {u"FR", {u"FRANCE", u"ФРАНЦИЯ", u"ФРАН"}},
    {u"JP", {u"JAPAN", u"ЯПОНИЯ"}},
    {u"SE", {u"SWEDEN", u"ШВЕЦИЯ", u"ШВЕ"}},
    {u"CH", {u"SWITZERLAND", u"ШВЕЙЦАР"}},
    {u"RU", {u"RUSSIA", u"РОССИЯ", u"РФ"}},
    {u"CA", {u"CANADA", u"КАНАДА"}},
    {u"AU", {u"AUSTRALIA", u"АВСТРАЛ"}},
    {u"AT", {u"AUSTRIA", u"АВСТРИЯ"}},
    {u"BR", {u"BRAZIL", u"БРАЗИЛ"}},
    {u"IN", {u"INDIA", u"ИНДИЯ"}},
    {u"TR", {u"TURKEY", u"ТУРЦИЯ"}},
    {u"PL", {u"POLAND", u"ПОЛЬША"}},
    {u"UA", {u"UKRAINE", u"УКРАИНА"}},
    {u"LV", {u"LATVIA", u"ЛАТВИЯ"}},
    {u"LT", {u"LITHUANIA", u"ЛИТВА"}},
    {u"EE", {u"ESTONIA", u"ЭСТОНИЯ"}},
    {u"NO", {u"NORWAY", u"НОРВЕГИЯ"}},
    {u"DK", {u"DENMARK", u"ДАНИЯ"}},
    {u"ES", {u"SPAIN", u"ИСПАНИЯ"}},
    {u"IT", {u"ITALY", u"ИТАЛИЯ"}},
    {u"PT", {u"PORTUGAL", u"ПОРТУГ"}},
    {u"RO", {u"ROMANIA", u"РУМЫН"}},
    {u"HU", {u"HUNGARY", u"ВЕНГР"}},
    {u"CZ", {u"CZECH", u"ЧЕХИЯ", u"ЧЕШ"}},
    {u"GR", {u"GREECE", u"ГРЕЦИЯ"}},
    {u"BE", {u"BELGIUM", u"БЕЛЬГИЯ"}},
    {u"TW", {u"TAIWAN", u"ТАЙВАНЬ"}},
    {u"TH", {u"THAILAND", u"ТАИЛАНД"}},
    {u"VN", {u"VIETNAM", u"ВЬЕТНАМ"}},
    {u"ID", {u"INDONESIA", u"ИНДОНЕЗ"}},
    {u"MY", {u"MALAYSIA", u"МАЛАЙЗИЯ"}},
    {u"IR", {u"IRAN", u"ИРАН"}},
    {u"MD", {u"MOLDOVA", u"МОЛДОВА"}},
    {u"CN", {u"CHINA", u"КИТАЙ"}},
    {u"MX", {u"MEXICO", u"МЕКСИКА"}},
    {u"AR", {u"ARGENTINA", u"АРГЕНТИНА"}},
    {u"RS", {u"SERBIA", u"СЕРБИЯ"}},
    {u"HR", {u"CROATIA", u"ХОРВАТ"}},
    {u"BG", {u"BULGARIA", u"БОЛГАРИЯ"}},
    {u"SK", {u"SLOVAKIA", u"СЛОВАКИЯ"}},
    {u"BY", {u"BELARUS", u"БЕЛАРУСЬ"}},
    {u"KZ", {u"KAZAKHSTAN", u"КАЗАХСТ"}},
}};

// An index outside the text counts as no letter, which makes both ends of the text word
// boundaries. Digits and Cyrillic letters are boundaries too, so "DE1" holds DE as a word.
bool isAsciiLetterAt(QStringView text, qsizetype index) {
    if (index < 0 || index >= text.size()) {
        return false;
    }
    const char16_t c = text[index].unicode();
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// Only the first occurrence is looked at, so "BASE SE" is no match for SE: a looser rule would
// flag every name that happens to hold a code somewhere as a word.
bool standsAsWord(QStringView upper, QStringView code) {
    // In "US-01" the code is at 0 with nothing before it and "-" after it, so it matches. In
    // "RUSSIA" the "US" at 1 has letters on both sides and does not.
    const qsizetype at = upper.indexOf(code);
    return at >= 0 && !isAsciiLetterAt(upper, at - 1) && !isAsciiLetterAt(upper, at + code.size());
}

// "ШВЕ" names Sweden, but it is also how "ШВЕЙЦАРИЯ" (Switzerland) begins.
bool holdsSwedenShortName(QStringView upper) {
    for (qsizetype at = upper.indexOf(u"ШВЕ"); at >= 0; at = upper.indexOf(u"ШВЕ", at + 1)) {
        if (!upper.mid(at).startsWith(u"ШВЕЙЦАР")) {
            return true;
        }
    }
    return false;
}

// Names and code of one row are both tried before the next row is looked at, so a code in an
// earlier row beats a full name in a later one: "US POLAND" gives US.
bool rowMatches(const CountryRow& row, QStringView upper) {
    const QStringView code(row.code);
    for (const char16_t* name : row.names) {
        if (name == nullptr) {
            break;
        }
        const QStringView text(name);
        // The comparison is by content, not by pointer. The Sweden row comes before the
        // Switzerland row, so a plain substring test would give "ШВЕЙЦАРИЯ" the code SE.
        if (text == u"ШВЕ" ? holdsSwedenShortName(upper) : upper.contains(text)) {
            return true;
        }
    }
    if (code == u"GB") {
        return standsAsWord(upper, u"UK") || standsAsWord(upper, u"GB");
    }
    return standsAsWord(upper, code);
}

}  // namespace

QString stripLeadingFlag(QStringView name) {
    const std::optional<LeadingFlag> flag = leadingFlag(name);
    if (!flag) {
        return name.toString();
    }
    // The white space goes only when a flag was found. A name that is nothing but a flag and
    // spaces becomes empty.
    qsizetype start = flag->end;
    while (start < name.size()) {
        const auto [c, next] = codePointAt(name, start);
        if (!isTrimmableSpace(c)) {
            break;
        }
        start = next;
    }
    return name.mid(start).toString();
}

std::optional<QString> countryCodeFromName(QStringView name) {
    if (const std::optional<LeadingFlag> flag = leadingFlag(name)) {
        // The offset maps the indicator range onto A to Z: 0x1F1E6 - 0x1F1A5 = 0x41, "A", and
        // 0x1F1FF - 0x1F1A5 = 0x5A, "Z". The letters are not checked against the table.
        const char32_t letters[] = {flag->first - 0x1F1A5, flag->second - 0x1F1A5};
        return QString::fromUcs4(letters, 2);
    }
    // Matching is case-sensitive against upper-case entries, so the name is converted once here
    // for all rows.
    const QString upper = name.toString().toUpper();
    for (const CountryRow& row : kCountries) {
        if (rowMatches(row, upper)) {
            return QString::fromUtf16(row.code);
        }
    }
    return std::nullopt;
}

}  // namespace orvane
