/*
 * Drives the server groups of the Home tab. When a provider changes, rebuild derives new state and
 * rows for every group and hands them to long-lived group items, which signal only real
 * differences. Expansion, refresh and test marks are kept in sets on the view model; the actions
 * change a mark and call rebuild. Refreshes, deletions and latency tests run as spawned coroutines
 * with their own copy of the dependencies and a Self handle, which is checked after a wait before
 * the view model is used. Test results go to the shared provider and return through a one-frame
 * redraw timer.
 */
#include "app/presentation/screens/home/home_server_groups_view_model.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <QJSEngine>
#include <QUrl>

#include "app/core/async/scheduler.h"
#include "app/core/async/spawn.h"
#include "app/core/parsers/server_transport_label.h"
#include "app/core/utils/country_utils.h"
#include "app/l10n/app_locale.h"
#include "app/l10n/app_strings.h"
#include "app/presentation/providers/connection/connect_notifier.h"
#include "app/presentation/providers/connection/repository_providers.h"
#include "app/presentation/providers/connection/vpn_stats_provider.h"
#include "app/presentation/providers/settings/app_settings_notifier.h"
#include "app/presentation/providers/subscriptions/subscription_repository_provider.h"
#include "app/presentation/state/app_container.h"
#include "app/presentation/state/async_value.h"
#include "app/presentation/state/view_items.h"
#include "app/presentation/widgets/dialog_request.h"
#include "app/presentation/widgets/snack_bar_host.h"
#include "app/presentation/widgets/subscription_chrome.h"

namespace orvane {

namespace {

// One frame of a 60 Hz display.
constexpr int kRedrawInterval = 16;
// Probes of the batch way that run at once.
constexpr std::size_t kTcpHttpBatchSize = 28;
// Proxy probes take the batch way only when the bridge is enabled, and then run strictly one after
// another.
constexpr std::size_t kBridgedProxyBatchSize = 1;
// Servers handed to the latency core at a time when the runner does not measure by itself.
constexpr std::size_t kProxyChunkSize = 40;

// Stores one result as a new map, as every writer of the shared results does.
void storeResult(PingResultsProvider& results, const QString& serverId,
                 std::optional<qint64> latency) {
    // Starts from a copy of the current map so that the entries of other servers stay. A missing
    // latency is stored as -1, which the display rules read as failed.
    PingResults next = results.value();
    next[serverId] = latency.value_or(-1);
    results.set(std::move(next));
}

// One probe of the batch way; what it met is kept for the one who waits for the whole batch,
// so a failure does not abandon the probes still running.
struct ProbeOutcome {
    // None when the probe gave no latency or threw; runBatches turns it into -1.
    std::optional<qint64> latency;
    std::exception_ptr error;
};

// Server, settings and bridge are taken by value because the coroutine lives on after the call
// that made it. `probes` is a reference and has to outlive the task.
QCoro::Task<ProbeOutcome> probeOne(GroupLatencyProbes& probes, PingType type, ServerProfile server,
                                   AppSettings settings, std::optional<ServerProfile> bridge) {
    ProbeOutcome outcome;
    try {
        const int port = static_cast<int>(server.port());
        switch (type) {
            case PingType::tcp:
                outcome.latency = co_await probes.pingTcp(server.address(), port);
                break;
            case PingType::http:
                outcome.latency = co_await probes.pingHttp(server.address(), port);
                break;
            case PingType::proxy:
                outcome.latency = co_await probes.measureServer(
                    std::move(server), std::move(settings), std::move(bridge));
                break;
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

}  // namespace

// Gives none when runDialog reports false, else the answer recorded in the request. The request
// belongs to this coroutine's frame, so it stays alive for as long as the dialog is awaited.
QCoro::Task<std::optional<bool>> confirmServerDeletion(QQuickItem* view,
                                                       ConfirmDialogContent content) {
    const auto request =
        std::make_unique<ConfirmDialogRequest>(std::move(content), /*dismissible=*/true);
    if (!co_await runDialog(
            view,
            QUrl(
                QStringLiteral("qrc:/Orvane/presentation/screens/home/HomeDeleteServerDialog.qml")),
            *request)) {
        co_return std::nullopt;
    }
    co_return request->answer();
}

// ---- rows -----------------------------------------------------------------------------------

int HomeServerRowsModel::rowCount(const QModelIndex& parent) const {
    // The model is a flat list, so a valid parent, which would be a row, has no children.
    return parent.isValid() ? 0 : count();
}

QHash<int, QByteArray> HomeServerRowsModel::roleNames() const {
    return {{ServerIdRole, "serverId"},       {NameRole, "name"},
            {SubtitleRole, "subtitle"},       {CountryRole, "country"},
            {LatencyTextRole, "latencyText"}, {LatencyToneRole, "latencyTone"},
            {SelectedRole, "selected"},       {DeletableRole, "deletable"}};
}

// Fills the row's slot on first use, so the texts are worked out just for rows that a view asks
// about. It indexes shown_ and rows_ alike, which requires both to have the same length; setRows
// sees to that.
const HomeServerRowsModel::Shown& HomeServerRowsModel::shown(std::size_t row) const {
    std::optional<Shown>& slot = shown_[row];
    if (!slot) {
        const ServerProfile& server = rows_[row].server;
        // The country code is read from the full name, not from the one whose leading flag was
        // stripped.
        slot = Shown{stripLeadingFlag(server.name()), ServerTransportLabel::subtitle(server),
                     countryCodeFromName(server.name()).value_or(QString()).toLower()};
    }
    return *slot;
}

QVariant HomeServerRowsModel::data(const QModelIndex& index, int role) const {
    // An index outside the current rows gives an empty value; past this check `at` is valid for
    // rows_ and shown_.
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) {
        return {};
    }
    const auto at = static_cast<std::size_t>(index.row());
    const Row& row = rows_[at];
    switch (role) {
        case ServerIdRole:
            return row.server.id();
        case NameRole:
            return shown(at).name;
        case SubtitleRole:
            return shown(at).subtitle;
        case CountryRole:
            return shown(at).country;
        case LatencyTextRole:
            return latencyText(row.latency);
        case LatencyToneRole:
            return static_cast<int>(latencyTone(row.latency));
        case SelectedRole:
            return row.selected;
        case DeletableRole:
            return row.deletable;
        default:
            return {};
    }
}

// Chooses between two kinds of update. Different servers, or the same ones in another order, reset
// the model and drop the cached texts. The same servers in the same order keep the rows in place
// and report just the span whose latency, selection or deletability changed.
void HomeServerRowsModel::setRows(std::vector<Row> rows) {
    // The sizes are compared first because std::equal gets no end for rows_ and would read past it
    // if `rows` were longer.
    const bool sameServers =
        rows.size() == rows_.size() &&
        std::equal(rows.begin(), rows.end(), rows_.begin(),
                   [](const Row& a, const Row& b) { return a.server == b.server; });
    if (!sameServers) {
        const bool countChanges = rows.size() != rows_.size();
        beginResetModel();
        rows_ = std::move(rows);
        // Empties the cache and sizes it to the new rows in one step, before endResetModel lets
        // views ask for data again.
        shown_.assign(rows_.size(), std::nullopt);
        endResetModel();
        if (countChanges) {
            emit countChanged();
        }
        return;
    }
    // One signal covers the first to the last changed row. If rows 2 and 5 differ, 2 to 5 are
    // reported, with the unchanged 3 and 4 included.
    std::optional<std::size_t> first;
    std::size_t last = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& a = rows[i];
        const Row& b = rows_[i];
        if (a.latency != b.latency || a.selected != b.selected || a.deletable != b.deletable) {
            if (!first) {
                first = i;
            }
            last = i;
        }
    }
    rows_ = std::move(rows);  // the names and flags worked out so far still hold
    if (first) {
        // Sent after rows_ was replaced, because views read the new values through data() while
        // they handle it. The name, subtitle and country roles are left out, as the servers are
        // equal.
        emit dataChanged(index(static_cast<int>(*first)), index(static_cast<int>(last)),
                         {LatencyTextRole, LatencyToneRole, SelectedRole, DeletableRole});
    }
}

// ---- group ----------------------------------------------------------------------------------

HomeServerGroupItem::HomeServerGroupItem(std::optional<QString> key, QObject* parent)
    : QObject(parent), key_(std::move(key)) {}

// Rebuilds are frequent, so changed is emitted only if a compared field differs. The comparison
// has to come before the move, since `b` refers to the argument that is moved from. A field added
// to State must be added here too, or a change in it alone will not be signalled.
void HomeServerGroupItem::setState(State state) {
    const State& a = state_;
    const State& b = state;
    const bool same = a.name == b.name && a.header == b.header && a.serverCount == b.serverCount &&
                      a.expanded == b.expanded && a.expandTooltip == b.expandTooltip &&
                      a.refreshing == b.refreshing && a.testing == b.testing &&
                      a.status.visible == b.status.visible &&
                      a.status.running == b.status.running && a.status.good == b.status.good &&
                      a.status.text == b.status.text && a.status.progress == b.status.progress &&
                      a.hasFastest == b.hasFastest && a.fastestId == b.fastestId &&
                      a.fastestName == b.fastestName && a.fastestCountry == b.fastestCountry &&
                      a.fastestLatencyText == b.fastestLatencyText &&
                      a.fastestSelected == b.fastestSelected && a.overLimit == b.overLimit &&
                      a.scrollHint == b.scrollHint;
    state_ = std::move(state);
    if (!same) {
        emit changed();
    }
}

// ---- view model -----------------------------------------------------------------------------

HomeServerGroupsViewModel::HomeServerGroupsViewModel(HomeServerGroupsDependencies dependencies,
                                                     QObject* parent)
    : QObject(parent), deps_(std::move(dependencies)) {
    // A change in one of these four is drawn at once, unlike the latency results below, which go
    // through the timer.
    for (HolderBase* holder : std::initializer_list<HolderBase*>{
             &deps_.servers, &deps_.subscriptions, &deps_.selection, &deps_.settings}) {
        connect(holder, &HolderBase::changed, this, &HomeServerGroupsViewModel::rebuild);
    }
    // Results of a running test come as fast as probes end; they are drawn once per frame.
    redrawTimer_.setSingleShot(true);
    redrawTimer_.setInterval(kRedrawInterval);
    connect(&redrawTimer_, &QTimer::timeout, this, &HomeServerGroupsViewModel::rebuild);
    connect(&deps_.pingResults, &HolderBase::changed, this,
            &HomeServerGroupsViewModel::scheduleRedraw);
    connect(&CurrentAppLocale::instance(), &CurrentAppLocale::localeChanged, this, [this] {
        rebuild();
        emit textsChanged();
    });
    // The first build is made here, so groups() already has its content when the constructor
    // returns.
    rebuild();
}

HomeServerGroupsViewModel::~HomeServerGroupsViewModel() = default;

HomeServerGroupsViewModel* HomeServerGroupsViewModel::create(AppContainer& container,
                                                             QObject* owner) {
    return new HomeServerGroupsViewModel(
        dependencies(container, container.get<GroupLatencyProbes>()), owner);
}

// The callbacks capture references to objects of the container, and coroutines carry copies of the
// result, so those objects must outlive both. The subscription repository is asked for at every
// call instead of being captured once, so a refresh works with the provider's current one.
HomeServerGroupsDependencies HomeServerGroupsViewModel::dependencies(AppContainer& container,
                                                                     GroupLatencyProbes& latency) {
    ConnectNotifier& connection = container.get<ConnectNotifier>();
    VpnStatsProvider& stats = container.get<VpnStatsProvider>();
    SubscriptionRepositoryProvider& repositories = container.get<SubscriptionRepositoryProvider>();
    DialogHost& dialogs = container.get<DialogHost>();
    SnackBarHost& snackBars = container.get<SnackBarHost>();
    return HomeServerGroupsDependencies{
        .servers = container.get<AllServersProvider>(),
        .subscriptions = container.get<SubscriptionListProvider>(),
        .pingResults = container.get<PingResultsProvider>(),
        .selection = container.get<SelectedServerController>(),
        .settings = container.get<AppSettingsNotifier>(),
        .serverRepository = container.get<ServerRepository>(),
        .subscriptionRepository = [&repositories] { return repositories.value(); },
        .isConnected = [&stats] { return stats.connected(); },
        .switchConnection =
            [&connection](const ServerProfile& server) {
                // The connection task is spawned, not awaited, so choosing a server does not wait
                // for the connection to be made.
                spawn(connection.connect(server, true), "fast switch from Home");
            },
        .confirmDelete =
            [&dialogs](ConfirmDialogContent content) {
                return confirmServerDeletion(dialogs.view(), std::move(content));
            },
        .showSnackBar = [&snackBars](const QString& text) { snackBars.showText(text); },
        .latency = latency,
        .now = [&clock = container.platform().scheduler] { return clock.now(); },
    };
}

// The pointers are borrowed: groups_ remains the owner, and the list is out of date once
// layoutChanged is emitted.
QList<QObject*> HomeServerGroupsViewModel::groups() const {
    QList<QObject*> out;
    out.reserve(static_cast<qsizetype>(groups_.size()));
    for (const auto& group : groups_) {
        out.append(group.get());
    }
    return out;
}

QString HomeServerGroupsViewModel::deleteTooltip() const {
    return l10nOf().isRu() ? QStringLiteral("Удалить сервер") : QStringLiteral("Delete server");
}

// Comparing optionals makes none equal to none, so the manual group is found by the same loop as
// the others.
HomeServerGroupItem* HomeServerGroupsViewModel::group(const std::optional<QString>& key) const {
    for (const auto& group : groups_) {
        if (group->groupKey() == key) {
            return group.get();
        }
    }
    return nullptr;
}

// Callers name the manual group by an empty string, while the sets and the group items use none
// for it.
std::optional<QString> HomeServerGroupsViewModel::keyOf(const QString& key) {
    return key.isEmpty() ? std::nullopt : std::optional<QString>(key);
}

// A timer already running is not restarted. Ten results within 16 ms lead to one rebuild, and a
// steady stream of results cannot keep pushing the redraw back.
void HomeServerGroupsViewModel::scheduleRedraw() {
    if (!redrawTimer_.isActive()) {
        redrawTimer_.start();
    }
}

// An active timer means that results wait to be drawn. Without one the display is current and
// there is nothing to do.
void HomeServerGroupsViewModel::redrawNow() {
    if (redrawTimer_.isActive()) {
        rebuild();
    }
}

// Derives everything shown from the providers and the sets of marks: it groups the list, matches
// groups to existing items, fills their state and rows, and finally swaps the item list. Calling
// it again without a change is harmless to the views, because the items and the layout signal
// differences only.
void HomeServerGroupsViewModel::rebuild() {
    // Whatever waited to be drawn is drawn now.
    redrawTimer_.stop();
    const AllServersProvider::State& serverState = deps_.servers.value();
    // Null stands for a list that is loading or failed, as opposed to one that is loaded and
    // empty. Both show no groups, but the empty hint appears only for the loaded empty list.
    const ServerList* servers =
        serverState.isLoading() || serverState.hasError() ? nullptr : serverState.data();
    static const ServerList kNone;
    const ServerList& list = servers != nullptr ? *servers : kNone;
    const bool emptyHint = servers != nullptr && servers->empty();

    const SubscriptionList* subscriptions = deps_.subscriptions.value().data();
    static const SubscriptionList kNoSubscriptions;
    const PingResults& results = deps_.pingResults.value();
    const QString selectedId = deps_.selection.serverId();
    const ServerSortMode mode = deps_.settings.value().serverSortMode();
    const AppStrings strings = l10nOf();
    const TimePoint now = deps_.now();

    const std::vector<HomeServerGroup> grouped = groupServersByKey(list);

    // Keep the objects of keys that stay; the list announces a change only when keys come, go
    // or move.
    std::vector<std::unique_ptr<HomeServerGroupItem>> next;
    next.reserve(grouped.size());
    bool layoutMoved = grouped.size() != groups_.size();
    for (std::size_t g = 0; g < grouped.size(); ++g) {
        // A matched item is moved out and leaves a null behind, hence the null check. groups_
        // keeps its length, so the position found is still the old one.
        const auto it = std::find_if(groups_.begin(), groups_.end(), [&](const auto& item) {
            return item && item->groupKey() == grouped[g].key;
        });
        if (it != groups_.end()) {
            // Going from A, B to B, A finds B at 1 while g is 0, which counts as a move. A key
            // that merely disappears from the end is caught by the size comparison above.
            layoutMoved = layoutMoved || static_cast<std::size_t>(it - groups_.begin()) != g;
            next.push_back(std::move(*it));
        } else {
            layoutMoved = true;
            next.push_back(std::make_unique<HomeServerGroupItem>(grouped[g].key, this));
            // Ownership is fixed on the C++ side: the unique_ptr decides when the item goes, not
            // the QML engine.
            QJSEngine::setObjectOwnership(next.back().get(), QJSEngine::CppOwnership);
        }
    }

    for (std::size_t g = 0; g < grouped.size(); ++g) {
        const HomeServerGroup& source = grouped[g];
        HomeServerGroupItem& item = *next[g];
        const Subscription* subscription = subscriptionForGroup(
            source.key, subscriptions != nullptr ? *subscriptions : kNoSubscriptions);
        HomeServerGroupItem::State state;
        state.name = groupDisplayName(source.key, subscription, strings);
        state.serverCount = static_cast<int>(source.members.size());
        state.header = subscriptionHeader(subscription, state.name, state.serverCount, now, strings)
                           .toVariant();
        state.expanded = source.key ? expanded_.contains(*source.key) : manualExpanded_;
        state.expandTooltip = state.expanded ? strings.hideServers() : strings.showServers();
        // The manual group has no URL to fetch and so is never shown as refreshing.
        state.refreshing = source.key && refreshing_.contains(*source.key);
        state.testing = testing_.contains(source.key);
        const GroupLatencyCounts counts = countGroupLatency(list, source.members, results);
        state.status = groupPingStatus(counts, source.members.size(), state.testing, strings);

        std::vector<HomeServerRowsModel::Row> rows;
        // A collapsed group gets no rows and no fastest server, which saves the sorting and the
        // copying of servers. Its counts and status line are worked out above regardless.
        if (state.expanded) {
            const ServerPositions order =
                sortServersForDisplay(list, source.members, results, mode);
            // Searched in display order, so among equal latencies the server shown first wins.
            const std::optional<std::size_t> fastest = fastestServer(list, order, results);
            if (fastest) {
                const ServerProfile& server = list[*fastest];
                state.hasFastest = true;
                state.fastestId = server.id();
                state.fastestName = stripLeadingFlag(server.name());
                state.fastestCountry =
                    countryCodeFromName(server.name()).value_or(QString()).toLower();
                state.fastestLatencyText = latencyText(latencyEntry(results, server.id()));
                state.fastestSelected = server.id() == selectedId;
            }
            rows.reserve(order.size());
            for (const std::size_t i : order) {
                const ServerProfile& server = list[i];
                // The fastest server has its own place in the state and is left out of the rows.
                // The test is on ids, so another entry with the same id is left out as well.
                if (fastest && server.id() == list[*fastest].id()) {
                    continue;
                }
                const bool selected = server.id() == selectedId;
                // Only a server added by hand that is not the selected one can be deleted from its
                // row.
                rows.push_back({server, latencyEntry(results, server.id()), selected,
                                !source.key && !selected});
            }
            state.overLimit = source.members.size() > kDirectServerRowLimit;
            // The limit looks at the members and the hint at the rows. With 97 members of distinct
            // ids and a fastest one, 97 exceeds 96 and the hint speaks of 96.
            if (state.overLimit) {
                state.scrollHint = strings.serversScrollHint(static_cast<qint64>(rows.size()));
            }
        }
        item.setState(std::move(state));
        item.rowsModel().setRows(std::move(rows));
    }

    // The new items are in place before layoutChanged, so a view that reads groups() in response
    // gets them. Items without a group any more are held until after the signal; the reused ones
    // are just nulls in `vanished`.
    std::vector<std::unique_ptr<HomeServerGroupItem>> vanished = std::exchange(groups_, {});
    groups_ = std::move(next);
    if (layoutMoved || emptyHint != showEmptyHint_) {
        showEmptyHint_ = emptyHint;
        emit layoutChanged();
    }
    deleteWhenViewsLetGo(vanished);
}

std::optional<ServerProfile> HomeServerGroupsViewModel::findServer(const QString& id) const {
    return findById(deps_.servers.value().data(), id);
}

// remove tells whether the key was present: an expanded group collapses through it, and a
// collapsed one falls through to the insert.
void HomeServerGroupsViewModel::toggle(const QString& key) {
    if (key.isEmpty()) {
        manualExpanded_ = !manualExpanded_;
    } else if (!expanded_.remove(key)) {
        expanded_.insert(key);
    }
    rebuild();
}

void HomeServerGroupsViewModel::select(const QString& serverId) {
    // findServer returns a copy, which stays valid although the selection below can set off a
    // rebuild.
    const std::optional<ServerProfile> server = findServer(serverId);
    if (!server) {
        return;
    }
    deps_.selection.select(server);
    // Also for the server already in use: the user asked for it, so it connects afresh.
    if (deps_.isConnected()) {
        deps_.switchConnection(*server);
    }
}

void HomeServerGroupsViewModel::refresh(const QString& key) {
    // The manual group has no subscription to fetch, and a second request for a URL still being
    // refreshed is dropped.
    if (key.isEmpty() || refreshing_.contains(key)) {
        return;
    }
    // The mark is set before the task is spawned, because tasks start when made and runRefresh
    // removes the mark at its end. The other order could leave it set for good.
    refreshing_.insert(key);
    rebuild();
    spawn(runRefresh(Self(this), deps_, key), "refresh from Home");
}

// Works on its parameters, since the view model can be gone once the fetch returns. A failure is
// kept as text and shown after the handler; the refresh mark is removed on success and failure
// alike.
QCoro::Task<void> HomeServerGroupsViewModel::runRefresh(Self self,
                                                        HomeServerGroupsDependencies deps,
                                                        QString url) {
    std::optional<QString> failure;
    try {
        const std::shared_ptr<SubscriptionRepository> repository = deps.subscriptionRepository();
        co_await repository->fetchFromUrl(url);
        // Invalidated before `self` is checked, so the fetched data reaches the providers even if
        // the view model went away during the fetch.
        deps.servers.invalidate();
        deps.subscriptions.invalidate();
    } catch (...) {
        failure = asyncErrorText(std::current_exception());
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        deps.showSnackBar(l10nOf().refreshFailed(*failure));
    }
    self->refreshing_.remove(url);
    self->rebuild();
}

void HomeServerGroupsViewModel::deleteServer(const QString& serverId) {
    const std::optional<ServerProfile> server = findServer(serverId);
    // Only servers added by hand are deleted here; a subscription's come back with its refresh.
    if (!server || !isManualServer(*server)) {
        return;
    }
    // The server is passed as a copy, so the deletion does not depend on the list staying
    // unchanged while the user decides.
    spawn(runDelete(Self(this), deps_, *server), "delete server from Home");
}

QCoro::Task<void> HomeServerGroupsViewModel::runDelete(Self self, HomeServerGroupsDependencies deps,
                                                       ServerProfile server) {
    const AppStrings strings = l10nOf();
    // Made before the wait: a temporary inside a co_await expression is not safe with every
    // compiler.
    ConfirmDialogContent content{
        .title = strings.deleteServerTitle(),
        .message = strings.deleteManualServerBody(server.name()),
        .confirmLabel = strings.delete_(),
        .cancelLabel = strings.isRu() ? QStringLiteral("Отмена") : QStringLiteral("Cancel"),
    };
    QCoro::Task<std::optional<bool>> question = deps.confirmDelete(std::move(content));
    const std::optional<bool> answer = co_await std::move(question);
    // Comparing the optional with true stops on a dismissed dialog (none) as well as on a refusal
    // (false).
    if (answer != true || !self) {
        co_return;
    }
    // Nothing is caught here: if the deletion throws, the selection and the list are left as they
    // were.
    co_await deps.serverRepository.deleteServer(server.id());
    // The selection is read after the waits, as the user may have picked another server in the
    // meantime. If the deleted server is still selected, the selection is cleared before the list
    // reloads.
    if (deps.selection.serverId() == server.id()) {
        deps.selection.select(std::nullopt);
    }
    deps.servers.invalidate();
    // The deletion is completed without the view model; just the message is dropped.
    if (self) {
        deps.showSnackBar(l10nOf().deletedServer(server.name()));
    }
}

// Starts a test of one group unless one is already running for it. Different groups can be tested
// at the same time, because the marks are kept by key.
void HomeServerGroupsViewModel::pingGroup(const QString& key) {
    const GroupKey groupKey = keyOf(key);
    if (testing_.contains(groupKey)) {
        return;
    }
    const ServerList list = deps_.servers.currentOrEmpty();
    std::vector<ServerProfile> group;
    for (const ServerProfile& server : list) {
        if (serverGroupKey(server) == groupKey) {
            group.push_back(server);
        }
    }
    if (group.empty()) {
        return;
    }
    testing_.insert(groupKey);
    // A stop request belongs to one test, so the new test must not begin with an old one.
    stopping_.erase(groupKey);
    if (groupKey) {
        // The group is opened because rows and the fastest server are built for expanded groups
        // only.
        expanded_.insert(*groupKey);
    } else {
        manualExpanded_ = true;
    }
    rebuild();
    spawn(runPing(Self(this), deps_, groupKey, std::move(group)), "group latency test");
}

// Leaves a request that the chunk and batch loops read before their next step. Probes under way
// are not cut off, and the group counts as testing until runPing ends.
void HomeServerGroupsViewModel::stopPingGroup(const QString& key) {
    const GroupKey groupKey = keyOf(key);
    if (!testing_.contains(groupKey)) {
        return;
    }
    stopping_.insert(groupKey);
    rebuild();
}

QCoro::Task<void> HomeServerGroupsViewModel::runPing(Self self, HomeServerGroupsDependencies deps,
                                                     GroupKey key,
                                                     std::vector<ServerProfile> group) {
    // The whole group starts unmeasured; other groups' results stay.
    PingResults cleared = deps.pingResults.value();
    // The entries are erased from a copy that is set once, so the listeners get one change for the
    // group instead of one per server.
    for (const ServerProfile& server : group) {
        cleared.erase(server.id());
    }
    deps.pingResults.set(std::move(cleared));

    // Read once: a change of the settings mid-test applies to the next test.
    const AppSettings settings = deps.settings.value();
    ServerList all = deps.servers.currentOrEmpty();

    std::exception_ptr failure;
    bool vpnActive = false;
    try {
        // A proxy test without the bridge goes to the latency core; tcp, http and bridged proxy
        // tests run in batches. `all` is passed just to the batch way, which looks up the bridge
        // server in it.
        if (settings.pingType() == PingType::proxy && !settings.bridgeEnabled()) {
            co_await runNative(self, deps, key, std::move(group), settings);
        } else {
            co_await runBatches(self, deps, key, std::move(group), settings, std::move(all));
        }
    } catch (const LatencyTestVpnActiveException&) {
        // A running VPN is an expected obstacle: it leads to a message for the user and is not
        // rethrown as a failure.
        vpnActive = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        if (vpnActive) {
            deps.showSnackBar(l10nOf().proxyPingVpnActive());
        }
        // Reached after a finished, stopped or failed test, so the group can be tested again in
        // all three cases.
        self->testing_.erase(key);
        self->stopping_.erase(key);
        self->rebuild();
    }
    if (failure) {
        // Rethrown after the marks are cleared; doing it earlier would leave the group shown as
        // testing.
        std::rethrow_exception(failure);
    }
}

// Lets the core measure the whole group first. If it reports that it cannot, the group is handed
// over in chunks: 100 servers go as 40, 40 and 20. Both ways report through the same callback.
QCoro::Task<void> HomeServerGroupsViewModel::runNative(Self self, HomeServerGroupsDependencies deps,
                                                       GroupKey key,
                                                       std::vector<ServerProfile> group,
                                                       AppSettings settings) {
    PingResultsProvider& results = deps.pingResults;
    // The callback holds its own Self, so results that arrive after the view model is gone are not
    // stored.
    const LatencyCallback onResult = [self, &results](const QString& serverId,
                                                      std::optional<qint64> latency) {
        if (self) {
            storeResult(results, serverId, latency);
        }
    };
    bool unsupported = false;
    try {
        co_await deps.latency.measureServersNative(group, settings, onResult);
    } catch (const NativeMeasureUnsupported&) {
        // The exception only sets a flag, because C++ does not allow co_await inside a catch
        // handler.
        unsupported = true;
    }
    if (!unsupported) {
        co_return;
    }
    for (std::size_t start = 0; start < group.size(); start += kProxyChunkSize) {
        // Checked before every chunk: the wait for the previous one is when the view model can go
        // or a stop can be requested. `self` comes first, as stopRequested is called through it.
        if (!self || self->stopRequested(key)) {
            co_return;
        }
        const std::size_t end = std::min(start + kProxyChunkSize, group.size());
        std::vector<ServerProfile> chunk(group.begin() + static_cast<std::ptrdiff_t>(start),
                                         group.begin() + static_cast<std::ptrdiff_t>(end));
        co_await deps.latency.measureServers(std::move(chunk), settings, onResult);
    }
}

// Runs the probes batch by batch and stores a batch when its last probe has ended. With 60 servers
// a tcp test makes batches of 28, 28 and 4, and a stop takes effect between them.
QCoro::Task<void> HomeServerGroupsViewModel::runBatches(Self self,
                                                        HomeServerGroupsDependencies deps,
                                                        GroupKey key,
                                                        std::vector<ServerProfile> group,
                                                        AppSettings settings, ServerList all) {
    const PingType type = settings.pingType();
    const std::size_t size = type == PingType::proxy ? kBridgedProxyBatchSize : kTcpHttpBatchSize;
    for (std::size_t start = 0; start < group.size(); start += size) {
        if (!self || self->stopRequested(key)) {
            co_return;
        }
        const std::size_t end = std::min(start + size, group.size());
        // Tasks start when made: every probe of the batch is under way before the first wait.
        std::vector<QCoro::Task<ProbeOutcome>> probes;
        probes.reserve(end - start);
        for (std::size_t i = start; i < end; ++i) {
            std::optional<ServerProfile> bridge =
                type == PingType::proxy ? bridgeFor(group[i], settings, all) : std::nullopt;
            probes.push_back(probeOne(deps.latency, type, group[i], settings, std::move(bridge)));
        }
        PingResults batch;
        std::exception_ptr failure;
        // Every probe is awaited even after one has failed, so none is still running when the
        // batch is left. The first error is the one kept.
        for (std::size_t i = start; i < end; ++i) {
            const ProbeOutcome outcome = co_await probes[i - start];
            if (outcome.error && !failure) {
                failure = outcome.error;
            }
            batch[group[i].id()] = outcome.latency.value_or(-1);
        }
        // Thrown before the results are written, so a batch with an error stores no entry and ends
        // the test; earlier batches keep theirs.
        if (failure) {
            std::rethrow_exception(failure);
        }
        if (!self) {
            co_return;
        }
        // The map is read afresh after the waits, so results that another group's test stored
        // meanwhile are kept. Setting it once gives one change per batch.
        PingResults next = deps.pingResults.value();
        for (auto& [id, latency] : batch) {
            next[id] = latency;
        }
        deps.pingResults.set(std::move(next));
    }
}

}  // namespace orvane
