#pragma once

// The two clients of the maker's news services, each made on first use and kept for the
// process. Both call the service API host of the build.

#include <memory>

#include "app/core/network/maker_hosts.h"
#include "app/data/datasources/app_news_datasource.h"
#include "app/data/datasources/project_news_datasource.h"
#include "app/presentation/state/app_container.h"

namespace orvane {

template <>
struct HolderFactory<ProjectNewsDataSource> {
    static std::unique_ptr<ProjectNewsDataSource> create(AppContainer& container) {
        return std::make_unique<ProjectNewsDataSource>(container.platform().scheduler,
                                                       makerHosts());
    }
};

template <>
struct HolderFactory<AppNewsDataSource> {
    static std::unique_ptr<AppNewsDataSource> create(AppContainer& container) {
        return std::make_unique<AppNewsDataSource>(container.platform().scheduler, makerHosts());
    }
};

}  // namespace orvane
