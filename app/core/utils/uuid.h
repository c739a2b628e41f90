#pragma once

#include <QString>

namespace orvane {

// A random (version 4) UUID in lower-case text form: xxxxxxxx-xxxx-4xxx-[89ab]xxx-xxxxxxxxxxxx.
QString newUuidV4();

}  // namespace orvane
