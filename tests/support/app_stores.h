#pragma once

// The application's stores as a test ends or restarts them.

#include <QString>

#include "app/core/storage/kv_store.h"
#include "app/core/storage/storage_encryption.h"

namespace orvane::test {

// Closes every store of the application that is open in this process, as the end of the program
// does: the next AppLocalStorage opens them again from their files.
inline void closeAppStores() {
    for (const QString& name :
         {store_names::settings, store_names::customPresets, store_names::subscriptions,
          store_names::servers, store_names::deviceParamsPresets}) {
        if (auto store = KvStore::find(name)) {
            store->close();
        }
    }
}

}  // namespace orvane::test
