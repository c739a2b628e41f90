#pragma once

#include <QString>

namespace orvane::test {

// A private 0700 folder for this test process, removed at exit. XDG_RUNTIME_DIR points into it,
// and so do the folders Qt reports as the home, config and data locations.
QString processTempDir();

// Prepares the process environment before the Qt application object exists.
void prepareTestEnvironment();

}  // namespace orvane::test
