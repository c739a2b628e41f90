#pragma once

// The routing presets the screens show and connections use: the eight built-in presets, each
// replaced by the user's stored version when there is one, then the user's own and imported
// presets in the store's order of ids.

#include <QString>

#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/data/datasources/preset_local_datasource.h"
#include "app/domain/entities/routing_preset.h"
#include "app/presentation/providers/presets/preset_data_source_provider.h"
#include "app/presentation/state/app_container.h"
#include "app/presentation/state/async_value.h"
#include "app/presentation/state/state_holder.h"

namespace orvane {

using PresetList = std::vector<RoutingPreset>;

// The list is built at once and never loads: its state holds the list, or the error of a stored
// preset that does not read (naming its id), with the list before it kept readable.
class PresetNotifier final : public StateHolder<AsyncState<PresetList>> {
    Q_OBJECT
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  public:
    // Builds the list. A store that is not open is no error of the list: it throws StateError.
    explicit PresetNotifier(PresetLocalDataSource& dataSource);

    // Stores the preset under its id, replacing what was there, then rebuilds and announces. A
    // failed write throws and leaves the list as it was.
    QCoro::Task<void> save(RoutingPreset preset);
    // Deletes what is stored under the id, then rebuilds and announces: a built-in preset comes
    // back, a custom one is gone.
    QCoro::Task<void> resetToDefault(QString id);

    // Whether the store holds anything under the id (a custom preset always).
    [[nodiscard]] bool isModified(const QString& id) const;
    // Whether the id is one of the eight built-in ids.
    [[nodiscard]] static bool isBuiltIn(const QString& id);

    // The presets as one: none gives the empty preset "__empty__"; one gives that preset itself;
    // more give "__merged__", whose flags are on when any preset's are and whose every list
    // holds the entries of that list over the presets in order, each text once.
    [[nodiscard]] static RoutingPreset merge(const std::vector<RoutingPreset>& presets);

    // The current list; throws the list's error when it failed.
    [[nodiscard]] const PresetList& presets() const;
    [[nodiscard]] bool hasError() const { return value().hasError(); }
    [[nodiscard]] QString errorText() const { return value().errorText(); }

  private:
    // Reads the store again. Failures of the store itself pass on.
    void rebuild();
    [[nodiscard]] PresetList build() const;

    PresetLocalDataSource& dataSource_;
};

template <>
struct HolderFactory<PresetNotifier> {
    static std::unique_ptr<PresetNotifier> create(AppContainer& container) {
        return std::make_unique<PresetNotifier>(container.get<PresetLocalDataSource>());
    }
};

}  // namespace orvane
