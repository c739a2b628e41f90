#pragma once

// Every screen of the application: its QML file and the holders its view model is made from. One
// entry a screen, so a new screen is one line here beside its own files.

#include "app/presentation/app/app_router.h"
#include "app/presentation/app/route_table.h"
#include "app/presentation/state/app_container.h"

namespace orvane {

ScreenSet appScreens(AppContainer& container);
// The tab shell's view model over the container's holders.
ShellFactory appShell(AppContainer& container);

}  // namespace orvane
