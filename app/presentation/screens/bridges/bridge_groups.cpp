/*
 * Turns the stored servers and subscriptions into the sections the bridge list shows.
 * makeBridgeCatalog works out the row texts and the lower-case search text for each server;
 * buildBridgeGroups then sorts catalog indices by subscription URL and lets the query's pieces
 * decide which stay. Groups hold indices, not servers, so a group list is only meaningful together
 * with the catalog it was built from. Nothing is kept between calls. The badge function is
 * separate and only turns a measured time into text and a tone.
 */
#include "app/presentation/screens/bridges/bridge_groups.h"

#include <map>
#include <set>

#include "app/core/parsers/server_transport_label.h"
#include "app/core/utils/country_utils.h"

namespace orvane {

namespace {

// A missing URL and an empty one count the same, so neither opens a URL group of its own.
bool isManual(const ServerProfile& server) {
    return !server.subscribeUrl() || server.subscribeUrl()->isEmpty();
}

QString searchTextOf(const ServerProfile& server) {
    const QChar space(u' ');
    return (server.name() + space + server.protocol() + space + server.address() + space +
            server.transport().value_or(QString()) + space + server.remark().value_or(QString()))
        .toLower();
}

}  // namespace

BridgeCatalog makeBridgeCatalog(const std::vector<ServerProfile>& servers) {
    BridgeCatalog catalog;
    catalog.reserve(servers.size());
    for (const ServerProfile& server : servers) {
        // The search text takes the full name, flag included, while the row shows the name without
        // it.
        catalog.push_back(BridgeServerEntry{server, stripLeadingFlag(server.name()),
                                            countryCodeFromName(server.name()).value_or(QString()),
                                            ServerTransportLabel::subtitle(server) +
                                                QStringLiteral(" · ") + server.address() + u':' +
                                                QString::number(server.port()),
                                            searchTextOf(server)});
    }
    return catalog;
}

QStringList bridgeQueryPieces(QStringView query) {
    QStringList pieces;
    qsizetype start = -1;
    // The index runs one step past the end and that step counts as a space, so a piece that
    // reaches the end of the text is closed too. For " De  tcp" the pieces are "de" (1 to 3) and
    // "tcp" (5 to 8).
    for (qsizetype i = 0; i <= query.size(); ++i) {
        // isSpace() does not cover U+FEFF, which can come along with pasted text; left in a piece
        // it would keep the piece from matching.
        const bool space = i == query.size() || query[i].isSpace() || query[i] == u'\uFEFF';
        if (space && start >= 0) {
            pieces.append(query.mid(start, i - start).toString().toLower());
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    return pieces;
}

bool bridgeEntryMatches(const QStringList& pieces, const QString& lowerTitle,
                        const BridgeServerEntry& entry) {
    // With no pieces the loop does not run and the entry matches, so an empty query keeps every
    // server.
    for (const QString& piece : pieces) {
        if (!lowerTitle.contains(piece) && !entry.searchText.contains(piece)) {
            return false;
        }
    }
    return true;
}

bool bridgeServerMatches(const QStringList& pieces, const QString& groupTitle,
                         const ServerProfile& server) {
    // The display fields stay empty because the match reads nothing but searchText.
    const BridgeServerEntry entry{server, {}, {}, {}, searchTextOf(server)};
    return bridgeEntryMatches(pieces, groupTitle.toLower(), entry);
}

std::vector<BridgeGroup> buildBridgeGroups(const AppStrings& strings, const BridgeCatalog& catalog,
                                           const std::vector<Subscription>& subscriptions,
                                           const QStringList& pieces) {
    // Servers by subscription URL, each list in the server order; URLs in order of first use.
    std::map<QString, std::vector<int>> byUrl;
    // The map sorts by URL, so the order of first use has to be kept beside it.
    std::vector<QString> urlOrder;
    std::vector<int> manual;
    for (int i = 0; i < static_cast<int>(catalog.size()); ++i) {
        const ServerProfile& server = catalog[i].server;
        if (isManual(server)) {
            manual.push_back(i);
            continue;
        }
        auto [it, added] = byUrl.try_emplace(*server.subscribeUrl());
        if (added) {
            urlOrder.push_back(it->first);
        }
        it->second.push_back(i);
    }

    std::vector<BridgeGroup> groups;
    // A piece found in the title matches for every member, so a query that names the group keeps
    // it whole; the subtitle counts the kept servers, not all members.
    const auto addGroup = [&](const QString& key, const QString& title,
                              const std::vector<int>& members) {
        const QString lowerTitle = title.toLower();
        std::vector<int> kept;
        for (const int index : members) {
            if (bridgeEntryMatches(pieces, lowerTitle, catalog[index])) {
                kept.push_back(index);
            }
        }
        if (!kept.empty()) {
            const auto count = static_cast<qint64>(kept.size());
            groups.push_back(BridgeGroup{key, title, strings.serversCount(count), std::move(kept)});
        }
    };

    std::set<QString> known;
    static const std::vector<int> kNone;
    for (const Subscription& subscription : subscriptions) {
        known.insert(subscription.url());
        const auto it = byUrl.find(subscription.url());
        // A subscription without servers still goes through addGroup, which drops it for having
        // nothing to keep.
        addGroup(subscription.url(), subscription.name(), it != byUrl.end() ? it->second : kNone);
    }
    addGroup(kManualGroupKey, strings.manualServersGroup(), manual);
    for (const QString& url : urlOrder) {
        if (!known.contains(url)) {
            addGroup(url, Subscription::nameFromUrl(url), byUrl[url]);
        }
    }
    return groups;
}

BridgeResultBadge bridgeResultBadge(std::optional<qint64> milliseconds) {
    if (!milliseconds) {
        return {QStringLiteral("T/O"), BridgeResultTone::failed};
    }
    const qint64 ms = *milliseconds;
    // Both limits are inclusive: 99 is fast, 100 and 299 are medium, 300 is slow.
    const BridgeResultTone tone = ms <= 99    ? BridgeResultTone::fast
                                  : ms <= 299 ? BridgeResultTone::medium
                                              : BridgeResultTone::slow;
    return {QString::number(ms) + QStringLiteral("ms"), tone};
}

}  // namespace orvane
