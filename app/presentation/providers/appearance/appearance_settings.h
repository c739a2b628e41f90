#pragma once

// The small values of the "settings" store that the appearance, language and onboarding holders
// keep. The store is looked up by name on every call, so the holders keep working across a
// restore that reopens it.

#include <QString>

#include <optional>

#include "app/core/utils/json.h"

namespace orvane::appearance_settings {

inline const QString kThemeMode = QStringLiteral("theme_mode");
inline const QString kAccentColor = QStringLiteral("accent_color");
inline const QString kAppLocale = QStringLiteral("app_locale");
inline const QString kTermsAcceptedVersion = QStringLiteral("terms_accepted_version");
inline const QString kTermsAcceptedAt = QStringLiteral("terms_accepted_at");

// The text under the key. A value of another kind reads as absent, with a warning in the log:
// a start-up that needs the value must not fail on it.
std::optional<QString> readText(const QString& key);
// The integer under the key; a value of another kind reads as absent, with a warning.
std::optional<qint64> readInteger(const QString& key);

// Throws StateError while the store is not open, and whatever the store's write throws.
void write(const QString& key, Json value);

}  // namespace orvane::appearance_settings
