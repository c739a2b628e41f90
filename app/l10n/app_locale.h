#pragma once

#include <QObject>
#include <QString>
#include <QStringView>

namespace orvane {

// The locale a text table is made for: a language code and an optional country code. Withdrawn
// language codes are replaced by their current form when the locale is made, so "iw" reads as
// "he"; letter case is kept as given.
class AppLocale {
  public:
    // Russian, the product's default language.
    AppLocale();
    explicit AppLocale(QStringView languageCode, QStringView countryCode = {});

    // Reads a tag such as "ru", "ru_RU" or "en-US": the language, then the region when one of
    // the later parts is two letters or three digits.
    static AppLocale fromTag(QStringView tag);
    // The current form of a withdrawn language code ("in", "iw", "ji", "jw", "mo"); any other
    // code unchanged.
    static QString canonicalLanguageCode(QStringView code);

    [[nodiscard]] const QString& languageCode() const { return languageCode_; }
    [[nodiscard]] const QString& countryCode() const { return countryCode_; }
    // True exactly when the language is "ru", whatever the country.
    [[nodiscard]] bool isRussian() const { return languageCode_ == u"ru"; }

    friend bool operator==(const AppLocale&, const AppLocale&) = default;

  private:
    QString languageCode_;
    QString countryCode_;
};

// The application's current locale, process-wide. The state holder of the chosen language sets
// it; the QML text object and l10nOf() read it.
class CurrentAppLocale final : public QObject {
    Q_OBJECT
  public:
    static CurrentAppLocale& instance();

    static AppLocale locale();
    // Announces localeChanged() when the locale differs from the current one.
    static void setLocale(const AppLocale& locale);

  signals:
    void localeChanged();

  private:
    CurrentAppLocale() = default;

    AppLocale locale_;
};

}  // namespace orvane
