/*
 * Turns the subscription and server lists into cards with row models, and runs the refresh, rename
 * and delete actions on them. rebuild() is the one place where cards are made or updated; it runs
 * after a change of either list or the language, after a toggle, and when a spinner starts or
 * ends. An action looks up its target by id and hands a copy to a coroutine, together with its own
 * copy of the dependencies and a `Self` that tells whether the page still exists. After a
 * successful change the coroutine invalidates the holders concerned, and their change signal leads
 * back to rebuild(). The methods ending in Now do the same work but let the caller wait for it.
 */
#include "app/presentation/screens/profiles/profiles_view_model.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <QJSEngine>
#include <QUrl>

#include "app/core/async/spawn.h"
#include "app/core/parsers/server_transport_label.h"
#include "app/core/utils/country_utils.h"
#include "app/core/utils/percent_encoding.h"
#include "app/core/utils/text.h"
#include "app/data/datasources/subscription_local_datasource.h"
#include "app/l10n/app_locale.h"
#include "app/l10n/app_strings.h"
#include "app/presentation/providers/appearance/locale_notifier.h"
#include "app/presentation/providers/subscriptions/subscription_repository_provider.h"
#include "app/presentation/state/app_container.h"
#include "app/presentation/state/view_items.h"
#include "app/presentation/widgets/snack_bar_host.h"
#include "app/presentation/widgets/subscription_chrome.h"

namespace orvane {

// Returns positions in list order, which hold only as long as `servers` is unchanged. The URL must
// match exactly, so two subscriptions with the same URL would both list the same servers.
std::vector<std::size_t> serversOfSubscription(const std::vector<ServerProfile>& servers,
                                               const QString& url) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < servers.size(); ++i) {
        const std::optional<QString>& key = servers[i].subscribeUrl();
        // A server without a subscription URL belongs to no subscription, even if `url` is empty.
        if (key && *key == url) {
            out.push_back(i);
        }
    }
    return out;
}

std::vector<std::size_t> manualServers(const std::vector<ServerProfile>& servers) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < servers.size(); ++i) {
        if (isManualServer(servers[i])) {
            out.push_back(i);
        }
    }
    return out;
}

double profilesOverflowBoxHeight(double windowHeight) {
    // Half the window within fixed bounds: a height of 400 gives 220 instead of 200, 800 gives
    // 400, and 1400 gives 560 instead of 700.
    return std::clamp(windowHeight / 2, 220.0, 560.0);
}

// Keeps the order of first appearance: a, b, a becomes a, b. runDeleteAll() relies on this to
// delete each id once.
QStringList distinctServerIds(const std::vector<ServerProfile>& servers) {
    QStringList out;
    QSet<QString> seen;
    for (const ServerProfile& server : servers) {
        if (!seen.contains(server.id())) {
            seen.insert(server.id());
            out.append(server.id());
        }
    }
    return out;
}

// An empty result means that runDialog() reported false, which is kept apart from an answer of
// false. The delete actions go on only with true.
QCoro::Task<std::optional<bool>> confirmProfilesDeletion(QQuickItem* view,
                                                         ConfirmDialogContent content) {
    // The dialog works on this object by reference, so the coroutine's frame owns it until the
    // wait is over.
    const auto request =
        std::make_unique<ConfirmDialogRequest>(std::move(content), /*dismissible=*/true);
    QCoro::Task<bool> shown = runDialog(
        view,
        QUrl(QStringLiteral("qrc:/Orvane/presentation/screens/profiles/ProfilesDeleteDialog.qml")),
        *request);
    if (!co_await std::move(shown)) {
        co_return std::nullopt;
    }
    co_return request->answer();
}

// The result is empty when runDialog() reports false and also when the user cancelled, since
// cancel() sets no name.
QCoro::Task<std::optional<QString>> askSubscriptionName(QQuickItem* view,
                                                        RenameDialogRequest::Content content) {
    const auto request = std::make_unique<RenameDialogRequest>(std::move(content));
    QCoro::Task<bool> shown = runDialog(
        view,
        QUrl(QStringLiteral("qrc:/Orvane/presentation/screens/profiles/ProfilesRenameDialog.qml")),
        *request);
    if (!co_await std::move(shown)) {
        co_return std::nullopt;
    }
    // A copy of its own: the request goes with this frame.
    std::optional<QString> name = request->result();
    co_return name;
}

// ---- rows -----------------------------------------------------------------------------------

int ProfilesServerRows::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : count();
}

// These names are what the QML delegates bind to, so a change here must be made there too.
QHash<int, QByteArray> ProfilesServerRows::roleNames() const {
    return {{ServerIdRole, "serverId"}, {FlagNameRole, "flagName"}, {NameRole, "name"},
            {SubtitleRole, "subtitle"}, {ProtocolRole, "protocol"}, {LastRole, "last"}};
}

// Works out a row's texts the first time they are asked for and keeps them until setServers()
// replaces the list. `row` must be in range, which data() checks first; the reference must not be
// held across setServers().
const ProfilesServerRows::Shown& ProfilesServerRows::shown(std::size_t row) const {
    std::optional<Shown>& slot = shown_[row];
    if (!slot) {
        const ServerProfile& server = servers_[row];
        slot = Shown{stripLeadingFlag(server.name()), ServerTransportLabel::subtitle(server),
                     server.protocol().toUpper()};
    }
    return *slot;
}

QVariant ProfilesServerRows::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) {
        return {};
    }
    const auto at = static_cast<std::size_t>(index.row());
    switch (role) {
        case ServerIdRole:
            return servers_[at].id();
        case FlagNameRole:
            // The full name with its leading flag, whereas NameRole gives the name with the flag
            // stripped.
            return servers_[at].name();
        case NameRole:
            return shown(at).name;
        case SubtitleRole:
            return shown(at).subtitle;
        case ProtocolRole:
            return shown(at).protocol;
        case LastRole:
            return at + 1 == servers_.size();
        default:
            return {};
    }
}

void ProfilesServerRows::setServers(std::vector<ServerProfile> servers) {
    // rebuild() calls this for each card on every pass; without this test each pass would reset
    // the model and make the views build their rows again.
    if (servers == servers_) {
        return;
    }
    // Compared before the move below, which leaves `servers` without its old contents.
    const bool countChanges = servers.size() != servers_.size();
    beginResetModel();
    servers_ = std::move(servers);
    // The cache must match the new list in size before endResetModel(), because views may read
    // data() as soon as the reset ends.
    shown_.assign(servers_.size(), std::nullopt);
    endResetModel();
    if (countChanges) {
        emit countChanged();
    }
}

// ---- card -----------------------------------------------------------------------------------

ProfilesCard::ProfilesCard(QString id, bool manual, QObject* parent)
    : QObject(parent), id_(std::move(id)), manual_(manual) {
    // The card is held by a unique_ptr and the row model is a member of the card, so the QML
    // engine must not garbage-collect either of them.
    QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);
    QJSEngine::setObjectOwnership(&rows_, QJSEngine::CppOwnership);
}

void ProfilesCard::setState(State state) {
    // rebuild() hands over a full state each time; views hear only of one that differs.
    if (state == state_) {
        return;
    }
    state_ = std::move(state);
    emit changed();
}

// ---- rename request -------------------------------------------------------------------------

RenameDialogRequest::RenameDialogRequest(Content content, QObject* parent)
    : DialogRequest(parent), content_(std::move(content)) {}

void RenameDialogRequest::save(const QString& text) {
    // The first answer stands: a second save cannot replace it. The text is trimmed, so a name of
    // blanks only becomes empty, which runRename() takes as no change.
    if (!isAnswered()) {
        result_ = trimText(text);
    }
    finish();
}

// Leaves the result unset, which is how askSubscriptionName() tells a cancel from an empty name.
void RenameDialogRequest::cancel() {
    finish();
}

// ---- view model -----------------------------------------------------------------------------

ProfilesViewModel::ProfilesViewModel(ProfilesDependencies dependencies, QObject* parent)
    : QObject(parent), deps_(std::move(dependencies)) {
    // The element type is spelled out because pointers to two different holder types would not
    // deduce to a common list.
    for (HolderBase* holder :
         std::initializer_list<HolderBase*>{&deps_.subscriptions, &deps_.servers}) {
        connect(holder, &HolderBase::changed, this, &ProfilesViewModel::rebuild);
    }
    // The cards hold finished, translated texts, so a new language needs a rebuild as well as the
    // signal for the page's own texts.
    connect(&deps_.locale, &HolderBase::changed, this, [this] {
        rebuild();
        emit textsChanged();
    });
    // Gives the page its state at once instead of waiting for a holder's first change.
    rebuild();
}

// The cards are children of this object and also held by unique_ptr. Members are destroyed before
// the QObject base, and a deleted card leaves its parent's child list, so no card is deleted
// twice.
ProfilesViewModel::~ProfilesViewModel() = default;

// The closures fetch the repository and the dialog view at the moment of use, so they follow a
// later replacement. The container's objects must outlive the view model.
ProfilesViewModel* ProfilesViewModel::create(AppContainer& container, const RouteParameters&,
                                             QObject* owner) {
    SubscriptionRepositoryProvider& repositories = container.get<SubscriptionRepositoryProvider>();
    DialogHost& dialogs = container.get<DialogHost>();
    SnackBarHost& snackBars = container.get<SnackBarHost>();
    return new ProfilesViewModel(
        ProfilesDependencies{
            .subscriptions = container.get<SubscriptionListProvider>(),
            .servers = container.get<AllServersProvider>(),
            .selection = container.get<SelectedServerController>(),
            .serverRepository = container.get<ServerRepository>(),
            .subscriptionStore = container.get<SubscriptionLocalDataSource>(),
            .subscriptionRepository = [&repositories] { return repositories.value(); },
            .clock = container.platform().scheduler,
            .locale = container.get<LocaleNotifier>(),
            .confirm =
                [&dialogs](ConfirmDialogContent content) {
                    return confirmProfilesDeletion(dialogs.view(), std::move(content));
                },
            .askName =
                [&dialogs](RenameDialogRequest::Content content) {
                    return askSubscriptionName(dialogs.view(), std::move(content));
                },
            .showSnackBar = [&snackBars](const QString& text) { snackBars.showText(text); },
        },
        owner);
}

// Only the subscriptions' cards, in the order of the list; the manual card is kept apart. The
// pointers stay owned by this object and end when a rebuild drops the card.
QList<QObject*> ProfilesViewModel::cards() const {
    QList<QObject*> out;
    out.reserve(static_cast<qsizetype>(cards_.size()));
    for (const auto& card : cards_) {
        out.append(card.get());
    }
    return out;
}

// Null for an id without a card. The manual card is not searched.
ProfilesCard* ProfilesViewModel::card(const QString& subscriptionId) const {
    for (const auto& card : cards_) {
        if (card->cardId() == subscriptionId) {
            return card.get();
        }
    }
    return nullptr;
}

// This and the text getters below read the current language at each call; textsChanged() tells the
// view when to ask again.
QString ProfilesViewModel::title() const {
    return l10nOf().navProfiles();
}
QString ProfilesViewModel::addText() const {
    return l10nOf().addSubscription();
}
QString ProfilesViewModel::addServerLabel() const {
    return l10nOf().isRu() ? QStringLiteral("Добавить подписку")
                           : QStringLiteral("Add subscription");
}
QString ProfilesViewModel::emptyTitle() const {
    return l10nOf().noSubscriptionsYet();
}
QString ProfilesViewModel::emptyHint() const {
    return l10nOf().addSubscriptionHint();
}
QString ProfilesViewModel::refreshTooltip() const {
    return l10nOf().refresh();
}
QString ProfilesViewModel::actionsTooltip() const {
    return l10nOf().actions();
}
QString ProfilesViewModel::deleteAllTooltip() const {
    return l10nOf().deleteAllManualServersTitle();
}
QString ProfilesViewModel::deleteServerTooltip() const {
    return l10nOf().deleteServerTitle();
}

// Works out the page state and the cards from the holders' current values plus the collapsed and
// spinning ids. A subscription seen before keeps its card object, which is updated in place, so a
// view bound to it stays bound. The new cards are gathered in `next` and swapped in at the end,
// before layoutChanged() is sent.
void ProfilesViewModel::rebuild() {
    const auto& listState = deps_.subscriptions.value();
    QString state;
    QString error;
    const SubscriptionList* subscriptions = nullptr;
    // Tested before the data: a failed list shows the error even if it still carries older
    // entries.
    if (listState.hasError()) {
        state = QStringLiteral("error");
        error = l10nOf().errorMessage(listState.errorText());
    } else if (listState.data() == nullptr) {
        state = QStringLiteral("loading");
    } else {
        // Stays null while loading or after an error; no card is then built, and those on show are
        // dropped.
        subscriptions = listState.data();
    }

    // A server list that is loading for the first time or failed counts as empty.
    const auto& serverState = deps_.servers.value();
    // Static, so that both sides of the choice below are lasting objects and `servers` can refer
    // to either without a copy.
    static const ServerList kNone;
    const ServerList& servers =
        serverState.hasError() || serverState.data() == nullptr ? kNone : *serverState.data();
    const std::vector<std::size_t> manualPositions = manualServers(servers);

    const AppStrings strings = l10nOf();
    const TimePoint now = deps_.clock.now();
    std::vector<std::unique_ptr<ProfilesCard>> next;
    bool layoutMoved = false;
    if (subscriptions != nullptr) {
        // A single manual server is enough to show the list, even without subscriptions.
        state = subscriptions->empty() && manualPositions.empty() ? QStringLiteral("empty")
                                                                  : QStringLiteral("list");
        next.reserve(subscriptions->size());
        for (const Subscription& subscription : *subscriptions) {
            // Cards already moved to `next` leave null pointers behind in `cards_`, hence the test
            // before the id is read.
            const auto it = std::find_if(cards_.begin(), cards_.end(), [&](const auto& card) {
                return card && card->cardId() == subscription.id();
            });
            if (it != cards_.end()) {
                // The size of `next` is the position this card is about to take. If A, B, C
                // becomes A, C, then C goes from 2 to 1 and the layout counts as moved.
                layoutMoved = layoutMoved || it - cards_.begin() != std::ssize(next);
                next.push_back(std::move(*it));
            } else {
                layoutMoved = true;
                next.push_back(std::make_unique<ProfilesCard>(subscription.id(), false, this));
            }
            ProfilesCard& card = *next.back();

            std::vector<ServerProfile> rows;
            for (const std::size_t i : serversOfSubscription(servers, subscription.url())) {
                rows.push_back(servers[i]);
            }
            ProfilesCard::State cardState;
            cardState.header = subscriptionHeader(&subscription, QString(),
                                                  subscription.serverCount(), now, strings)
                                   .toVariant();
            // Only collapsed ids are remembered, so a new subscription starts expanded.
            cardState.expanded = !collapsed_.contains(subscription.id());
            cardState.expandTooltip =
                cardState.expanded ? strings.hideServers() : strings.showServers();
            cardState.refreshing = spinners_.contains(subscription.id());
            auto entry = [](const QString& action, const QString& label, const QString& icon,
                            bool danger) {
                return QVariantMap{{QStringLiteral("action"), action},
                                   {QStringLiteral("label"), label},
                                   {QStringLiteral("icon"), icon},
                                   {QStringLiteral("danger"), danger}};
            };
            // Product-managed subscriptions can only be deleted. The action names must match those
            // choose() tests for.
            if (!subscription.orvaneManaged()) {
                cardState.menuEntries.append(entry(QStringLiteral("settings"),
                                                   strings.subscriptionSettings(),
                                                   QStringLiteral("settings"), false));
                cardState.menuEntries.append(entry(QStringLiteral("rename"), strings.rename(),
                                                   QStringLiteral("edit"), false));
            }
            cardState.menuEntries.append(entry(QStringLiteral("delete"), strings.delete_(),
                                               QStringLiteral("delete_outline"), true));
            if (rows.empty()) {
                cardState.emptyText = strings.noServersTryRefresh();
            }
            // Exactly kProfilesDirectRowLimit rows are still within the limit; the hint starts
            // with one more.
            cardState.overLimit = rows.size() > kProfilesDirectRowLimit;
            if (cardState.overLimit) {
                cardState.scrollHint = strings.serversScrollHint(static_cast<qint64>(rows.size()));
            }
            // The rows are moved away last, because the empty text, the limit and the hint above
            // are taken from them.
            card.setState(std::move(cardState));
            card.rowsModel().setServers(std::move(rows));
        }
    }
    // Catches cards lost from the end: when A, B, C becomes A, B, no remaining card changes its
    // position and only the size tells.
    layoutMoved = layoutMoved || next.size() != cards_.size();

    std::unique_ptr<ProfilesCard> manual;
    // Manual servers get a card only once the subscription list is there, so none shows beside the
    // loading or error state.
    if (subscriptions != nullptr && !manualPositions.empty()) {
        manual =
            manual_ ? std::move(manual_) : std::make_unique<ProfilesCard>(QString(), true, this);
        std::vector<ServerProfile> rows;
        rows.reserve(manualPositions.size());
        for (const std::size_t i : manualPositions) {
            rows.push_back(servers[i]);
        }
        ProfilesCard::State cardState;
        cardState.title = strings.manualServersGroup();
        cardState.countText = strings.serversCount(static_cast<qint64>(rows.size()));
        cardState.expanded = !manualCollapsed_;
        cardState.expandTooltip =
            cardState.expanded ? strings.hideServers() : strings.showServers();
        manual->setState(std::move(cardState));
        manual->rowsModel().setServers(std::move(rows));
    }
    layoutMoved = layoutMoved || static_cast<bool>(manual) != static_cast<bool>(manual_);

    // What is left of the old list: null for each card that was reused, and the cards whose
    // subscription is gone.
    std::vector<std::unique_ptr<ProfilesCard>> vanished = std::exchange(cards_, std::move(next));
    // Still set only if the manual card was not taken over above, so it is on its way out too.
    if (manual_) {
        vanished.push_back(std::move(manual_));
    }
    manual_ = std::move(manual);
    if (layoutMoved || state != state_ || error != errorText_) {
        // Stored before the signal, so that a view reading back during layoutChanged() gets the
        // new values.
        state_ = state;
        errorText_ = error;
        emit layoutChanged();
    }
    // Comes after the signal, when cards() no longer names the dropped cards.
    deleteWhenViewsLetGo(vanished);
}

// Returns a copy, which a coroutine can keep while the list behind it is replaced.
std::optional<Subscription> ProfilesViewModel::findSubscription(const QString& id) const {
    return findById(deps_.subscriptions.value().data(), id);
}

// Searches only the manual card's rows, so the id of a subscription's server is not found and
// cannot be deleted by this path.
std::optional<ServerProfile> ProfilesViewModel::findServer(const QString& id) const {
    if (!manual_) {
        return std::nullopt;
    }
    return findById(&manual_->rowsModel().servers(), id);
}

// A copy, empty when there is no manual card; later rebuilds do not change it.
std::vector<ServerProfile> ProfilesViewModel::currentManualServers() const {
    return manual_ ? manual_->rowsModel().servers() : std::vector<ServerProfile>{};
}

void ProfilesViewModel::toggle(const QString& cardId) {
    // The manual card has an empty id. For the others, remove() returns false if the id was not
    // collapsed, and it is then added, so two toggles restore the first state.
    if (cardId.isEmpty()) {
        manualCollapsed_ = !manualCollapsed_;
    } else if (!collapsed_.remove(cardId)) {
        collapsed_.insert(cardId);
    }
    rebuild();
}

void ProfilesViewModel::startSpinner(const QString& subscriptionId) {
    // Shown for exactly the spinner's time, however the refresh ends; a timer that outlives the
    // page dies with it.
    auto timer = std::make_shared<TimerHandle>();
    // After this method the map is the lasting owner of the timer handle. The callback captures
    // only the id and takes the entry out of the map itself.
    spinners_.insert(subscriptionId, timer);
    *timer = deps_.clock.singleShot(kRefreshSpinner, [this, subscriptionId] {
        // Kept to the end of this call: the timer is firing.
        const std::shared_ptr<TimerHandle> ended = spinners_.take(subscriptionId);
        // Runs after the entry was taken, since rebuild() reads the map to decide whether the card
        // still shows a spinner.
        rebuild();
    });
    rebuild();
}

void ProfilesViewModel::refresh(const QString& subscriptionId) {
    // The button is a spinner while one runs, so a second tap cannot come from the page.
    if (spinners_.contains(subscriptionId)) {
        return;
    }
    std::optional<Subscription> subscription = findSubscription(subscriptionId);
    if (!subscription) {
        return;
    }
    // The spinner shows before the fetch begins, and its entry is what turns away a second tap.
    startSpinner(subscriptionId);
    spawn(runRefresh(Self(this), deps_, std::move(*subscription)), "refresh from Profiles");
}

// Unlike refresh(), this fetches even while a spinner runs and leaves that spinner's time as it
// is. It ends with the fetch, which may be before or after the spinner does.
QCoro::Task<void> ProfilesViewModel::refreshNow(const QString& subscriptionId) {
    std::optional<Subscription> subscription = findSubscription(subscriptionId);
    if (!subscription) {
        co_return;
    }
    if (!spinners_.contains(subscriptionId)) {
        startSpinner(subscriptionId);
    }
    QCoro::Task<void> running = runRefresh(Self(this), deps_, std::move(*subscription));
    co_await std::move(running);
}

QCoro::Task<void> ProfilesViewModel::runRefresh(Self self, ProfilesDependencies deps,
                                                Subscription subscription) {
    std::optional<QString> failure;
    try {
        // Held in a local so that the repository lives through the fetch, even if the provider
        // switches to another one meanwhile.
        const std::shared_ptr<SubscriptionRepository> repository = deps.subscriptionRepository();
        QCoro::Task<std::vector<ServerProfile>> fetching =
            repository->fetchFromUrl(subscription.url());
        // The fetched servers are not used here; the holders are asked to load again below.
        co_await std::move(fetching);
    } catch (...) {
        // The error is turned into text inside the handler, where the current exception is
        // available.
        failure = asyncErrorText(std::current_exception());
    }
    // Comes before the test of `self`: the holders must learn of the new servers even if the page
    // is gone. After a failure they keep what they have.
    if (!failure) {
        deps.subscriptions.invalidate();
        deps.servers.invalidate();
    }
    if (!self) {
        co_return;
    }
    const AppStrings strings = l10nOf();
    deps.showSnackBar(failure ? strings.refreshFailed(*failure)
                              : strings.subscriptionUpdated(subscription.name()));
}

// An unknown id or action does nothing. The managed test is made again here, so the rule does not
// rest on the menu alone.
void ProfilesViewModel::choose(const QString& subscriptionId, const QString& action) {
    std::optional<Subscription> subscription = findSubscription(subscriptionId);
    if (!subscription) {
        return;
    }
    if (action == u"settings") {
        // Product-managed subscriptions have no settings entry.
        if (!subscription->orvaneManaged()) {
            // Encoded so that an id stays one path segment: "a/b" becomes "a%2Fb".
            emit navigateRequested(QStringLiteral("/profiles/%1/settings")
                                       .arg(percentEncodeComponent(subscription->id())));
        }
    } else if (action == u"rename") {
        if (!subscription->orvaneManaged()) {
            spawn(runRename(Self(this), deps_, std::move(*subscription)), "rename in Profiles");
        }
    } else if (action == u"delete") {
        spawn(runDeleteSubscription(Self(this), deps_, std::move(*subscription)),
              "delete subscription in Profiles");
    }
}

// Waits for the whole rename, including the time the dialog is open.
QCoro::Task<void> ProfilesViewModel::renameNow(const QString& subscriptionId) {
    std::optional<Subscription> subscription = findSubscription(subscriptionId);
    if (subscription) {
        QCoro::Task<void> running = runRename(Self(this), deps_, std::move(*subscription));
        co_await std::move(running);
    }
}

QCoro::Task<void> ProfilesViewModel::runRename(Self self, ProfilesDependencies deps,
                                               Subscription subscription) {
    const AppStrings strings = l10nOf();
    RenameDialogRequest::Content content{
        .title = strings.renameSubscription(),
        .label = strings.name(),
        .initialText = subscription.name(),
        .saveLabel = strings.save(),
        .cancelLabel = strings.cancel(),
    };
    QCoro::Task<std::optional<QString>> question = deps.askName(std::move(content));
    const std::optional<QString> name = co_await std::move(question);
    // Nothing is saved if the page is gone, the dialog was cancelled, the trimmed name is empty,
    // or the name is the same as before. `name` must be tested before it is read.
    if (!self || !name || name->isEmpty() || *name == subscription.name()) {
        co_return;
    }
    // Only the name changes; the servers keep pointing at the same URL.
    // Every value made before its wait: GCC 12 destroys temporaries of a co_await expression
    // twice.
    QCoro::Task<void> saving = deps.subscriptionStore.save(subscription.copyWith({.name = *name}));
    co_await std::move(saving);
    // The servers' holder is left alone, as no server changed.
    deps.subscriptions.invalidate();
}

QCoro::Task<void> ProfilesViewModel::deleteSubscriptionNow(const QString& subscriptionId) {
    std::optional<Subscription> subscription = findSubscription(subscriptionId);
    if (subscription) {
        QCoro::Task<void> running =
            runDeleteSubscription(Self(this), deps_, std::move(*subscription));
        co_await std::move(running);
    }
}

QCoro::Task<void> ProfilesViewModel::runDeleteSubscription(Self self, ProfilesDependencies deps,
                                                           Subscription subscription) {
    const AppStrings strings = l10nOf();
    ConfirmDialogContent content{
        .title = strings.deleteSubscriptionConfirm(subscription.name()),
        .message = strings.deleteSubscriptionBody(),
        .confirmLabel = strings.delete_(),
        .cancelLabel = strings.cancel(),
    };
    QCoro::Task<std::optional<bool>> question = deps.confirm(std::move(content));
    const std::optional<bool> answer = co_await std::move(question);
    // Comparing the optional with true stops on a refusal and on a missing answer alike. `self` is
    // not asked again after this: once confirmed, the deletion goes through even if the page
    // closes.
    if (answer != true || !self) {
        co_return;
    }
    // Servers first: a failure between the two steps leaves a subscription without servers,
    // which a refresh repairs, never servers without their subscription.
    QCoro::Task<void> servers = deps.serverRepository.deleteBySubscribeUrl(subscription.url());
    co_await std::move(servers);
    QCoro::Task<void> record = deps.subscriptionStore.remove(subscription.id());
    co_await std::move(record);
    // Both holders are told only after both steps are done, so neither is asked to reload between
    // them.
    deps.subscriptions.invalidate();
    deps.servers.invalidate();
}

// Takes a copy of the server now, so the name in the question and in the final message stays the
// same whatever the list does meanwhile.
void ProfilesViewModel::deleteManualServer(const QString& serverId) {
    if (std::optional<ServerProfile> server = findServer(serverId)) {
        spawn(runDeleteManual(Self(this), deps_, std::move(*server)), "delete server in Profiles");
    }
}

QCoro::Task<void> ProfilesViewModel::deleteManualServerNow(const QString& serverId) {
    if (std::optional<ServerProfile> server = findServer(serverId)) {
        QCoro::Task<void> running = runDeleteManual(Self(this), deps_, std::move(*server));
        co_await std::move(running);
    }
}

QCoro::Task<void> ProfilesViewModel::runDeleteManual(Self self, ProfilesDependencies deps,
                                                     ServerProfile server) {
    const AppStrings strings = l10nOf();
    ConfirmDialogContent content{
        .title = strings.deleteServerTitle(),
        .message = strings.deleteManualServerBody(server.name()),
        .confirmLabel = strings.delete_(),
        .cancelLabel = strings.cancel(),
    };
    QCoro::Task<std::optional<bool>> question = deps.confirm(std::move(content));
    const std::optional<bool> answer = co_await std::move(question);
    if (answer != true || !self) {
        co_return;
    }
    QCoro::Task<void> deleting = deps.serverRepository.deleteServer(server.id());
    co_await std::move(deleting);
    // Read after the deletion, so a selection changed during the wait is respected. Without this
    // the deleted server would stay selected.
    if (deps.selection.serverId() == server.id()) {
        deps.selection.select(std::nullopt);
    }
    deps.servers.invalidate();
    // The page may have closed during the deletion; the list is still reloaded above, but the
    // message is left out.
    if (self) {
        deps.showSnackBar(l10nOf().deletedServer(server.name()));
    }
}

void ProfilesViewModel::deleteAllManualServers() {
    // The servers are fixed at the moment of the tap. The number in the question and the servers
    // deleted come from this one list, so a server added while the dialog is open stays.
    std::vector<ServerProfile> servers = currentManualServers();
    if (!servers.empty()) {
        spawn(runDeleteAll(Self(this), deps_, std::move(servers)),
              "delete manual servers in Profiles");
    }
}

QCoro::Task<void> ProfilesViewModel::deleteAllManualServersNow() {
    QCoro::Task<void> running = runDeleteAll(Self(this), deps_, currentManualServers());
    co_await std::move(running);
}

QCoro::Task<void> ProfilesViewModel::runDeleteAll(Self self, ProfilesDependencies deps,
                                                  std::vector<ServerProfile> servers) {
    const AppStrings strings = l10nOf();
    ConfirmDialogContent content{
        .title = strings.deleteAllManualServersTitle(),
        .message = strings.deleteAllManualServersBody(static_cast<qint64>(servers.size())),
        .confirmLabel = strings.delete_(),
        .cancelLabel = strings.cancel(),
    };
    QCoro::Task<std::optional<bool>> question = deps.confirm(std::move(content));
    const std::optional<bool> answer = co_await std::move(question);
    if (answer != true || !self) {
        co_return;
    }
    const QStringList ids = distinctServerIds(servers);
    // One after another: each deletion has ended before the next begins.
    for (const QString& id : ids) {
        QCoro::Task<void> deleting = deps.serverRepository.deleteServer(id);
        co_await std::move(deleting);
    }
    // Whether anything is selected is asked first, since an id means nothing without a selection.
    // A selected server from a subscription is not among `ids` and stays selected.
    if (deps.selection.hasSelection() && ids.contains(deps.selection.serverId())) {
        deps.selection.select(std::nullopt);
    }
    // Once after the loop, so the list is not reloaded for every server deleted.
    deps.servers.invalidate();
}

}  // namespace orvane
