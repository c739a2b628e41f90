#pragma once

#include <QString>

#include <vector>

#include "app/domain/entities/routing_preset.h"

namespace orvane {

// The eight presets the program comes with, in the order the screens list them. Their stored
// names and descriptions are Russian; screens show localised ones chosen by id.
const std::vector<RoutingPreset>& builtInPresets();

// Whether the id is one of the eight.
bool isBuiltInPresetId(const QString& id);

}  // namespace orvane
