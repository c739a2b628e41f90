/*
 * Serves reads and writes from one map, with flags that make either throw or make writes vanish.
 * Removal looks at no flag, so it works even while reads and writes fail.
 */
#pragma once

#include <map>

#include "app/core/platform/protected_store.h"
#include "app/core/utils/errors.h"

namespace orvane::test {

// Keeps values in memory; can be told to fail.
class FakeProtectedStore final : public ProtectedStore {
  public:
    QCoro::Task<std::optional<QString>> read(QString key) override {
        if (failReads) {
            throw PlatformError("KEYCHAIN", "The protected store is not available.");
        }
        // A missing key gives nullopt, while a stored empty string comes back as a value.
        const auto it = values.find(key);
        co_return it == values.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    QCoro::Task<void> write(QString key, QString value) override {
        if (failWrites) {
            throw PlatformError("KEYCHAIN", "The protected store is not available.");
        }
        // A dropped write leaves the earlier value: with "a" stored, writing "b" succeeds and a
        // read still gives "a".
        if (!dropWrites) {
            values[key] = value;
        }
        co_return;
    }
    QCoro::Task<void> remove(QString key) override {
        values.erase(key);
        co_return;
    }

    std::map<QString, QString> values;
    bool failReads = false;
    bool failWrites = false;
    bool dropWrites = false;  // accepts writes but keeps nothing, like a broken keyring
};

}  // namespace orvane::test
