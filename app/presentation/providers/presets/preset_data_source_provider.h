#pragma once

#include <memory>

#include "app/data/datasources/preset_local_datasource.h"
#include "app/presentation/state/app_container.h"

namespace orvane {

// The one data source of the "custom_presets" store, made on first use.
template <>
struct HolderFactory<PresetLocalDataSource> {
    static std::unique_ptr<PresetLocalDataSource> create(AppContainer&) {
        return std::make_unique<PresetLocalDataSource>();
    }
};

}  // namespace orvane
