/*
 * Serves QML the language pill's name and flag, and a few texts outside the text table. Both
 * classes keep a reference to the LocaleNotifier, which must outlive them, and relay its change
 * signal, so QML reads the values again.
 */
#include "app/presentation/widgets/language_switch.h"

#include "app/core/async/spawn.h"

namespace orvane {

LanguageSwitch::LanguageSwitch(LocaleNotifier& locale) : locale_(locale) {
    connect(&locale_, &LocaleNotifier::changed, this, &LanguageSwitch::changed);
}

// Any code other than "ru" shows as English with the US flag.
bool LanguageSwitch::russian() const {
    return locale_.languageCode() == u"ru";
}

QString LanguageSwitch::languageName() const {
    return russian() ? QStringLiteral("Русский") : QStringLiteral("English");
}

QString LanguageSwitch::flagCode() const {
    return russian() ? QStringLiteral("ru") : QStringLiteral("us");
}

void LanguageSwitch::toggle() {
    // Returns without waiting; the pill changes when the notifier emits changed.
    spawn(locale_.toggle(), "language switch");
}

ViewTexts::ViewTexts(LocaleNotifier& locale) : locale_(locale) {
    connect(&locale_, &LocaleNotifier::changed, this, &ViewTexts::changed);
}

QString ViewTexts::pick(const char* russian, const char* english) const {
    return QString::fromUtf8(locale_.strings().isRu() ? russian : english);
}

QString ViewTexts::help() const {
    return pick("Справка", "Help");
}

}  // namespace orvane
