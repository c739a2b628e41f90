/*
 * Keeps the chosen server in step with the loaded server list, and its id in the settings store. A
 * choice made by the user enters through select(), which stores the id and then publishes the
 * server. List changes enter through syncWithServerList(), which finds the entry by id and
 * publishes it, or drops a selection that the list no longer holds. The stored id matters only
 * while nothing is selected.
 */
#include "app/presentation/providers/connection/selected_server_controller.h"

#include <algorithm>
#include <exception>

#include "app/core/log/log_service.h"
#include "app/core/storage/kv_store.h"
#include "app/core/storage/storage_encryption.h"
#include "app/core/utils/json.h"
#include "app/core/utils/utf8.h"

namespace orvane {

namespace {
const QString kLogTag = QStringLiteral("VPN");
}  // namespace

SelectedServerController::SelectedServerController(AllServersProvider& servers)
    : StateHolder(std::nullopt) {
    // The callback already runs during this call, so a list that is loaded by now restores the
    // selection before the constructor returns.
    following_ =
        servers.listen([this](const AllServersProvider::State*,
                              const AllServersProvider::State& next) { syncWithServerList(next); },
                       ListenMode::fireImmediately);
}

void SelectedServerController::select(std::optional<ServerProfile> server) {
    const std::optional<QString> id =
        server ? std::optional<QString>(server->id()) : std::optional<QString>();
    // Stored first, so whoever hears of the change finds the store agreeing.
    persistId(id);
    setValue(std::move(server));
}

void SelectedServerController::syncWithServerList(const AllServersProvider::State& state) {
    // Only a freshly loaded list counts: a reload still carries the list before it.
    if (state.status() != AsyncStatus::data) {
        return;
    }
    // The live selection wins over the stored id. select(std::nullopt) must therefore delete the
    // stored id too, or the next loaded list would bring the old server back.
    const std::optional<QString> id =
        value() ? std::optional<QString>(value()->id()) : readPersistedId();
    if (!id) {
        return;
    }
    const ServerList& list = *state.data();
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const ServerProfile& s) { return s.id() == *id; });
    if (found == list.end()) {
        // Only a live selection is cleared. A stored id that was not found stays: with "b" stored,
        // a first list of only "a" selects nothing, and a later list with "a" and "b" selects "b".
        if (value()) {
            select(std::nullopt);
        }
        return;
    }
    if (value() && value()->name() == found->name() && value()->address() == found->address()) {
        return;
    }
    // Published without select(), because the id is unchanged and needs no new write.
    setValue(*found);
}

std::optional<QString> SelectedServerController::readPersistedId() {
    const std::shared_ptr<KvStore> store = KvStore::find(store_names::settings);
    if (!store) {
        return std::nullopt;
    }
    try {
        const std::optional<Json> stored = store->get(kStoreKey);
        // A value that is not a string, or is empty, counts as no stored selection.
        if (stored && stored->is_string() && !stored->get<std::string>().empty()) {
            return QString::fromStdString(stored->get<std::string>());
        }
    } catch (const std::exception& error) {
        appLog().w(kLogTag, QStringLiteral("Could not read the selected server: %1")
                                .arg(QString::fromUtf8(error.what())));
    }
    return std::nullopt;
}

void SelectedServerController::persistId(const std::optional<QString>& id) {
    const std::shared_ptr<KvStore> store = KvStore::find(store_names::settings);
    if (!store) {
        return;
    }
    // A failed write ends here, so select() still publishes the server and the choice holds for
    // this run.
    try {
        if (id && !id->isEmpty()) {
            store->put(kStoreKey, Json(encodeUtf8String(*id)));
        } else {
            store->deleteKey(kStoreKey);
        }
    } catch (const std::exception& error) {
        appLog().w(kLogTag, QStringLiteral("Could not store the selected server: %1")
                                .arg(QString::fromUtf8(error.what())));
    }
}

}  // namespace orvane
