/*
 * Turns language tags and codes into AppLocale values and keeps the one locale the process
 * currently uses. Construction passes the language through the table of withdrawn codes, so
 * locales made from an old and a new code compare equal. setLocale() relies on that comparison to
 * decide whether to emit localeChanged().
 */
#include "app/l10n/app_locale.h"

#include <QList>
#include <array>
#include <utility>

namespace orvane {

namespace {

// Parts of any other length fail, which is how fromTag() steps over a script: in "zh-Hant-TW" it
// skips "Hant" and takes "TW".
bool isRegionSubtag(QStringView part) {
    if (part.size() == 2) {
        return part[0].isLetter() && part[1].isLetter();
    }
    if (part.size() == 3) {
        return part[0].isDigit() && part[1].isDigit() && part[2].isDigit();
    }
    return false;
}

}  // namespace

AppLocale::AppLocale() : languageCode_(QStringLiteral("ru")) {}

AppLocale::AppLocale(QStringView languageCode, QStringView countryCode)
    : languageCode_(canonicalLanguageCode(languageCode)), countryCode_(countryCode.toString()) {}

AppLocale AppLocale::fromTag(QStringView tag) {
    QList<QStringView> subtags;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= tag.size(); ++i) {
        // The extra pass at tag.size() closes the last part, and testing it first keeps tag[i] in
        // range.
        if (i == tag.size() || tag[i] == u'_' || tag[i] == u'-') {
            subtags.append(tag.mid(start, i - start));
            start = i + 1;
        }
    }
    for (qsizetype i = 1; i < subtags.size(); ++i) {
        if (isRegionSubtag(subtags[i])) {
            return AppLocale(subtags[0], subtags[i]);
        }
    }
    return AppLocale(subtags[0]);
}

QString AppLocale::canonicalLanguageCode(QStringView code) {
    static constexpr std::array<std::pair<char16_t const*, char16_t const*>, 5> kWithdrawn{{
        {u"in", u"id"},
        {u"iw", u"he"},
        {u"ji", u"yi"},
        {u"jw", u"jv"},
        {u"mo", u"ro"},
    }};
    for (const auto& [old, current] : kWithdrawn) {
        if (code == QStringView(old)) {
            return QString::fromUtf16(current);
        }
    }
    return code.toString();
}

CurrentAppLocale& CurrentAppLocale::instance() {
    // Never destroyed: objects that outlive static destruction may still disconnect from it.
    static CurrentAppLocale* current = new CurrentAppLocale();
    return *current;
}

AppLocale CurrentAppLocale::locale() {
    return instance().locale_;
}

void CurrentAppLocale::setLocale(const AppLocale& locale) {
    CurrentAppLocale& current = instance();
    if (current.locale_ == locale) {
        return;
    }
    // Stored before the signal, so a slot that calls locale() reads the new value.
    current.locale_ = locale;
    emit current.localeChanged();
}

}  // namespace orvane
