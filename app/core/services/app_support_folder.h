#pragma once

#include <QString>

namespace orvane {

// The program's per-user application-support folder (the core's configuration and crash.log live
// there), in the platform's own separators; empty when the platform names none. The folder may
// not exist yet.
QString applicationSupportFolder();

}  // namespace orvane
