#pragma once

#include <memory>

#include "app/app_entry.h"

class QWindow;

namespace orvane::runner {

// The platform's light/dark choice, followed while the program runs.
std::unique_ptr<SystemAppearance> createSystemAppearance();

// Gives the window's title bar the system's light or dark look where the window system leaves
// that to the program (Windows); elsewhere the window manager draws it and this does nothing.
void applyTitleBarTheme(QWindow& window, bool dark);

}  // namespace orvane::runner
