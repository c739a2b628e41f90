#pragma once

namespace orvane::runner {

// Whether this process may set up the tunnel: a token in the Administrators group on Windows;
// root or CAP_NET_ADMIN in the effective set elsewhere.
bool isElevated();

}  // namespace orvane::runner
