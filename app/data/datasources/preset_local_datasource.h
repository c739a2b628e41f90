#pragma once

// The routing presets kept in the plain "custom_presets" store: the user's and imported presets,
// and overrides of built-in presets stored under the built-in preset's id. One entry per preset
// under its id, holding its map form.

#include "app/domain/entities/routing_preset.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace orvane {

class KvStore;

class PresetLocalDataSource {
  public:
    // The store is looked up by name on every call, so the data source works across a restore
    // that reopens it. Every operation throws StateError while the store is not open.
    PresetLocalDataSource() = default;

    // Every entry that is a map, read as a preset, in the store's key order (ascending ids by
    // UTF-16 code units). One unreadable preset fails the whole listing with a TypeError that
    // names its id: nothing is repaired.
    [[nodiscard]] std::vector<RoutingPreset> getAll() const;
    // The preset under the id when its entry is a map; a map that does not read throws TypeError.
    [[nodiscard]] std::optional<RoutingPreset> getOverride(const QString& id) const;
    // Whether anything at all is stored under the id.
    [[nodiscard]] bool hasOverride(const QString& id) const;

    // Replaces whatever is stored under the preset's id.
    QCoro::Task<void> save(RoutingPreset preset);
    // Removing an override brings the built-in preset back; an id with no entry is no error.
    QCoro::Task<void> remove(QString id);

  private:
    [[nodiscard]] static std::shared_ptr<KvStore> store();
};

}  // namespace orvane
