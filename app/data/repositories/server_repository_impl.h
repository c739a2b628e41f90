#pragma once

#include "app/data/datasources/local_server_datasource.h"
#include "app/domain/repositories/server_repository.h"

namespace orvane {

// The server repository over the local store; only the listing adds anything (the order).
class ServerRepositoryImpl final : public ServerRepository {
  public:
    explicit ServerRepositoryImpl(LocalServerDataSource& local) : local_(local) {}

    QCoro::Task<std::vector<ServerProfile>> getAllServers() override;
    QCoro::Task<void> addServer(ServerProfile server) override;
    QCoro::Task<void> addServers(std::vector<ServerProfile> servers) override;
    QCoro::Task<void> deleteServer(QString id) override;
    QCoro::Task<void> deleteBySubscribeUrl(QString url) override;

  private:
    LocalServerDataSource& local_;
};

// Sort index ascending, then name by UTF-16 code units. Servers equal in both keep their order.
void sortServers(std::vector<ServerProfile>& servers);

}  // namespace orvane
