/*
 * Splits the flat server list into groups of positions and derives, from the shared latency
 * results, what a group displays: name, counts, row order, fastest server and status text. The
 * functions keep no state and read only their arguments. Positions are indexes into the list given
 * to groupServersByKey, so the counting, sorting and fastest-server calls must be given that same
 * list, unchanged. A latency entry has three cases throughout: absent is unmeasured, negative is
 * failed, and zero or more is a latency in milliseconds.
 */
#include "app/presentation/screens/home/home_server_groups_model.h"

#include <algorithm>
#include <unordered_map>

#include "app/l10n/app_strings.h"

namespace orvane {

std::vector<HomeServerGroup> groupServersByKey(const ServerList& servers) {
    std::vector<HomeServerGroup> groups;
    // Position in `groups` by key; the manual group is looked up apart (its key is none).
    std::unordered_map<QString, std::size_t> byUrl;
    std::optional<std::size_t> manual;
    for (std::size_t i = 0; i < servers.size(); ++i) {
        std::optional<QString> key = serverGroupKey(servers[i]);
        std::size_t at = 0;
        if (!key) {
            if (!manual) {
                // The size is read before the push, so it is the index that the new group is about
                // to take.
                manual = groups.size();
                groups.push_back(HomeServerGroup{std::nullopt, {}});
            }
            at = *manual;
        } else {
            // The second argument is stored only for a new key. With URLs A, B, A the third server
            // finds the stored 0 and joins the first group, and no third group is made.
            const auto [it, added] = byUrl.try_emplace(*key, groups.size());
            if (added) {
                // The map made its own copy of the key, so moving it into the group leaves later
                // lookups intact.
                groups.push_back(HomeServerGroup{std::move(key), {}});
            }
            at = it->second;
        }
        groups[at].members.push_back(i);
    }
    return groups;
}

const Subscription* subscriptionForGroup(const std::optional<QString>& key,
                                         const SubscriptionList& subscriptions) {
    if (!key) {
        return nullptr;
    }
    const auto it = std::find_if(subscriptions.begin(), subscriptions.end(),
                                 [&](const Subscription& s) { return s.url() == *key; });
    // The pointer leads into `subscriptions` and is valid only while that list is neither changed
    // nor destroyed.
    return it != subscriptions.end() ? &*it : nullptr;
}

QString groupDisplayName(const std::optional<QString>& key, const Subscription* subscription,
                         const AppStrings& strings) {
    if (!key) {
        return strings.manual();
    }
    if (subscription != nullptr && !subscription->name().isEmpty()) {
        return subscription->name();
    }
    return Subscription::nameFromUrl(*key);
}

std::optional<qint64> latencyEntry(const PingResults& results, const QString& serverId) {
    const auto it = results.find(serverId);
    return it != results.end() ? std::optional<qint64>(it->second) : std::nullopt;
}

GroupLatencyCounts countGroupLatency(const ServerList& servers, const ServerPositions& members,
                                     const PingResults& results) {
    GroupLatencyCounts counts;
    // Without results the lookups could only miss, so the zero counts are returned without walking
    // the members.
    if (results.empty()) {
        return counts;
    }
    for (const std::size_t i : members) {
        if (const auto entry = latencyEntry(results, servers[i].id())) {
            ++counts.measured;
            if (*entry >= 0) {
                ++counts.responded;
            }
        }
    }
    return counts;
}

namespace {

std::int64_t latencySortKey(std::optional<qint64> entry) {
    if (!entry) {
        return kUnmeasuredLatencyKey;
    }
    // A stored -1 would sort ahead of a real latency, so it is replaced by a key of 2^29.
    return *entry >= 0 ? *entry : kFailedLatencyKey;
}

}  // namespace

ServerPositions sortServersForDisplay(const ServerList& servers, const ServerPositions& members,
                                      const PingResults& results, ServerSortMode mode) {
    if (mode == ServerSortMode::original || results.empty()) {
        return members;  // with no results every key is the same
    }
    std::vector<std::pair<std::int64_t, std::size_t>> keyed;
    keyed.reserve(members.size());
    for (const std::size_t i : members) {
        keyed.emplace_back(latencySortKey(latencyEntry(results, servers[i].id())), i);
    }
    // Stability keeps ties in member order. Members 4, 5, 6, 7 with 80, no entry, -1, 80 come out
    // as 4, 7, 6, 5.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    ServerPositions order;
    order.reserve(keyed.size());
    for (const auto& [key, i] : keyed) {
        order.push_back(i);
    }
    return order;
}

std::optional<std::size_t> fastestServer(const ServerList& servers, const ServerPositions& order,
                                         const PingResults& results) {
    std::optional<std::size_t> best;
    std::int64_t bestLatency = kUnmeasuredLatencyKey;
    if (results.empty()) {
        return best;
    }
    for (const std::size_t i : order) {
        const auto entry = latencyEntry(results, servers[i].id());
        // The strict comparison lets the first of several equal latencies win. Failed entries are
        // skipped, so a group with nothing but failures has no fastest server.
        if (entry && *entry >= 0 && *entry < bestLatency) {
            bestLatency = *entry;
            best = i;
        }
    }
    return best;
}

QString latencyText(std::optional<qint64> entry) {
    if (!entry) {
        return QStringLiteral("–");
    }
    if (*entry < 0) {
        return QStringLiteral("T/O");
    }
    return QString::number(*entry) + QStringLiteral("ms");
}

LatencyTone latencyTone(std::optional<qint64> entry) {
    if (!entry || *entry < 0) {
        return LatencyTone::muted;
    }
    if (*entry < 100) {
        return LatencyTone::good;
    }
    return *entry < 300 ? LatencyTone::warning : LatencyTone::bad;
}

GroupPingStatus groupPingStatus(const GroupLatencyCounts& counts, std::size_t total, bool testing,
                                const AppStrings& strings) {
    GroupPingStatus status;
    status.visible = testing || counts.measured > 0;
    status.running = testing;
    status.good = counts.responded > 0;
    // An empty group gives 0 instead of a division by zero. With 7 of 28 servers measured the
    // progress is 0.25, whether or not those 7 responded.
    status.progress =
        total == 0 ? 0.0
                   : std::clamp(static_cast<double>(counts.measured) / static_cast<double>(total),
                                0.0, 1.0);
    const auto measured = static_cast<qint64>(counts.measured);
    const auto responded = static_cast<qint64>(counts.responded);
    status.text = testing
                      ? strings.pingProgressRunning(measured, static_cast<qint64>(total), responded)
                      : strings.pingProgressDone(responded, static_cast<qint64>(total));
    return status;
}

std::optional<ServerProfile> bridgeFor(const ServerProfile& server, const AppSettings& settings,
                                       const ServerList& all) {
    const std::optional<QString>& bridgeId = settings.bridgeServerId();
    // A server is not bridged through itself: when it is the chosen bridge, it is measured without
    // one.
    if (!settings.bridgeEnabled() || !bridgeId || bridgeId->isEmpty() || *bridgeId == server.id()) {
        return std::nullopt;
    }
    const auto it = std::find_if(all.begin(), all.end(),
                                 [&](const ServerProfile& s) { return s.id() == *bridgeId; });
    // The result is a copy, independent of `all`. An id that is not in the list counts as no
    // bridge.
    return it != all.end() ? std::optional<ServerProfile>(*it) : std::nullopt;
}

}  // namespace orvane
