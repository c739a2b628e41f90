/*
 * Forwards the elevation check to the token query in win32.
 */
#include "runner/platform/privileges.h"
#include "runner/platform/windows/win32_system.h"

namespace orvane::runner {

bool isElevated() {
    return win32::tokenInAdministrators();
}

}  // namespace orvane::runner
