#pragma once

// The selected server. Its id is kept under "last_selected_server_id" of the "settings" store, so
// the selection comes back after a restart; the server itself is looked up in the server list
// each time the list is loaded, so a refresh that keeps the id keeps the selection.

#include <QString>

#include <memory>
#include <optional>

#include "app/domain/entities/server_profile.h"
#include "app/presentation/providers/connection/all_servers_provider.h"
#include "app/presentation/state/app_container.h"
#include "app/presentation/state/state_holder.h"

namespace orvane {

class SelectedServerController final : public StateHolder<std::optional<ServerProfile>> {
    Q_OBJECT
    Q_PROPERTY(QString serverId READ serverId NOTIFY changed)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY changed)
  public:
    static inline const QString kStoreKey = QStringLiteral("last_selected_server_id");

    // Follows `servers` from now on, starting with its current value.
    explicit SelectedServerController(AllServersProvider& servers);

    // Makes the server (or none) the selection and stores its id; none, or an empty id, deletes
    // the stored id. A store that is not open keeps nothing; a failed write is logged.
    void select(std::optional<ServerProfile> server);

    [[nodiscard]] QString serverId() const { return value() ? value()->id() : QString(); }
    [[nodiscard]] bool hasSelection() const { return value().has_value(); }

  private:
    void syncWithServerList(const AllServersProvider::State& state);
    static std::optional<QString> readPersistedId();
    static void persistId(const std::optional<QString>& id);

    ListenerHandle following_;
};

template <>
struct HolderFactory<SelectedServerController> {
    static std::unique_ptr<SelectedServerController> create(AppContainer& container) {
        return std::make_unique<SelectedServerController>(container.get<AllServersProvider>());
    }
};

}  // namespace orvane
