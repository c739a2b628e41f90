#pragma once

// How the local data sources list a store: every stored map read as a record, in key order,
// straight from the store's own values (no copy of each map first); entries that are not maps are
// passed over. A large store is read in parts side by side.

#include "app/core/async/in_parts.h"
#include "app/core/storage/kv_store.h"

#include <iterator>
#include <utility>
#include <vector>

namespace orvane {

// Below this many maps a store is read in one part; above it, in parts of at least this size.
inline constexpr std::size_t kStoredRecordsPerPart = 1024;

// `read(const StoreKey&, const Json&)` makes one Record of a stored map; it must touch nothing but
// what it is given. The first map that does not read (in key order) gives the error.
template <typename Record, typename Read>
std::vector<Record> readStoredRecords(const KvStore& store, Read read) {
    std::vector<std::pair<const StoreKey*, const Json*>> maps;
    maps.reserve(store.size());
    store.forEach([&](const StoreKey& key, const Json& value) {
        if (value.is_object()) {
            maps.emplace_back(&key, &value);
        }
    });
    const std::size_t parts = partsFor(maps.size(), kStoredRecordsPerPart);
    std::vector<std::vector<Record>> partsRead(parts);
    runInParts(parts, [&](std::size_t index) {
        const auto [from, to] = partRange(maps.size(), parts, index);
        partsRead[index].reserve(to - from);
        for (std::size_t i = from; i < to; ++i) {
            partsRead[index].push_back(read(*maps[i].first, *maps[i].second));
        }
    });
    if (parts == 1) {
        return std::move(partsRead.front());
    }
    std::vector<Record> records;
    records.reserve(maps.size());
    for (std::vector<Record>& part : partsRead) {
        std::move(part.begin(), part.end(), std::back_inserter(records));
    }
    return records;
}

}  // namespace orvane
