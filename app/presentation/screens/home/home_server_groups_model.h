#pragma once

// How the Home tab groups, names, counts and orders the stored servers. Plain functions over the
// server list, the subscriptions and the latency results, so the view model and the benchmark
// share one version of every rule.
//
// Groups hold positions in the server list, not copies: a list of tens of thousands of servers is
// grouped and ordered without copying a server.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/domain/entities/app_settings.h"
#include "app/domain/entities/server_profile.h"
#include "app/domain/entities/subscription.h"
#include "app/presentation/providers/connection/all_servers_provider.h"
#include "app/presentation/providers/connection/ping_results_provider.h"
#include "app/presentation/providers/subscriptions/subscription_list_provider.h"

namespace orvane {

class AppStrings;

using ServerPositions = std::vector<std::size_t>;

struct HomeServerGroup {
    // The subscription URL; none for the servers added by hand.
    std::optional<QString> key;
    // Positions in the server list, in list order.
    ServerPositions members;
};

// Sort keys of `ping` order for a failed and for an unmeasured server: after every measurement.
inline constexpr std::int64_t kFailedLatencyKey = std::int64_t{1} << 29;
inline constexpr std::int64_t kUnmeasuredLatencyKey = std::int64_t{1} << 30;
// A group with more servers shows the others in a list of its own that makes rows on demand.
inline constexpr std::size_t kDirectServerRowLimit = 96;

// One group per key, in the order in which each key first occurs in the list.
std::vector<HomeServerGroup> groupServersByKey(const ServerList& servers);

// The first subscription whose URL is the key; none for the manual group or an unknown URL.
const Subscription* subscriptionForGroup(const std::optional<QString>& key,
                                         const SubscriptionList& subscriptions);

// `manual` for the manual group, else the subscription's name, else a name made from the URL.
QString groupDisplayName(const std::optional<QString>& key, const Subscription* subscription,
                         const AppStrings& strings);

std::optional<qint64> latencyEntry(const PingResults& results, const QString& serverId);

struct GroupLatencyCounts {
    // Servers with any entry, and those whose entry is a latency (0 or more).
    std::size_t measured = 0;
    std::size_t responded = 0;
    friend bool operator==(const GroupLatencyCounts&, const GroupLatencyCounts&) = default;
};
GroupLatencyCounts countGroupLatency(const ServerList& servers, const ServerPositions& members,
                                     const PingResults& results);

// `original`: the members as they are. `ping`: by latency, failed ones after every measured one
// and unmeasured ones last; equal keys keep their list order.
ServerPositions sortServersForDisplay(const ServerList& servers, const ServerPositions& members,
                                      const PingResults& results, ServerSortMode mode);

// The first server in display order with the smallest latency; none when none responded.
std::optional<std::size_t> fastestServer(const ServerList& servers, const ServerPositions& order,
                                         const PingResults& results);

// "–" unmeasured, "T/O" failed, else "<n>ms".
QString latencyText(std::optional<qint64> entry);

enum class LatencyTone { muted, good, warning, bad };
// Muted for no result, then good below 100 ms, warning below 300 ms, bad from 300 ms.
LatencyTone latencyTone(std::optional<qint64> entry);

struct GroupPingStatus {
    bool visible = false;
    bool running = false;
    QString text;
    // At least one server responded (the finished line turns green).
    bool good = false;
    // Measured / total, within 0..1.
    double progress = 0;
};
// The line under a group's header: shown while a test runs or once any server has a result.
GroupPingStatus groupPingStatus(const GroupLatencyCounts& counts, std::size_t total, bool testing,
                                const AppStrings& strings);

// The server a proxy latency probe goes through: with the bridge on and a bridge server id set,
// the server of `all` with that id, unless it is the server measured; none otherwise.
std::optional<ServerProfile> bridgeFor(const ServerProfile& server, const AppSettings& settings,
                                       const ServerList& all);

}  // namespace orvane
