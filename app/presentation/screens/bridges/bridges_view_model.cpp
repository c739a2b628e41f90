/*
 * Feeds the bridges screen from four holders: settings, servers, subscriptions and locale. A
 * change in one of them, a new query or a toggled group runs refresh(), which rebuilds the groups
 * and flat rows, hands them to BridgeRowModel::show() and emits changed() for the properties. The
 * model compares the new rows with the old ones to announce a small change where it can. Choices
 * and the switch are written through the settings notifier and read back from it. The bridge test
 * runs as a coroutine, and a generation counter decides whether its answer still counts.
 */
#include "app/presentation/screens/bridges/bridges_view_model.h"

#include <algorithm>
#include <utility>

#include "app/core/async/spawn.h"
#include "app/presentation/providers/connection/repository_providers.h"
#include "app/presentation/state/invokable_guard.h"

namespace orvane {

// ---- BridgeRowModel ------------------------------------------------------------------------

int BridgeRowModel::rowCount(const QModelIndex& parent) const {
    // A flat list has no children, so a valid parent must report none.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant BridgeRowModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) {
        return {};
    }
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    const BridgeGroup& group = groups_[static_cast<std::size_t>(row.group)];
    // A header's entry is -1, so the catalog may be indexed for server rows only; below, a null
    // entry stands for "this is a header".
    const BridgeServerEntry* entry =
        row.header ? nullptr : &catalog_[static_cast<std::size_t>(row.entry)];
    switch (role) {
        case kindRole:
            return row.header ? QStringLiteral("header") : QStringLiteral("server");
        case keyRole:
            return group.key;
        case groupRole:
            return row.group;
        case titleRole:
            return entry != nullptr ? entry->displayName : group.title;
        case subtitleRole:
            return entry != nullptr ? entry->detail : group.subtitle;
        case openRole:
            return row.open;
        case serverIdRole:
            return entry != nullptr ? entry->server.id() : QString();
        case flagRole:
            return entry != nullptr ? entry->flagCode : QString();
        case chosenRole:
            // With no chosen id the comparison is false for every server, even one whose id is
            // empty.
            return entry != nullptr && chosenId_ == entry->server.id();
        case lastRole:
            return row.last;
        case spacedRole:
            return row.header && row.group > 0;
        default:
            return {};
    }
}

QHash<int, QByteArray> BridgeRowModel::roleNames() const {
    return {{kindRole, "kind"},         {keyRole, "key"},           {groupRole, "group"},
            {titleRole, "title"},       {subtitleRole, "subtitle"}, {openRole, "open"},
            {serverIdRole, "serverId"}, {flagRole, "flag"},         {chosenRole, "chosen"},
            {lastRole, "last"},         {spacedRole, "spaced"}};
}

// Each row is looked up in its own groups and catalog, because the indices shift between two
// versions: the same server may be entry 4 before and entry 5 after. Keys and ids stay comparable.
bool BridgeRowModel::sameRow(const Row& a, const std::vector<BridgeGroup>& groupsA,
                             const BridgeCatalog& catalogA, const Row& b,
                             const std::vector<BridgeGroup>& groupsB,
                             const BridgeCatalog& catalogB) {
    if (a.header != b.header || groupsA[static_cast<std::size_t>(a.group)].key !=
                                    groupsB[static_cast<std::size_t>(b.group)].key) {
        return false;
    }
    // Headers must stop at the key check, since their entry index of -1 points at nothing.
    return a.header || catalogA[static_cast<std::size_t>(a.entry)].server.id() ==
                           catalogB[static_cast<std::size_t>(b.entry)].server.id();
}

void BridgeRowModel::show(BridgeCatalog catalog, std::vector<BridgeGroup> groups,
                          std::vector<Row> rows, std::optional<QString> chosenId) {
    // The longest common start and end; what lies between is one inserted or removed run when
    // either side of it is empty.
    const std::size_t oldSize = rows_.size();
    const std::size_t newSize = rows.size();
    std::size_t head = 0;
    while (head < oldSize && head < newSize &&
           sameRow(rows_[head], groups_, catalog_, rows[head], groups, catalog)) {
        ++head;
    }
    std::size_t tail = 0;
    // The tail may only use rows the head has not taken, or repeated rows would be counted twice
    // and the run's length come out wrong.
    while (tail < oldSize - head && tail < newSize - head &&
           sameRow(rows_[oldSize - 1 - tail], groups_, catalog_, rows[newSize - 1 - tail], groups,
                   catalog)) {
        ++tail;
    }
    const auto first = static_cast<int>(head);
    // Qt requires the data to change between the begin and end calls, so each branch below calls
    // this at its own moment. The arguments are moved from here on; the sizes were taken before.
    const auto commit = [&] {
        catalog_ = std::move(catalog);
        groups_ = std::move(groups);
        rows_ = std::move(rows);
        chosenId_ = std::move(chosenId);
    };
    // Every old row survived, so the extra new rows form one run. Opening the first of two closed
    // groups with two servers gives 2 old rows and 4 new ones, head 1 and tail 1, hence an insert
    // of rows 1 to 2.
    if (head + tail == oldSize && head + tail < newSize) {
        beginInsertRows({}, first, static_cast<int>(newSize - tail) - 1);
        commit();
        endInsertRows();
    } else if (head + tail == newSize && head + tail < oldSize) {
        beginRemoveRows({}, first, static_cast<int>(oldSize - tail) - 1);
        commit();
        endRemoveRows();
    } else if (head + tail >= oldSize && oldSize == newSize) {
        commit();
    } else {
        // Rows were replaced or changed in several places, as a new query often does. A reset
        // makes the view read everything again, so no dataChanged has to follow.
        beginResetModel();
        commit();
        endResetModel();
        return;
    }
    // Titles, counts, the open arrow and the chosen mark may change on rows that stayed.
    if (!rows_.empty()) {
        emit dataChanged(index(0), index(rowCount() - 1));
    }
}

// ---- BridgesViewModel ----------------------------------------------------------------------

namespace {

// Texts of this screen that have no member in the text table.
QString pick(const AppStrings& strings, const char* russian, const char* english) {
    return QString::fromUtf8(strings.isRu() ? russian : english);
}

}  // namespace

BridgesViewModel::BridgesViewModel(BridgesDependencies deps, QObject* parent)
    : QObject(parent), deps_(deps), strings_(deps.locale.strings()) {
    // The listener ignores what it is passed: refresh() reads all four holders itself, so it does
    // not matter which one changed.
    const auto redraw = [this](const auto*, const auto&) { refresh(); };
    listening_.push_back(deps_.settings.listen(redraw));
    listening_.push_back(deps_.servers.listen(redraw));
    listening_.push_back(deps_.subscriptions.listen(redraw));
    listening_.push_back(deps_.locale.listen(redraw));
    // Builds the first rows from whatever the holders have already, without waiting for a change.
    refresh();
}

BridgesViewModel* BridgesViewModel::create(AppContainer& container, const RouteParameters&,
                                           QObject* owner) {
    // The owner becomes the QObject parent and deletes the view model with itself.
    return new BridgesViewModel(
        BridgesDependencies{container.get<AppSettingsNotifier>(),
                            container.get<AllServersProvider>(),
                            container.get<SubscriptionListProvider>(),
                            container.get<LocaleNotifier>(), container.get<ConnectionProbes>()},
        owner);
}

bool BridgesViewModel::bridgeEnabled() const {
    return deps_.settings.value().bridgeEnabled();
}

QString BridgesViewModel::switchText() const {
    return bridgeEnabled() ? strings_.on() : strings_.off();
}

bool BridgesViewModel::loading() const {
    const auto& servers = deps_.servers.value();
    const auto& subscriptions = deps_.subscriptions.value();
    // A list that loads again keeps showing its last data.
    return (servers.isLoading() && servers.data() == nullptr) ||
           (subscriptions.isLoading() && subscriptions.data() == nullptr);
}

QString BridgesViewModel::errorText() const {
    if (loading()) {
        return {};
    }
    // Servers come first, so their error is shown when both lists have failed. The casts give the
    // two holders the one pointer type the braces need.
    for (const AsyncHolderBase* holder :
         {static_cast<const AsyncHolderBase*>(&deps_.servers),
          static_cast<const AsyncHolderBase*>(&deps_.subscriptions)}) {
        if (holder->hasError()) {
            return strings_.errorMessage(holder->errorText());
        }
    }
    return {};
}

QString BridgesViewModel::clearSearchText() const {
    return pick(strings_, "Очистить поиск", "Clear search");
}

QString BridgesViewModel::clearChoiceText() const {
    return pick(strings_, "Убрать сервер моста", "Clear the bridge server");
}

bool BridgesViewModel::noResults() const {
    // Groups that keep no server are never built, so having no group while servers exist stands
    // for an empty result. The groups are those of the last refresh().
    return hasServers() && rows_.groups().empty();
}

// The pointer leads into catalog_ and dies when refresh() builds a new catalog, so callers use it
// at once and do not store it.
const BridgeServerEntry* BridgesViewModel::bridgeEntry() const {
    const std::optional<QString>& id = deps_.settings.value().bridgeServerId();
    if (!id) {
        return nullptr;
    }
    const auto found = std::find_if(catalog_.begin(), catalog_.end(),
                                    [&](const auto& entry) { return entry.server.id() == *id; });
    return found != catalog_.end() ? &*found : nullptr;
}

QString BridgesViewModel::bannerState() const {
    if (!bridgeEnabled()) {
        return QStringLiteral("off");
    }
    // An id that names no stored server, such as one since deleted, gives "noServer" just like no
    // id at all.
    return bridgeEntry() != nullptr ? QStringLiteral("active") : QStringLiteral("noServer");
}

QString BridgesViewModel::bannerTitle() const {
    if (!bridgeEnabled()) {
        return strings_.upstreamBridgeDisabled();
    }
    const BridgeServerEntry* entry = bridgeEntry();
    return entry != nullptr ? entry->displayName : strings_.bridgeEnabledNoServer();
}

QString BridgesViewModel::bannerSubtitle() const {
    if (!bridgeEnabled()) {
        return strings_.enableSwitchAndSelectServer();
    }
    const BridgeServerEntry* entry = bridgeEntry();
    return entry != nullptr ? entry->detail : strings_.selectServerBelowForBridge();
}

QString BridgesViewModel::bannerFlag() const {
    const BridgeServerEntry* entry = bridgeEntry();
    return bridgeEnabled() && entry != nullptr ? entry->flagCode : QString();
}

QString BridgesViewModel::resultText() const {
    // An empty result_ has two meanings that tested_ tells apart: no test has finished, which
    // shows nothing, or the test got no time, which shows "T/O".
    return tested_ ? bridgeResultBadge(result_).text : QString();
}

QString BridgesViewModel::resultTone() const {
    if (!tested_) {
        return {};
    }
    switch (bridgeResultBadge(result_).tone) {
        case BridgeResultTone::fast:
            return QStringLiteral("fast");
        case BridgeResultTone::medium:
            return QStringLiteral("medium");
        case BridgeResultTone::slow:
            return QStringLiteral("slow");
        case BridgeResultTone::failed:
            break;
    }
    return QStringLiteral("failed");
}

void BridgesViewModel::refresh() {
    // The strings come first because the group titles and counts below are built from them; after
    // a language change they would otherwise stay in the old language.
    strings_ = deps_.locale.strings();
    const AsyncState<ServerList>& servers = deps_.servers.value();
    // Addresses are compared, not contents, so a keystroke or a toggled group reuses the catalog
    // without walking the servers.
    if (servers.data() != catalogSource_.data()) {
        catalogSource_ = servers;
        catalog_ = servers.data() != nullptr ? makeBridgeCatalog(*servers.data()) : BridgeCatalog();
    }
    const SubscriptionList* subscriptions = deps_.subscriptions.value().data();
    std::vector<BridgeGroup> groups;
    // Without subscription data no group is built at all. Passing an empty list instead would show
    // every subscribed server under a group titled after its URL, as if its subscription were
    // gone.
    if (subscriptions != nullptr) {
        groups = buildBridgeGroups(strings_, catalog_, *subscriptions, pieces_);
    }
    std::vector<BridgeRowModel::Row> rows;
    for (int g = 0; g < static_cast<int>(groups.size()); ++g) {
        const BridgeGroup& group = groups[static_cast<std::size_t>(g)];
        // A search opens every group without touching expanded_, so clearing the query brings back
        // the groups the user had open.
        const bool open = !pieces_.isEmpty() || expanded_.contains(group.key);
        rows.push_back({true, g, -1, open, false});
        if (open) {
            for (const int entry : group.servers) {
                rows.push_back({false, g, entry, true, false});
            }
            // A group has at least one server here, so the last row added is a server row and not
            // the header.
            rows.back().last = true;
        }
    }
    const BridgeServerEntry* chosen = bridgeEntry();
    if ((tested_ || testing_) && (chosen == nullptr || chosen->server.id() != testedServerId_)) {
        // The bridge was changed elsewhere: a time shown now would belong to another server.
        dropResult();
    }
    // The model gets its own copy of the catalog, while this object keeps one for bridgeEntry()
    // and the next refresh. changed() follows only once the rows are in place, so properties such
    // as noResults are read from the new groups.
    rows_.show(catalog_, std::move(groups), std::move(rows),
               chosen != nullptr ? std::optional<QString>(chosen->server.id()) : std::nullopt);
    emit changed();
}

void BridgesViewModel::setQuery(const QString& text) {
    guardInvokable("BridgesViewModel.setQuery", [&] {
        if (text == query_) {
            return;
        }
        query_ = text;
        pieces_ = bridgeQueryPieces(text);
        refresh();
    });
}

void BridgesViewModel::toggleGroup(const QString& key) {
    guardInvokable("BridgesViewModel.toggleGroup", [&] {
        // erase() returns 0 when the key was not there, meaning the group was closed and is now to
        // be opened. During a search this changes only what is remembered, since all groups show
        // open anyway.
        if (!expanded_.erase(key)) {
            expanded_.insert(key);
        }
        refresh();
    });
}

void BridgesViewModel::setBridgeEnabled(bool enabled) {
    // Nothing is set here: the switch and banner read the settings holder and redraw when it
    // reports a change.
    guardInvokable("BridgesViewModel.setBridgeEnabled",
                   [&] { spawn(deps_.settings.updateBridgeEnabled(enabled), "bridge switch"); });
}

// Raising the generation also disowns a test that is still running, which is why testing_ can be
// cleared at once. testedServerId_ may stay, as it is read only while a test runs or a result is
// shown. It emits nothing; the callers emit changed() afterwards.
void BridgesViewModel::dropResult() {
    ++testGeneration_;
    testing_ = false;
    tested_ = false;
    result_.reset();
}

void BridgesViewModel::choose(const QString& serverId) {
    guardInvokable("BridgesViewModel.choose", [&] {
        spawn(deps_.settings.updateBridgeServerId(serverId), "bridge server");
        // This happens even when the same server is chosen again, so its old time disappears too.
        dropResult();
        emit changed();
    });
}

void BridgesViewModel::clearChoice() {
    guardInvokable("BridgesViewModel.clearChoice", [&] {
        // The result is not dropped here: refresh() does it once the settings report that no
        // server is chosen.
        spawn(deps_.settings.updateBridgeServerId(std::nullopt), "bridge server");
    });
}

void BridgesViewModel::testBridge() {
    guardInvokable("BridgesViewModel.testBridge", [&] {
        const BridgeServerEntry* entry = bridgeEntry();
        // A second press while a test runs is ignored, so one bridge is not probed twice at the
        // same time.
        if (entry == nullptr || testing_) {
            return;
        }
        // This must come before testGeneration_ is read below, so that the new test carries a
        // number no earlier test has.
        dropResult();
        testing_ = true;
        testedServerId_ = entry->server.id();
        emit changed();
        spawn(runTest(QPointer<BridgesViewModel>(this), testGeneration_, entry->server,
                      &deps_.probes),
              "bridge test");
    });
}

// Static, with its arguments held by value, because the screen may close or the catalog be rebuilt
// during the wait: the coroutine keeps its own copy of the server and only a guarded pointer to
// the view model. The probes are a plain pointer and have to outlive the wait.
QCoro::Task<> BridgesViewModel::runTest(QPointer<BridgesViewModel> self, quint64 generation,
                                        ServerProfile server, ConnectionProbes* probes) {
    const std::optional<qint64> ms = co_await probes->pingTcp(
        server.address(), static_cast<int>(server.port()), kBridgeTestTimeout);
    // The null check must come first, as a closed screen has no generation to read. If the first
    // test runs with generation 1 and the user chooses another server, the counter goes to 2 and
    // the late answer is thrown away; testing_ was already cleared by then, or belongs to a newer
    // test.
    if (!self || self->testGeneration_ != generation) {
        co_return;
    }
    // A bridge changed meanwhile has bumped the generation: this time is its server's.
    self->testing_ = false;
    self->tested_ = true;
    self->result_ = ms;
    emit self->changed();
}

}  // namespace orvane
