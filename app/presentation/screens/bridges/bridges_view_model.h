#pragma once

// The bridges screen: the bridge switch, the status banner with its test, the search and the
// server list grouped by subscription, from which the bridge server is chosen.
//
// The list is one flat model of group headers and server rows, so the view builds only the rows
// near its viewport however many servers are stored; a change that only inserts or removes a run
// of rows (opening or closing a group) is announced as such, and one that changes nothing of the
// list's shape (choosing a server) only as changed data, so the list keeps its scroll position.

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <set>
#include <vector>

#include "app/core/network/connection_probes.h"
#include "app/presentation/app/route_table.h"
#include "app/presentation/providers/appearance/locale_notifier.h"
#include "app/presentation/providers/connection/all_servers_provider.h"
#include "app/presentation/providers/settings/app_settings_notifier.h"
#include "app/presentation/providers/subscriptions/subscription_list_provider.h"
#include "app/presentation/screens/bridges/bridge_groups.h"
#include "app/presentation/state/app_container.h"

namespace orvane {

// Group headers and the rows of the open groups, in list order.
class BridgeRowModel final : public QAbstractListModel {
    Q_OBJECT
  public:
    enum Role {
        kindRole = Qt::UserRole + 1,  // "header" or "server"
        keyRole,                      // the group's key
        groupRole,                    // the group's place in the list, from 0
        titleRole,                    // header: the group title; row: the name without its flag
        subtitleRole,                 // header: the server count; row: transport · address:port
        openRole,
        serverIdRole,
        flagRole,
        chosenRole,
        // A server row that closes its group's card (no divider under it).
        lastRole,
        // A header below another group (the gap between cards).
        spacedRole,
    };

    struct Row {
        bool header = false;
        int group = 0;
        // Catalog index of a server row.
        int entry = -1;
        bool open = false;
        bool last = false;
    };

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // Shows the new rows, announcing the least change that turns the old rows into them.
    void show(BridgeCatalog catalog, std::vector<BridgeGroup> groups, std::vector<Row> rows,
              std::optional<QString> chosenId);

    [[nodiscard]] const std::vector<Row>& rows() const { return rows_; }
    [[nodiscard]] const std::vector<BridgeGroup>& groups() const { return groups_; }

  private:
    // What makes a row the same row for the view: its kind, group and server.
    [[nodiscard]] static bool sameRow(const Row& a, const std::vector<BridgeGroup>& groupsA,
                                      const BridgeCatalog& catalogA, const Row& b,
                                      const std::vector<BridgeGroup>& groupsB,
                                      const BridgeCatalog& catalogB);

    BridgeCatalog catalog_;
    std::vector<BridgeGroup> groups_;
    std::vector<Row> rows_;
    std::optional<QString> chosenId_;
};

struct BridgesDependencies {
    AppSettingsNotifier& settings;
    AsyncValue<ServerList>& servers;
    AsyncValue<SubscriptionList>& subscriptions;
    LocaleNotifier& locale;
    ConnectionProbes& probes;
};

class BridgesViewModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString backText READ backText NOTIFY changed)
    Q_PROPERTY(QString backFallback READ backFallback CONSTANT)
    Q_PROPERTY(bool bridgeEnabled READ bridgeEnabled NOTIFY changed)
    Q_PROPERTY(QString switchText READ switchText NOTIFY changed)
    // A spinner until both lists have loaded once; then the error of either, or the content.
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool hasServers READ hasServers NOTIFY changed)
    Q_PROPERTY(QString query READ query NOTIFY changed)
    Q_PROPERTY(QString searchHint READ searchHint NOTIFY changed)
    Q_PROPERTY(QString clearSearchText READ clearSearchText NOTIFY changed)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY changed)
    Q_PROPERTY(QString emptyHint READ emptyHint NOTIFY changed)
    // A query keeps no server.
    Q_PROPERTY(bool noResults READ noResults NOTIFY changed)
    Q_PROPERTY(QString noResultsText READ noResultsText NOTIFY changed)
    // "off", "noServer" or "active".
    Q_PROPERTY(QString bannerState READ bannerState NOTIFY changed)
    Q_PROPERTY(QString bannerTitle READ bannerTitle NOTIFY changed)
    Q_PROPERTY(QString bannerSubtitle READ bannerSubtitle NOTIFY changed)
    Q_PROPERTY(QString bannerFlag READ bannerFlag NOTIFY changed)
    Q_PROPERTY(QString testText READ testText NOTIFY changed)
    Q_PROPERTY(bool testing READ testing NOTIFY changed)
    Q_PROPERTY(bool tested READ tested NOTIFY changed)
    Q_PROPERTY(QString resultText READ resultText NOTIFY changed)
    // "fast", "medium", "slow" or "failed".
    Q_PROPERTY(QString resultTone READ resultTone NOTIFY changed)
    Q_PROPERTY(QString clearChoiceText READ clearChoiceText NOTIFY changed)
    Q_PROPERTY(QAbstractListModel* rows READ rows CONSTANT)
  public:
    explicit BridgesViewModel(BridgesDependencies deps, QObject* parent = nullptr);

    static BridgesViewModel* create(AppContainer& container, const RouteParameters& parameters,
                                    QObject* owner);

    [[nodiscard]] QString title() const { return strings_.bridges(); }
    [[nodiscard]] QString backText() const { return strings_.back(); }
    [[nodiscard]] static QString backFallback() { return QStringLiteral("/more"); }
    [[nodiscard]] bool bridgeEnabled() const;
    [[nodiscard]] QString switchText() const;
    [[nodiscard]] bool loading() const;
    [[nodiscard]] QString errorText() const;
    [[nodiscard]] bool hasServers() const { return !catalog_.empty(); }
    [[nodiscard]] QString query() const { return query_; }
    [[nodiscard]] QString searchHint() const { return strings_.bridgeSearchHint(); }
    [[nodiscard]] QString clearSearchText() const;
    [[nodiscard]] QString emptyTitle() const { return strings_.noServersTitle(); }
    [[nodiscard]] QString emptyHint() const { return strings_.importProfileInProfiles(); }
    [[nodiscard]] bool noResults() const;
    [[nodiscard]] QString noResultsText() const { return strings_.noSearchResults(); }
    [[nodiscard]] QString bannerState() const;
    [[nodiscard]] QString bannerTitle() const;
    [[nodiscard]] QString bannerSubtitle() const;
    [[nodiscard]] QString bannerFlag() const;
    [[nodiscard]] QString testText() const { return strings_.testAction(); }
    [[nodiscard]] bool testing() const { return testing_; }
    [[nodiscard]] bool tested() const { return tested_; }
    [[nodiscard]] QString resultText() const;
    [[nodiscard]] QString resultTone() const;
    [[nodiscard]] QString clearChoiceText() const;
    [[nodiscard]] QAbstractListModel* rows() { return &rows_; }
    [[nodiscard]] const BridgeRowModel& rowModel() const { return rows_; }

    // The bridge server: the first stored server with the stored id; none when the id is none or
    // names no stored server.
    [[nodiscard]] const BridgeServerEntry* bridgeEntry() const;

    Q_INVOKABLE void setQuery(const QString& text);
    Q_INVOKABLE void toggleGroup(const QString& key);
    Q_INVOKABLE void setBridgeEnabled(bool enabled);
    // Makes the server the bridge (not waiting for the write) and drops the shown result.
    Q_INVOKABLE void choose(const QString& serverId);
    Q_INVOKABLE void clearChoice();
    // Measures how long the bridge server takes to accept a TCP connection.
    Q_INVOKABLE void testBridge();

  signals:
    void changed();

  private:
    void refresh();
    void dropResult();
    static QCoro::Task<> runTest(QPointer<BridgesViewModel> self, quint64 generation,
                                 ServerProfile server, ConnectionProbes* probes);

    BridgesDependencies deps_;
    AppStrings strings_;
    std::vector<ListenerHandle> listening_;
    // The server list the catalog was made from, to make it again only when the list changes;
    // kept so that its address cannot be taken by a newer list.
    AsyncState<ServerList> catalogSource_;
    BridgeCatalog catalog_;
    BridgeRowModel rows_;
    QString query_;
    QStringList pieces_;
    std::set<QString> expanded_;
    bool testing_ = false;
    bool tested_ = false;
    std::optional<qint64> result_;
    // The server the shown result was measured for.
    QString testedServerId_;
    // Bumped by every test and every choice: a test's answer counts only for its own generation.
    quint64 testGeneration_ = 0;
};

}  // namespace orvane
