#pragma once

#include <QString>

namespace orvane {

// The family of every text on the screens.
inline const QString kBundledFontFamily = QStringLiteral("Montserrat");

// Adds the faces of the bundled font (in the program's resources, under :/Orvane/fonts) to the
// application's font database, once per process. The font is never fetched: the bundled copy is
// the only one. Needs the application object of a program with windows; false without one, or
// when no face could be added.
bool loadBundledFonts();

}  // namespace orvane
