#pragma once

// What the language pill shows, and its tap. The pill always shows the current language (its
// name, untranslated, and the round flag of its country), not the one a tap switches to. A tap
// starts LocaleNotifier::toggle and does not wait for it; the new language reaches every text
// through the locale holder.

#include <QObject>
#include <QString>

#include <memory>

#include "app/presentation/providers/appearance/locale_notifier.h"
#include "app/presentation/state/app_container.h"

namespace orvane {

class LanguageSwitch final : public QObject {
    Q_OBJECT
    // "Русский" or "English".
    Q_PROPERTY(QString languageName READ languageName NOTIFY changed)
    // The flag's two-letter country code: "ru" or "us".
    Q_PROPERTY(QString flagCode READ flagCode NOTIFY changed)
  public:
    explicit LanguageSwitch(LocaleNotifier& locale);

    [[nodiscard]] QString languageName() const;
    [[nodiscard]] QString flagCode() const;

    Q_INVOKABLE void toggle();

  signals:
    void changed();

  private:
    [[nodiscard]] bool russian() const;

    LocaleNotifier& locale_;
};

template <>
struct HolderFactory<LanguageSwitch> {
    static std::unique_ptr<LanguageSwitch> create(AppContainer& container) {
        return std::make_unique<LanguageSwitch>(container.get<LocaleNotifier>());
    }
};

// Texts of the shared views that have no member in the text table, in the current language.
class ViewTexts final : public QObject {
    Q_OBJECT
    // The tooltip of a settings switch's help button.
    Q_PROPERTY(QString help READ help NOTIFY changed)
  public:
    explicit ViewTexts(LocaleNotifier& locale);

    [[nodiscard]] QString help() const;

  signals:
    void changed();

  private:
    [[nodiscard]] QString pick(const char* russian, const char* english) const;

    LocaleNotifier& locale_;
};

template <>
struct HolderFactory<ViewTexts> {
    static std::unique_ptr<ViewTexts> create(AppContainer& container) {
        return std::make_unique<ViewTexts>(container.get<LocaleNotifier>());
    }
};

}  // namespace orvane
