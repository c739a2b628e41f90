#include "app/presentation/app/launch_refresh.h"

namespace orvane {

std::unique_ptr<LaunchRefresh> HolderFactory<LaunchRefresh>::create(AppContainer& /*container*/) {
    return std::make_unique<NoLaunchRefresh>();
}

}  // namespace orvane
