/*
 * Imports whatever the user types, pastes or opens through a link: a routing link, server JSON, a
 * subscription URL or share links. submitNow() classifies the input and picks one import, while
 * startNow() goes by the page's mode and asks for the user's consent first. Share links and JSON
 * both end in storeAndFinish(), which goes to the profiles; a subscription ends in the flash, and
 * flashFinished() moves on. The imports are coroutines that the page may not survive, so each
 * holds a QPointer to it, tests that after waiting, and uses local references to the longer-lived
 * services.
 */
#include "app/presentation/screens/add_server/add_server_view_model.h"

#include <QSet>
#include <QUrl>

#include <chrono>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "app/core/async/first_event.h"
#include "app/core/async/scheduler.h"
#include "app/core/async/spawn.h"
#include "app/core/parsers/json_import_text.h"
#include "app/core/parsers/json_servers_import_parser.h"
#include "app/core/parsers/server_limit.h"
#include "app/core/parsers/share_link_parser.h"
#include "app/core/routing/routing_profile_link.h"
#include "app/core/subscription/off_loop.h"
#include "app/data/datasources/device_params_preset_local_datasource.h"
#include "app/data/datasources/subscription_local_datasource.h"
#include "app/domain/repositories/server_repository.h"
#include "app/presentation/app/desktop/desktop_services.h"
#include "app/presentation/providers/appearance/locale_notifier.h"
#include "app/presentation/providers/connection/all_servers_provider.h"
#include "app/presentation/providers/connection/repository_providers.h"
#include "app/presentation/providers/subscriptions/device_params_preset_list_provider.h"
#include "app/presentation/providers/subscriptions/routing_importer.h"
#include "app/presentation/providers/subscriptions/subscription_datasource_providers.h"
#include "app/presentation/providers/subscriptions/subscription_list_provider.h"
#include "app/presentation/providers/subscriptions/subscription_repository_provider.h"
#include "app/presentation/state/invokable_guard.h"
#include "app/presentation/widgets/network_image.h"
#include "app/presentation/widgets/snack_bar_host.h"
#include "app/presentation/widgets/subscription_privacy_dialog.h"

namespace orvane {

namespace {

const QString kInfoIcon = QStringLiteral("info_outline");
const QString kProfiles = QStringLiteral("/profiles");

// Milliseconds since the clock's epoch; storeServers() uses them as the first sort index of a
// batch.
std::int64_t epochMillis(TimePoint now) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
}

// Returns the first value under the name. A missing parameter gives nullopt and a present but
// blank one gives an empty string, so callers can tell the two apart.
std::optional<QString> parameter(const RouteParameters& parameters, QStringView name) {
    for (const auto& [key, value] : parameters) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

bool isSubscriptionUrl(const QString& line) {
    // Tolerant: a provider's URL with an unencoded character in its query is still a
    // subscription, not an HTTPS proxy link.
    const QUrl url(line, QUrl::TolerantMode);
    if (!url.isValid()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

}  // namespace

// Splits on line feeds and trims each piece, which also removes the carriage return of Windows
// line ends. For example "a\n\n b \r\n" gives "a" and "b".
QStringList addInputLines(const QString& text) {
    QStringList lines;
    for (const QString& line : text.split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty()) {
            lines.push_back(trimmed);
        }
    }
    return lines;
}

// The first match wins, so the order of the tests is part of the result. Share links are the
// fallback: text that fits nothing else lands there, and so do two https lines, because a
// subscription URL must stand alone.
AddInputKind classifyAddInput(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return AddInputKind::empty;
    }
    if (RoutingProfileLink::isRoutingLink(trimmed)) {
        return AddInputKind::routingLink;
    }
    if (JsonImportText::looksLikeJson(trimmed)) {
        return AddInputKind::json;
    }
    // A trimmed text with a line break has text on both sides of it: more than one line. No
    // need to split thousands of pasted lines to see that.
    if (!trimmed.contains(u'\n') && isSubscriptionUrl(trimmed)) {
        return AddInputKind::subscriptionUrl;
    }
    return AddInputKind::shareLinks;
}

// The mode is "config" or anything else; a missing mode compares unequal and so means a
// subscription. The body reads parts_ and not parts, which has been moved from.
AddServerViewModel::AddServerViewModel(Parts parts, std::optional<QString> url,
                                       std::optional<QString> mode, QObject* parent)
    : QObject(parent), parts_(std::move(parts)), configMode_(mode == QStringLiteral("config")) {
    if (url && !url->isEmpty()) {
        // url_ stays set only for a page opened with a non-empty link. startNow() and
        // leaveDeclined() depend on it, while input_ is the text that the user can go on editing.
        url_ = url;
        input_ = *url;
    }
    // The editor works on form_ itself, so importSubscriptionUrl() finds the user's edits there
    // without asking the editor. The page is its parent and deletes it.
    editor_ = new SubscriptionDeviceParamsEditor(
        form_,
        SubscriptionDeviceParamsEditor::Sources{parts_.presetList, parts_.presetStore,
                                                parts_.snackBars, parts_.locale, parts_.defaults},
        /*compact=*/true, this);
    // Both signals are needed because submitLabel() depends on the language and on busy_.
    connect(&parts_.locale, &LocaleNotifier::changed, this, [this] {
        emit textsChanged();
        emit stateChanged();
    });
}

AddServerViewModel::~AddServerViewModel() = default;

AddServerViewModel::Parts AddServerViewModel::partsFrom(AppContainer& container) {
    // The two dialog callbacks below keep a reference to this host, so it has to outlive the page
    // that holds them.
    DialogHost& dialogs = container.get<DialogHost>();
    return Parts{
        container.get<ServerRepository>(),
        container.get<SubscriptionRepositoryProvider>(),
        container.get<SubscriptionLocalDataSource>(),
        container.get<RoutingImporter>(),
        container.get<AllServersProvider>(),
        container.get<SubscriptionListProvider>(),
        container.get<DeviceParamsPresetLocalDataSource>(),
        container.get<DeviceParamsPresetListProvider>(),
        container.get<NetworkImageLoader>(),
        container.get<SnackBarHost>(),
        container.get<LocaleNotifier>(),
        container.platform().scheduler,
        container.get<DeviceInfoHolder>().service->fetchDefaults(),
        [&dialogs] { return requestSubscriptionImportConsent(dialogs.view()); },
        [&dialogs](ConfirmDialogContent content) {
            // Passed as not dismissible, so the question is meant to be answered with one of its
            // buttons.
            return dialogs.confirm(std::move(content), /*dismissible=*/false);
        },
        container.platform().clipboard,
    };
}

AddServerViewModel* AddServerViewModel::create(AppContainer& container,
                                               const RouteParameters& parameters, QObject* owner) {
    return new AddServerViewModel(partsFrom(container), parameter(parameters, u"url"),
                                  parameter(parameters, u"mode"), owner);
}

QString AddServerViewModel::title() const {
    return parts_.locale.strings().addServer();
}

QString AddServerViewModel::backTooltip() const {
    return parts_.locale.strings().back();
}

QString AddServerViewModel::inputLabel() const {
    return parts_.locale.strings().addServerInputLabel();
}

QString AddServerViewModel::inputHint() const {
    return parts_.locale.strings().addServerInputHint();
}

QString AddServerViewModel::placeholder() const {
    return parts_.locale.strings().addServerInputPlaceholder();
}

QString AddServerViewModel::pasteLabel() const {
    return parts_.locale.strings().paste();
}

QString AddServerViewModel::submitLabel() const {
    const AppStrings strings = parts_.locale.strings();
    // The button's text follows busy_, so the same label also tells the user that an import is
    // running.
    return busy_ ? strings.importing() : strings.addServerSubmit();
}

QString AddServerViewModel::formatsNote() const {
    return parts_.locale.strings().addServerSupportedFormats();
}

QString AddServerViewModel::advancedLabel() const {
    return parts_.locale.strings().addServerAdvanced();
}

QObject* AddServerViewModel::editor() const {
    return editor_;
}

void AddServerViewModel::setInput(const QString& input) {
    if (input != input_) {
        input_ = input;
        emit inputChanged();
    }
}

void AddServerViewModel::setBusy(bool busy) {
    // Emits only on a real change, so an exit path may clear the flag without knowing whether it
    // was set.
    if (busy != busy_) {
        busy_ = busy;
        emit stateChanged();
    }
}

void AddServerViewModel::showSnack(const QString& text) {
    parts_.snackBars.showApp(kInfoIcon, text);
}

void AddServerViewModel::leaveDeclined() {
    // A page opened by a link has no purpose once the user refuses, so it leaves. One opened by
    // hand stays where it is.
    if (url_) {
        emit goRequested(kProfiles);
    }
}

void AddServerViewModel::start() {
    // The coroutine is spawned, so the caller gets control back without waiting for dialogs or the
    // network.
    guardInvokable("AddServerViewModel.start",
                   [this] { spawn(startNow(), "AddServerViewModel.start"); });
}

void AddServerViewModel::submit() {
    guardInvokable("AddServerViewModel.submit",
                   [this] { spawn(submitNow(), "AddServerViewModel.submit"); });
}

void AddServerViewModel::paste() {
    guardInvokable("AddServerViewModel.paste",
                   [this] { spawn(pasteNow(), "AddServerViewModel.paste"); });
}

void AddServerViewModel::back() {
    // Leaving by this button is held back during an import. The page can still be deleted in other
    // ways, which is why the imports test for it.
    if (!busy_) {
        emit backRequested(QStringLiteral("/"));
    }
}

void AddServerViewModel::toggleAdvanced() {
    advancedOpen_ = !advancedOpen_;
    emit stateChanged();
}

void AddServerViewModel::flashFinished() {
    if (flashShown_) {
        emit goRequested(kProfiles);
    }
}

QCoro::Task<void> AddServerViewModel::startNow() {
    // Once per page: a redraw must not import the same link again.
    if (started_ || !url_) {
        co_return;
    }
    // Set before the first co_await, so a second call made while the dialog is still open returns
    // at once.
    started_ = true;
    // Both branches ask the user first, since the text came from outside and not from the user's
    // own typing.
    if (configMode_) {
        co_await importShareLinks(/*fromExternalLink=*/true);
    } else {
        co_await importSubscriptionUrl(/*requirePrivacyConsent=*/true);
    }
}

QCoro::Task<void> AddServerViewModel::submitNow() {
    if (busy_) {
        co_return;
    }
    const QString text = input_.trimmed();
    // The subscription and share link branches read input_ again instead of taking text. Nothing
    // suspends in between, so they see the input that was classified here.
    switch (classifyAddInput(text)) {
        case AddInputKind::empty:
            showSnack(parts_.locale.strings().addServerEmptyInput());
            co_return;
        case AddInputKind::routingLink:
            co_await importRoutingLink(text);
            co_return;
        case AddInputKind::json:
            co_await importJson(text);
            co_return;
        case AddInputKind::subscriptionUrl:
            co_await importSubscriptionUrl(/*requirePrivacyConsent=*/false);
            co_return;
        case AddInputKind::shareLinks:
            co_await importShareLinks(/*fromExternalLink=*/false);
            co_return;
    }
}

QCoro::Task<void> AddServerViewModel::pasteNow() {
    if (busy_) {
        co_return;
    }
    const QString text =
        parts_.clipboard != nullptr ? parts_.clipboard->text().trimmed() : QString();
    if (text.isEmpty()) {
        showSnack(parts_.locale.strings().clipboardEmpty());
        co_return;
    }
    // The text goes into the field first because submitNow() reads input_. It also stays visible
    // there if the import fails.
    setInput(text);
    co_await submitNow();
}

QCoro::Task<void> AddServerViewModel::storeServers(QList<ServerProfile> servers) {
    // One batch: the store writes once, and every server lands after what is stored already,
    // in input order, with indexes that leave no gap.
    const std::int64_t base = epochMillis(parts_.clock.now());
    // Taken as a local reference because it is used after the wait below, when the page may no
    // longer exist.
    ServerRepository& repository = parts_.servers;
    // Thousands of copies: made off the event loop.
    auto stamp = runOffLoop([servers = std::move(servers), base] {
        std::vector<ServerProfile> stamped;
        stamped.reserve(static_cast<std::size_t>(servers.size()));
        std::int64_t n = 0;
        for (const ServerProfile& server : servers) {
            // With a base of 1700000000000, three servers get the indexes ending in 000, 001 and
            // 002, which keeps the input order.
            stamped.push_back(server.withSortIndex(base + n));
            ++n;
        }
        return stamped;
    });
    std::vector<ServerProfile> stamped = co_await std::move(stamp);
    co_await repository.addServers(std::move(stamped));
}

// The shared end of the share link and JSON imports. Callers have set busy already, and it is
// cleared here on success and on failure alike.
QCoro::Task<void> AddServerViewModel::storeAndFinish(QList<ServerProfile> servers) {
    const QPointer<AddServerViewModel> self(this);
    AllServersProvider& allServers = parts_.allServers;
    LocaleNotifier& locale = parts_.locale;
    // Read now, because the list is moved away below and its size would then say nothing about the
    // import.
    const auto count = servers.size();
    std::exception_ptr failure;
    try {
        co_await storeServers(std::move(servers));
    } catch (...) {
        failure = std::current_exception();
    }
    // Busy is cleared before the error goes on to the awaiting caller; otherwise the page would
    // stay locked after a failed store.
    if (failure) {
        if (self) {
            setBusy(false);
        }
        std::rethrow_exception(failure);
    }
    // Comes before the page test: the servers are stored by now, and the list must show them even
    // if the user has left.
    allServers.invalidate();
    if (!self) {
        co_return;
    }
    setBusy(false);
    showSnack(locale.strings().importedServers(static_cast<int>(count)));
    emit goRequested(kProfiles);
}

QCoro::Task<void> AddServerViewModel::importShareLinks(bool fromExternalLink) {
    const QPointer<AddServerViewModel> self(this);
    if (fromExternalLink) {
        const AppStrings strings = parts_.locale.strings();
        const std::optional<bool> allowed = co_await parts_.askConfirm(
            ConfirmDialogContent{strings.addServerFromLinkTitle(), strings.addServerFromLinkBody(),
                                 strings.allow(), strings.cancel()});
        if (!self) {
            co_return;
        }
        // A refusal and a dialog that closed without an answer (nullopt) are treated alike; only
        // an explicit yes goes on.
        if (allowed != true) {
            leaveDeclined();
            co_return;
        }
    }
    const QString text = JsonImportText::normalize(input_);
    if (text.isEmpty()) {
        co_return;
    }
    // The link path does not pass through classifyAddInput(), so JSON that arrives by a link is
    // recognised here.
    if (JsonImportText::looksLikeJson(text)) {
        co_await importJson(text);
        co_return;
    }
    // The holders belong to the container, which outlives the page.
    SnackBarHost& snackBars = parts_.snackBars;
    LocaleNotifier& locale = parts_.locale;
    setBusy(true);
    // nullopt means that the text had no lines at all, which ends quietly below without storing or
    // announcing anything.
    std::optional<QList<ServerProfile>> servers;
    try {
        // Thousands of pasted lines are split and read off the event loop; none when there is
        // no line.
        auto read = runOffLoop([text]() -> std::optional<QList<ServerProfile>> {
            const QStringList lines = addInputLines(text);
            if (lines.isEmpty()) {
                return std::nullopt;
            }
            // One budget is shared by all lines, so the limit applies to the whole paste and not
            // to each line.
            ServerBudget budget;
            return ShareLinkParser::parseEach(lines, budget);
        });
        servers = co_await std::move(read);
    } catch (const TooManyServersError& error) {
        // Too much pasted at once is bad input, not a fault: say so and keep the text.
        if (self) {
            setBusy(false);
        }
        // Shown through the local reference, so the user learns of it even when the page has
        // closed meanwhile.
        snackBars.showApp(kInfoIcon, locale.strings().importFailed(error));
        co_return;
    }
    if (!self) {
        co_return;
    }
    if (!servers) {
        setBusy(false);
        co_return;
    }
    co_await storeAndFinish(std::move(*servers));
}

// The text is taken by value because the coroutine suspends, and a reference to the caller's
// string might not last that long.
QCoro::Task<void> AddServerViewModel::importJson(QString text) {
    // submitNow() passes text that is only trimmed, so it is normalised here before it is parsed.
    const QString normalized = JsonImportText::normalize(text);
    if (normalized.isEmpty()) {
        co_return;
    }
    const QPointer<AddServerViewModel> self(this);
    // The holders belong to the container, which outlives the page.
    SnackBarHost& snackBars = parts_.snackBars;
    LocaleNotifier& locale = parts_.locale;
    setBusy(true);
    QList<ServerProfile> servers;
    try {
        // A large document is read off the event loop.
        auto read = runOffLoop([normalized] { return JsonServersImportParser::parse(normalized); });
        servers = co_await std::move(read);
    } catch (const TooManyServersError& error) {
        if (self) {
            setBusy(false);
        }
        snackBars.showApp(kInfoIcon, locale.strings().importFailed(error));
        co_return;
    }
    if (!self) {
        co_return;
    }
    // The document was read but held no servers. The page stays open with the text in place, and
    // the store is not touched.
    if (servers.isEmpty()) {
        setBusy(false);
        showSnack(locale.strings().noServersInJson());
        co_return;
    }
    co_await storeAndFinish(std::move(servers));
}

QCoro::Task<void> AddServerViewModel::importRoutingLink(QString text) {
    const QPointer<AddServerViewModel> self(this);
    LocaleNotifier& locale = parts_.locale;
    const RoutingImportOutcome outcome = co_await parts_.routing.applyLink(std::move(text));
    if (!self) {
        co_return;
    }
    showSnack(outcome.message(locale.strings()));
    // The outcome's message is shown in every case, but only an invalid link keeps the page open
    // so that the text can be corrected.
    if (outcome.status != RoutingImportStatus::invalid) {
        emit goRequested(kProfiles);
    }
}

QCoro::Task<void> AddServerViewModel::importSubscriptionUrl(bool requirePrivacyConsent) {
    // Copied before any wait, so the fetch and the later lookup use the same URL even if the field
    // is edited meanwhile.
    const QString url = input_.trimmed();
    if (url.isEmpty()) {
        co_return;
    }
    const QPointer<AddServerViewModel> self(this);
    if (requirePrivacyConsent) {
        const std::optional<HwidPrivacyMode> mode = co_await parts_.askConsent();
        if (!self) {
            co_return;
        }
        // No mode means that the user gave no consent, so nothing is stored or fetched.
        if (!mode) {
            leaveDeclined();
            co_return;
        }
        // The answer is put into the form, from which the mode for the fetch is read below, just
        // as for a page without the question.
        form_.setMode(*mode);
    }
    // What the page holds beyond this point: the container's holders outlive it.
    const HwidPrivacyMode mode = form_.mode();
    SubscriptionLocalDataSource& store = parts_.subscriptionStore;
    RoutingImporter& routing = parts_.routing;
    AllServersProvider& allServers = parts_.allServers;
    SubscriptionListProvider& subscriptionList = parts_.subscriptionList;
    LocaleNotifier& locale = parts_.locale;
    SnackBarHost& snackBars = parts_.snackBars;

    // The store works on a copy of the form: the page, and the form with it, may close while
    // it waits.
    const auto snapshot = std::make_shared<DeviceParamsForm>();
    snapshot->setMode(mode);
    snapshot->setPresetId(form_.presetId());
    snapshot->setTexts(form_.texts());
    // True when a preset is chosen or at least one field is filled; a form with neither carries no
    // values of its own.
    const bool customValues = snapshot->presetId().has_value() || snapshot->anyFilled();
    const std::optional<QString> presetId = co_await upsertDeviceParamsFromEditor(
        *snapshot, parts_.presetStore, parts_.presetList, snapshot->presetId(), customValues,
        parts_.clock.now());
    if (!self) {
        co_return;
    }
    // A retry after a failed fetch updates this preset instead of storing another one.
    form_.setPresetId(presetId);
    setBusy(true);

    // The shared pointer keeps this repository alive through the fetch, even if the provider
    // switches to another one.
    const std::shared_ptr<SubscriptionRepository> repository =
        parts_.subscriptionRepository.value();
    std::size_t imported = 0;
    std::optional<Subscription> subscription;
    // Holds the finished message, so the handler need not touch the page, which may be gone by
    // then.
    std::optional<QString> failure;
    try {
        SubscriptionFetchOptions options;
        options.hwidMode = mode;
        options.deviceParamsPresetId = presetId;
        // The fetch comes first because the lookup by URL below needs the subscription to be
        // stored already. Only the number of servers is kept.
        imported = (co_await repository->fetchFromUrl(url, options)).size();
        allServers.invalidate();
        subscriptionList.invalidate();
        // This inner try keeps a list that fails to load from being reported as a failed import.
        try {
            co_await subscriptionList.get();
        } catch (const std::exception&) {
            // The list shows its own failure; the import itself succeeded.
        }
        // The fetch result is used only for its count; the routing link and the artwork addresses
        // come from the stored record. If none is found, both steps are skipped.
        subscription = co_await store.findByUrl(url);
        if (subscription && subscription->routingLink() &&
            !subscription->routingLink()->trimmed().isEmpty()) {
            // The outcome is not shown, unlike in importRoutingLink(), as the flash is the message
            // for this import.
            co_await routing.applyLink(*subscription->routingLink());
        }
    } catch (const std::exception& error) {
        failure = locale.strings().importFailed(error);
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        // The input and the preset id in the form are kept, so the user can submit again without
        // entering anything twice.
        setBusy(false);
        snackBars.showApp(kInfoIcon, *failure);
        co_return;
    }
    if (subscription) {
        // Busy stays on during this wait, so the flash starts with its images loaded where they
        // arrive in time.
        co_await precacheArtwork(subscription->bannerImageUrl().value_or(QString()),
                                 subscription->iconImageUrl().value_or(QString()));
        if (!self) {
            co_return;
        }
    }
    setBusy(false);
    // Count and flash are both set before the single signal, so they appear together.
    importedCount_ = static_cast<int>(imported);
    flashShown_ = true;
    emit stateChanged();
}

// Waits until the images have settled or the time limit has passed, whichever comes first. Artwork
// is optional, so neither a failed load nor the limit is reported.
QCoro::Task<void> AddServerViewModel::precacheArtwork(QString bannerUrl, QString iconUrl) {
    // A set, so a banner and an icon with the same URL are waited for once.
    auto pending = std::make_shared<QSet<QString>>();
    NetworkImageLoader& images = parts_.images;
    for (const QString& raw : {bannerUrl, iconUrl}) {
        const QString url = raw.trimmed();
        // Only images still loading are waited for. If the banner is loading and the icon has
        // settled, just the banner's URL goes in.
        if (!url.isEmpty() && images.request(url) == NetworkImageLoader::State::loading) {
            pending->insert(url);
        }
    }
    // With nothing pending, no signal would end the wait and the page would sit out the whole time
    // limit.
    if (pending->isEmpty()) {
        co_return;
    }
    FirstEvent<bool> done;
    // Ties the connection to this coroutine: it is destroyed before done, being declared after it,
    // so the lambda cannot run with a dead reference.
    QObject listener;
    connect(&images, &NetworkImageLoader::settled, &listener,
            [pending, &done](const QString& url, bool) {
                // Signals for other images remove nothing and leave the set as it was. Success and
                // failure count the same, since both end the loading.
                pending->remove(url);
                if (pending->isEmpty()) {
                    done.set(true);
                }
            });
    // The handle is kept in a local until the wait is over. The value passed to done is not read;
    // it only ends the wait.
    const TimerHandle cutOff = parts_.clock.singleShot(kArtworkWait, [&done] { done.set(false); });
    co_await done;
}

}  // namespace orvane
