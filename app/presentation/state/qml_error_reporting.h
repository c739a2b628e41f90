#pragma once

class QQmlEngine;

namespace orvane {

// Hands every error the engine raises while making components or evaluating bindings to the
// report step, with its location (file, line, column) as the stack text. The engine still prints
// each one to the debug console as well.
void reportQmlErrors(QQmlEngine& engine);

}  // namespace orvane
