#pragma once

// Applies a routing link to the routing presets and settings: "off" switches preset routing off,
// "add" stores the link's preset, "onadd" stores it and makes it the one active preset with
// preset routing on.

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/l10n/app_strings.h"
#include "app/presentation/providers/presets/preset_notifier.h"
#include "app/presentation/providers/settings/app_settings_notifier.h"
#include "app/presentation/state/app_container.h"

namespace orvane {

enum class RoutingImportStatus { added, activated, disabled, invalid };

struct RoutingImportOutcome {
    RoutingImportStatus status = RoutingImportStatus::invalid;
    // The imported preset's name, for added and activated.
    std::optional<QString> presetName;

    // The text a screen shows for the outcome.
    [[nodiscard]] QString message(const AppStrings& strings) const;

    friend bool operator==(const RoutingImportOutcome&, const RoutingImportOutcome&) = default;
};

class RoutingImporter final : public QObject {
    Q_OBJECT
  public:
    RoutingImporter(PresetNotifier& presets, AppSettingsNotifier& settings);

    // An unreadable link gives invalid and changes nothing; a failed write of a store reaches the
    // caller, with the steps before it kept.
    QCoro::Task<RoutingImportOutcome> applyLink(QString link);

  private:
    PresetNotifier& presets_;
    AppSettingsNotifier& settings_;
};

template <>
struct HolderFactory<RoutingImporter> {
    static std::unique_ptr<RoutingImporter> create(AppContainer& container) {
        return std::make_unique<RoutingImporter>(container.get<PresetNotifier>(),
                                                 container.get<AppSettingsNotifier>());
    }
};

}  // namespace orvane
