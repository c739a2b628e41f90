#pragma once

#include <QString>
#include <stdexcept>

namespace orvane {

class ProgramVersionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The running program's product-version text, "<version>+<build>" (e.g. "1.1.0+68").
// Throws ProgramVersionError when the platform cannot tell.
QString readProductVersionText();

}  // namespace orvane
