#include "app/core/platform/program_version.h"

#include "build_info.h"

namespace orvane {

// Linux executables carry no version resource; the build compiles the same text in.
QString readProductVersionText() {
    return QString::fromUtf8(build::kProductVersionText);
}

}  // namespace orvane
