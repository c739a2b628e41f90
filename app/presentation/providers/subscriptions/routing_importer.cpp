/*
 * Turns a routing link into awaited writes to the presets and settings, and the result of those
 * writes into display text. The outcome starts as invalid and gets another status only after the
 * writes for its action have finished, so an early return needs no status of its own. A write that
 * throws ends the import without an outcome.
 */
#include "app/presentation/providers/subscriptions/routing_importer.h"

#include <utility>

#include "app/core/routing/routing_profile_link.h"

namespace orvane {

QString RoutingImportOutcome::message(const AppStrings& strings) const {
    switch (status) {
        case RoutingImportStatus::added:
            return strings.routingImportAdded(presetName.value_or(QString()));
        case RoutingImportStatus::activated:
            return strings.routingImportActivated(presetName.value_or(QString()));
        case RoutingImportStatus::disabled:
            return strings.routingImportDisabled();
        case RoutingImportStatus::invalid:
            break;
    }
    return strings.routingImportInvalid();
}

RoutingImporter::RoutingImporter(PresetNotifier& presets, AppSettingsNotifier& settings)
    : presets_(presets), settings_(settings) {}

QCoro::Task<RoutingImportOutcome> RoutingImporter::applyLink(QString link) {
    RoutingImportOutcome outcome;
    const std::optional<RoutingImportPayload> payload = RoutingProfileLink::parse(link);
    if (!payload) {
        co_return outcome;
    }
    if (payload->action == RoutingImportAction::off) {
        co_await settings_.updateUsePreset(false);
        outcome.status = RoutingImportStatus::disabled;
        co_return outcome;
    }
    // A link that parsed but carries no preset also reports invalid, before anything is written.
    if (!payload->preset) {
        co_return outcome;
    }
    const RoutingPreset preset = *payload->preset;
    co_await presets_.save(preset);
    outcome.presetName = preset.name();
    if (payload->action == RoutingImportAction::add) {
        outcome.status = RoutingImportStatus::added;
        co_return outcome;
    }
    QStringList active;
    active.append(preset.id());
    // Replaces the whole list of active ids, and does so before routing is switched on, so the
    // switch does not take effect with the earlier selection.
    co_await settings_.updateActivePresetIds(std::move(active));
    co_await settings_.updateUsePreset(true);
    outcome.status = RoutingImportStatus::activated;
    co_return outcome;
}

}  // namespace orvane
