#pragma once

#include <memory>

#include "app/domain/repositories/vpn_repository.h"
#include "app/presentation/providers/connection/repository_providers.h"
#include "app/presentation/state/app_container.h"
#include "app/presentation/state/async_value.h"

namespace orvane {

// Whether a tunnel runs; worked out again after every connect, disconnect and forced stop.
class IsConnectedProvider final : public AsyncValue<bool> {
    Q_OBJECT
    Q_PROPERTY(bool connected READ connected NOTIFY changed)
  public:
    explicit IsConnectedProvider(VpnRepository& repository)
        : AsyncValue([&repository] { return repository.isConnected(); }) {}

    // False until the first answer.
    [[nodiscard]] bool connected() const {
        const bool* data = value().data();
        return data != nullptr && *data;
    }
};

template <>
struct HolderFactory<IsConnectedProvider> {
    static std::unique_ptr<IsConnectedProvider> create(AppContainer& container) {
        return std::make_unique<IsConnectedProvider>(container.get<VpnRepository>());
    }
};

}  // namespace orvane
