#include "app/core/platform/protected_store.h"

namespace orvane {

// The credential store is always there on Windows.
std::unique_ptr<ProtectedStore> createProtectedStore() {
    return std::make_unique<KeychainProtectedStore>();
}

}  // namespace orvane
