#pragma once

// How the local data sources list a store: every stored map read as a record, in key order,
// straight from the store's own values (no copy of each map first); entries that are not maps are
// passed over.

#include "app/core/storage/kv_store.h"

#include <vector>

namespace orvane {

// `read(const StoreKey&, const Json&)` makes one Record of a stored map.
template <typename Record, typename Read>
std::vector<Record> readStoredRecords(const KvStore& store, Read read) {
    std::vector<Record> records;
    records.reserve(store.size());
    store.forEach([&](const StoreKey& key, const Json& value) {
        if (value.is_object()) {
            records.push_back(read(key, value));
        }
    });
    return records;
}

}  // namespace orvane
