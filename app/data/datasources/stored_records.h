#pragma once

// How the local data sources list a store: every entry looked at in place (no copy of each map
// first), in key order; a large store is looked at in parts side by side. The loop's thread waits
// for the parts, so the store cannot change meanwhile.

#include "app/core/async/in_parts.h"
#include "app/core/storage/kv_store.h"

#include <iterator>
#include <optional>
#include <utility>
#include <vector>

namespace orvane {

// Below this many entries a store is looked at in one part; above it, in parts of at least this
// size.
inline constexpr std::size_t kStoredEntriesPerPart = 1024;

// What `pick(const StoreKey&, const Json&)` gives for each entry (a std::optional<Record>: none
// passes the entry over), in key order. `pick` must touch nothing but what it is given. The first
// entry whose pick throws (in key order) gives the error.
template <typename Record, typename Pick>
std::vector<Record> collectStored(const KvStore& store, Pick pick) {
    std::vector<std::pair<const StoreKey*, const Json*>> entries;
    entries.reserve(store.size());
    store.forEach(
        [&](const StoreKey& key, const Json& value) { entries.emplace_back(&key, &value); });
    const std::size_t parts = partsFor(entries.size(), kStoredEntriesPerPart);
    std::vector<std::vector<Record>> picked(parts);
    runInParts(parts, [&](std::size_t index) {
        const auto [from, to] = partRange(entries.size(), parts, index);
        for (std::size_t i = from; i < to; ++i) {
            if (std::optional<Record> record = pick(*entries[i].first, *entries[i].second)) {
                picked[index].push_back(std::move(*record));
            }
        }
    });
    if (parts == 1) {
        return std::move(picked.front());
    }
    std::vector<Record> records;
    std::size_t total = 0;
    for (const std::vector<Record>& part : picked) {
        total += part.size();
    }
    records.reserve(total);
    for (std::vector<Record>& part : picked) {
        std::move(part.begin(), part.end(), std::back_inserter(records));
    }
    return records;
}

// Every stored map read as a record by `read(const StoreKey&, const Json&)`; entries that are not
// maps are passed over.
template <typename Record, typename Read>
std::vector<Record> readStoredRecords(const KvStore& store, Read read) {
    return collectStored<Record>(
        store, [&read](const StoreKey& key, const Json& value) -> std::optional<Record> {
            if (!value.is_object()) {
                return std::nullopt;
            }
            return read(key, value);
        });
}

}  // namespace orvane
