#pragma once

// Scripted measurements for a group latency test: every call is recorded with the servers it was
// given, probes can be held until the test releases them (to see what runs at once), and the
// latency core can be told to refuse (VPN active), to fail, or not to measure by itself.

#include <QString>
#include <QStringList>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/core/async/first_event.h"
#include "app/core/tunnel/group_latency_probes.h"
#include "app/core/utils/errors.h"

namespace orvane::test {

class ScriptedGroupLatency final : public GroupLatencyProbes {
  public:
    struct Call {
        // "tcp", "http", "proxy" (one server), "chunk" (latency core), "native".
        QString way;
        // Server ids; the host for "tcp" and "http".
        QStringList ids;
        std::optional<QString> bridgeId;
    };

    std::vector<Call> calls;
    // By server id, or by host for tcp and http; a server without an answer gives none.
    std::map<QString, qint64> answers;
    // Probes wait until release().
    bool hold = false;
    bool nativeSupported = false;
    // The latency core refuses (VPN active), or fails otherwise, when asked about this server.
    std::optional<QString> vpnActiveOn;
    std::optional<QString> failOn;
    int running = 0;
    int peak = 0;

    // Lets every held probe go on.
    void release() {
        for (const auto& gate : std::exchange(gates_, {})) {
            gate->set(true);
        }
    }
    [[nodiscard]] std::size_t waiting() const { return gates_.size(); }
    [[nodiscard]] std::vector<int> sizesOf(const QString& way) const {
        std::vector<int> out;
        for (const Call& call : calls) {
            if (call.way == way) {
                out.push_back(static_cast<int>(call.ids.size()));
            }
        }
        return out;
    }

    QCoro::Task<std::optional<qint64>> pingTcp(QString host, int) override {
        return probe(QStringLiteral("tcp"), std::move(host));
    }
    QCoro::Task<std::optional<qint64>> pingHttp(QString host, int) override {
        return probe(QStringLiteral("http"), std::move(host));
    }
    QCoro::Task<std::optional<qint64>> measureServer(ServerProfile server, AppSettings,
                                                     std::optional<ServerProfile> bridge) override {
        calls.push_back(
            {"proxy", {server.id()}, bridge ? std::optional(bridge->id()) : std::nullopt});
        refuseFor({server});
        QCoro::Task<> wait = step();
        co_await wait;
        co_return answerOf(server.id());
    }
    QCoro::Task<LatencyResults> measureServers(std::vector<ServerProfile> servers, AppSettings,
                                               LatencyCallback onResult) override {
        return many(QStringLiteral("chunk"), std::move(servers), std::move(onResult));
    }
    QCoro::Task<LatencyResults> measureServersNative(std::vector<ServerProfile> servers,
                                                     AppSettings,
                                                     LatencyCallback onResult) override {
        if (!nativeSupported) {
            calls.push_back({"native", {}, std::nullopt});
            throw NativeMeasureUnsupported();
        }
        QCoro::Task<LatencyResults> run =
            many(QStringLiteral("native"), std::move(servers), std::move(onResult));
        co_return co_await run;
    }

  private:
    QCoro::Task<std::optional<qint64>> probe(QString way, QString host) {
        calls.push_back({way, {host}, std::nullopt});
        QCoro::Task<> wait = step();
        co_await wait;
        co_return answerOf(host);
    }
    QCoro::Task<LatencyResults> many(QString way, std::vector<ServerProfile> servers,
                                     LatencyCallback onResult) {
        Call call{way, {}, std::nullopt};
        for (const ServerProfile& server : servers) {
            call.ids.append(server.id());
        }
        calls.push_back(call);
        refuseFor(servers);
        QCoro::Task<> wait = step();
        co_await wait;
        LatencyResults results;
        for (const ServerProfile& server : servers) {
            results[server.id()] = answerOf(server.id());
            if (onResult) {
                onResult(server.id(), results[server.id()]);
            }
        }
        co_return results;
    }
    void refuseFor(const std::vector<ServerProfile>& servers) const {
        for (const ServerProfile& server : servers) {
            if (server.id() == vpnActiveOn) {
                throw LatencyTestVpnActiveException();
            }
            if (server.id() == failOn) {
                throw StateError("latency core broke");
            }
        }
    }
    QCoro::Task<> step() {
        ++running;
        peak = std::max(peak, running);
        if (hold) {
            const auto gate = std::make_shared<FirstEvent<bool>>();
            gates_.push_back(gate);
            co_await *gate;
        }
        --running;
    }
    [[nodiscard]] std::optional<qint64> answerOf(const QString& key) const {
        const auto it = answers.find(key);
        return it != answers.end() ? std::optional(it->second) : std::nullopt;
    }

    std::vector<std::shared_ptr<FirstEvent<bool>>> gates_;
};

}  // namespace orvane::test
