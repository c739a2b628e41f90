#pragma once

// The bridge server list as the bridges screen shows it: every stored server, grouped by its
// subscription and filtered by the search. Pure functions over the stored lists, so the order of
// the groups and what a query keeps are tested (and measured) without a window.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <chrono>
#include <optional>
#include <vector>

#include "app/domain/entities/server_profile.h"
#include "app/domain/entities/subscription.h"
#include "app/l10n/app_strings.h"

namespace orvane {

// One stored server with what its row shows and what a search looks at, worked out once per
// server list rather than once per keystroke.
struct BridgeServerEntry {
    ServerProfile server;
    // The name without its leading flag.
    QString displayName;
    // Two letters, or empty when the name names no country.
    QString flagCode;
    // The transport subtitle, " · ", the address, ":" and the port.
    QString detail;
    // Name, protocol, address, transport label and remark in lower case, joined by spaces.
    QString searchText;
};

using BridgeCatalog = std::vector<BridgeServerEntry>;

BridgeCatalog makeBridgeCatalog(const std::vector<ServerProfile>& servers);

// One section of the list.
struct BridgeGroup {
    // The subscription's URL, kManualGroupKey, or the URL of servers whose subscription is gone.
    QString key;
    QString title;
    // serversCount of the servers kept.
    QString subtitle;
    // Indices into the catalog, in the order of the server list.
    std::vector<int> servers;

    friend bool operator==(const BridgeGroup&, const BridgeGroup&) = default;
};

inline const QString kManualGroupKey = QStringLiteral("__manual__");

// The search's pieces: the text split at runs of white space, in lower case, empty ones dropped.
QStringList bridgeQueryPieces(QStringView query);

// Whether every piece occurs in the group title or in one of the server's searched fields.
// A piece has no white space, so it can never span two of the joined fields: looking in each
// part alone gives the same answer as looking in the joined text.
bool bridgeEntryMatches(const QStringList& pieces, const QString& lowerTitle,
                        const BridgeServerEntry& entry);
bool bridgeServerMatches(const QStringList& pieces, const QString& groupTitle,
                         const ServerProfile& server);

// Subscriptions in their list's order, then the manual servers, then servers of subscriptions
// that no longer exist (in the order their URL first occurs, titled after the URL). Groups that
// keep no server are left out.
std::vector<BridgeGroup> buildBridgeGroups(const AppStrings& strings, const BridgeCatalog& catalog,
                                           const std::vector<Subscription>& subscriptions,
                                           const QStringList& pieces);

// The bridge test's answer as its badge shows it.
enum class BridgeResultTone { fast, medium, slow, failed };

struct BridgeResultBadge {
    QString text;
    BridgeResultTone tone;
};

// "<ms>ms": fast up to 99 ms, medium up to 299 ms, slow from 300 ms; "T/O" when none came.
BridgeResultBadge bridgeResultBadge(std::optional<qint64> milliseconds);

// How long the bridge test waits for the server's port.
inline constexpr std::chrono::milliseconds kBridgeTestTimeout{6000};

}  // namespace orvane
