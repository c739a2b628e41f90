#pragma once

namespace orvane::runner {

// Switches start at logon on or off for this program. True when the system took the change.
bool configureAutoStart(bool enable);

}  // namespace orvane::runner
