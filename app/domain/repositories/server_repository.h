#pragma once

// How state holders and screens list, add and delete servers.

#include "app/domain/entities/server_profile.h"

#include <QString>

#include <vector>

#include <qcoro/qcorotask.h>

namespace orvane {

class ServerRepository {
  public:
    virtual ~ServerRepository() = default;

    // Every stored server by sort index, then by name (UTF-16 code units, so upper case comes
    // before lower case).
    virtual QCoro::Task<std::vector<ServerProfile>> getAllServers() = 0;
    // Stores under the server's id, replacing a server with the same id.
    virtual QCoro::Task<void> addServer(ServerProfile server) = 0;
    // One batch; a later server with the same id as an earlier one wins. Empty: nothing happens.
    virtual QCoro::Task<void> addServers(std::vector<ServerProfile> servers) = 0;
    // An id that is not stored is no error.
    virtual QCoro::Task<void> deleteServer(QString id) = 0;
    // Every server whose subscription URL equals url exactly, in one batch.
    virtual QCoro::Task<void> deleteBySubscribeUrl(QString url) = 0;
};

}  // namespace orvane
