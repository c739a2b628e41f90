#pragma once

// A scripted world for connection control: a VPN repository, a server repository and network
// probes whose answers and durations a test (or orvanetool connect-script) sets, each recording
// what it was asked and when. Durations run on the given Scheduler, so with a FakeScheduler the
// whole connection runs in virtual time.

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>

#include "app/core/async/broadcast.h"
#include "app/core/async/scheduler.h"
#include "app/core/network/connection_probes.h"
#include "app/core/utils/errors.h"
#include "app/data/repositories/server_repository_impl.h"
#include "app/domain/repositories/server_repository.h"
#include "app/domain/repositories/vpn_repository.h"

namespace orvane::test {

class ScriptedVpnRepository final : public VpnRepository {
  public:
    struct Call {
        QString method;  // "connect", "disconnect", "isConnected"
        TimePoint at;
        std::optional<ServerProfile> server;
        std::optional<AppSettings> settings;
        VpnConnectOptions options;
    };

    explicit ScriptedVpnRepository(Scheduler& scheduler) : scheduler_(scheduler) {}

    // How long each call takes before it answers.
    std::chrono::milliseconds connectTime{0};
    std::chrono::milliseconds disconnectTime{0};
    std::chrono::milliseconds isConnectedTime{0};
    // Server id → the error text a connect to it fails with.
    std::map<QString, QString> failingServers;
    // Thrown by isConnected when set.
    std::optional<QString> isConnectedError;
    // Whether a tunnel runs: a connect sets it when it answers, a disconnect clears it.
    bool connected = false;

    std::vector<Call> calls;
    std::function<void(const Call&)> onCall;

    QCoro::Task<void> connect(ServerProfile server, AppSettings settings,
                              VpnConnectOptions options) override {
        record({QStringLiteral("connect"), scheduler_.now(), server, settings, options});
        co_await scheduler_.delay(connectTime);
        if (const auto it = failingServers.find(server.id()); it != failingServers.end()) {
            throw PlatformError(QStringLiteral("CONNECT_FAILED"), it->second);
        }
        connected = true;
    }
    QCoro::Task<void> disconnect() override {
        record({QStringLiteral("disconnect"), scheduler_.now(), {}, {}, {}});
        co_await scheduler_.delay(disconnectTime);
        connected = false;
    }
    QCoro::Task<bool> isConnected() override {
        record({QStringLiteral("isConnected"), scheduler_.now(), {}, {}, {}});
        co_await scheduler_.delay(isConnectedTime);
        if (isConnectedError) {
            throw PlatformError(QStringLiteral("STATE"), *isConnectedError);
        }
        co_return connected;
    }
    QCoro::AsyncGenerator<VpnStats> statsStream() override { return stream(this); }

    // Hands a snapshot to every stream (on a later turn of the event loop).
    void publishStats(const VpnStats& stats) {
        current_ = stats;
        stats_.publish(stats);
    }

    [[nodiscard]] std::vector<Call> callsOf(const QString& method) const {
        std::vector<Call> out;
        for (const Call& call : calls) {
            if (call.method == method) {
                out.push_back(call);
            }
        }
        return out;
    }

  private:
    void record(Call call) {
        calls.push_back(call);
        if (onCall) {
            onCall(calls.back());
        }
    }
    static QCoro::AsyncGenerator<VpnStats> stream(ScriptedVpnRepository* self) {
        Broadcast<VpnStats>::Subscription updates = self->stats_.subscribe(self->current_);
        for (;;) {
            auto next = updates.next();
            std::optional<VpnStats> value = co_await next;
            if (!value) {
                co_return;
            }
            co_yield *value;
        }
    }

    Scheduler& scheduler_;
    VpnStats current_;
    Broadcast<VpnStats> stats_;
};

// The stored servers in memory; listings come sorted like the real repository's.
class ScriptedServerRepository final : public ServerRepository {
  public:
    std::vector<ServerProfile> servers;
    // Thrown by the next listings while set.
    std::optional<QString> listError;

    QCoro::Task<std::vector<ServerProfile>> getAllServers() override {
        if (listError) {
            throw StateError(listError->toStdString());
        }
        std::vector<ServerProfile> sorted = servers;
        sortServers(sorted);
        co_return sorted;
    }
    QCoro::Task<void> addServer(ServerProfile server) override {
        co_await deleteServer(server.id());
        servers.push_back(std::move(server));
    }
    QCoro::Task<void> addServers(std::vector<ServerProfile> added) override {
        for (ServerProfile& server : added) {
            co_await addServer(std::move(server));
        }
    }
    QCoro::Task<void> deleteServer(QString id) override {
        std::erase_if(servers, [&](const ServerProfile& s) { return s.id() == id; });
        co_return;
    }
    QCoro::Task<void> deleteBySubscribeUrl(QString url) override {
        std::erase_if(servers, [&](const ServerProfile& s) { return s.subscribeUrl() == url; });
        co_return;
    }
};

class ScriptedProbes final : public ConnectionProbes {
  public:
    struct TunnelCheck {
        TimePoint at;
        QStringList urls;
        int port = 0;
        std::optional<QString> username;
        std::optional<QString> password;
    };
    struct TcpProbe {
        TimePoint at;
        QString host;
        int port = 0;
    };

    explicit ScriptedProbes(Scheduler& scheduler) : scheduler_(scheduler) {}

    // "host:port" of ports that never accept: their probe answers none when its time is up.
    QStringList deadPorts;
    std::chrono::milliseconds tcpTime{20};
    // The answer of the tunnel check, and how long it takes.
    bool tunnelAlive = true;
    std::chrono::milliseconds tunnelCheckTime{0};

    std::vector<TcpProbe> tcpProbes;
    std::vector<TunnelCheck> tunnelChecks;
    std::function<void(const TcpProbe&)> onTcpProbe;
    std::function<void(const TunnelCheck&)> onTunnelCheck;

    QCoro::Task<std::optional<qint64>> pingTcp(QString host, int port,
                                               std::chrono::milliseconds timeout) override {
        tcpProbes.push_back({scheduler_.now(), host, port});
        if (onTcpProbe) {
            onTcpProbe(tcpProbes.back());
        }
        if (deadPorts.contains(QStringLiteral("%1:%2").arg(host).arg(port))) {
            co_await scheduler_.delay(timeout);
            co_return std::nullopt;
        }
        co_await scheduler_.delay(tcpTime);
        co_return tcpTime.count();
    }
    QCoro::Task<bool> isTunnelAlive(QStringList urls, int port, std::optional<QString> username,
                                    std::optional<QString> password) override {
        tunnelChecks.push_back({scheduler_.now(), urls, port, username, password});
        if (onTunnelCheck) {
            onTunnelCheck(tunnelChecks.back());
        }
        const bool answer = tunnelAlive;
        co_await scheduler_.delay(tunnelCheckTime);
        co_return answer;
    }

  private:
    Scheduler& scheduler_;
};

}  // namespace orvane::test
