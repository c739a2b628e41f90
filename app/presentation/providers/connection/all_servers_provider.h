#pragma once

#include <memory>
#include <vector>

#include "app/domain/entities/server_profile.h"
#include "app/domain/repositories/server_repository.h"
#include "app/presentation/providers/connection/repository_providers.h"
#include "app/presentation/state/app_container.h"
#include "app/presentation/state/async_value.h"

namespace orvane {

using ServerList = std::vector<ServerProfile>;

// Every stored server by sort index, then name. Whoever changes servers invalidates it.
class AllServersProvider final : public AsyncValue<ServerList> {
    Q_OBJECT
  public:
    explicit AllServersProvider(ServerRepository& repository)
        : AsyncValue([&repository] { return repository.getAllServers(); }) {}

    // The list as connection control reads it: the last loaded list, also while it loads
    // again; empty before the first load and after a failed one.
    [[nodiscard]] ServerList currentOrEmpty() const {
        const ServerList* list = value().data();
        return list != nullptr && !value().hasError() ? *list : ServerList{};
    }
};

template <>
struct HolderFactory<AllServersProvider> {
    static std::unique_ptr<AllServersProvider> create(AppContainer& container) {
        return std::make_unique<AllServersProvider>(container.get<ServerRepository>());
    }
};

}  // namespace orvane
