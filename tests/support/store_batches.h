#pragma once

// The batches the store crash test writes: the writer child program and the test that checks
// what survived compute them from the same seed.

#include <QString>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/core/storage/kv_store.h"

namespace orvane::test {

struct Batch {
    std::vector<std::pair<StoreKey, Json>> puts;
    std::vector<StoreKey> deletes;  // a batch either puts or deletes
};

// KEYS text keys and five integer keys written over and over, so that replacements and deletions
// pile up dead frames and compaction runs again and again. The fewer the keys, the larger the
// values (up to 20 KB for 24 keys), so that a batch spans several pages and a kill can land in the
// middle of its write while the store file stays around a megabyte.
inline Batch childBatch(std::uint64_t seed, std::uint64_t keys, std::uint64_t i) {
    Batch batch;
    const auto textKey = [keys](std::uint64_t n) {
        return StoreKey(QStringLiteral("k%1").arg(n % keys));
    };
    if (i % 7 == 0) {
        batch.deletes = {textKey(i * 3 + seed), textKey(i * 5 + seed + 1),
                         StoreKey(static_cast<std::uint32_t>(i % 5))};
        return batch;
    }
    for (std::uint64_t j = 0; j < 1 + i % 4; ++j) {
        const auto padLength =
            static_cast<std::size_t>(200 + (i * 131 + j * 17 + seed) % (480000 / keys));
        Json value = {{"batch", i},
                      {"j", j},
                      {"pad", std::string(padLength, static_cast<char>('a' + i % 26))}};
        if (j == 0 && i % 3 == 0) {
            batch.puts.emplace_back(static_cast<std::uint32_t>(i % 5), Json::array({i, j}));
        }
        batch.puts.emplace_back(textKey(i * 7 + j * 5 + seed), std::move(value));
    }
    return batch;
}

}  // namespace orvane::test
