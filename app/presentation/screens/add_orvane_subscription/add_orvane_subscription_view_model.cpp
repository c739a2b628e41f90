/*
 * Turns a subscription code into a stored subscription: the code is decoded to a URL, the
 * repository fetches it, and the subscription and server lists are invalidated so they load again.
 * submit() only starts submitCode(), which does the work and may outlive the page. busy_ is set
 * for the length of the fetch and blocks paste, back and a second submit. Success sets the flash
 * state, and flashFinished() then asks for the move to the profiles; navigation is requested by
 * signal and not done here.
 */
#include "app/presentation/screens/add_orvane_subscription/add_orvane_subscription_view_model.h"

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "app/core/async/spawn.h"
#include "app/core/log/log_service.h"
#include "app/core/subscription/subscription_code.h"
#include "app/core/utils/text.h"
#include "app/presentation/app/desktop/desktop_services.h"
#include "app/presentation/providers/appearance/locale_notifier.h"
#include "app/presentation/providers/connection/all_servers_provider.h"
#include "app/presentation/providers/subscriptions/subscription_list_provider.h"
#include "app/presentation/providers/subscriptions/subscription_repository_provider.h"
#include "app/presentation/state/invokable_guard.h"
#include "app/presentation/widgets/snack_bar_host.h"

namespace orvane {

namespace {

const QString kErrorIcon = QStringLiteral("error_outline");

}  // namespace

AddOrvaneSubscriptionViewModel::AddOrvaneSubscriptionViewModel(AddOrvaneSubscriptionParts parts,
                                                               QObject* parent)
    : QObject(parent), parts_(parts) {
    // The text getters read the current strings on every call and cache nothing, so this signal is
    // all a language change needs.
    connect(&parts_.locale, &LocaleNotifier::changed, this,
            &AddOrvaneSubscriptionViewModel::textsChanged);
}

AddOrvaneSubscriptionViewModel* AddOrvaneSubscriptionViewModel::create(
    AppContainer& container, const RouteParameters& /*parameters*/, QObject* owner) {
    // The new object is handed out as a raw pointer; its QObject parent, the owner, deletes it.
    return new AddOrvaneSubscriptionViewModel(
        AddOrvaneSubscriptionParts{container.get<SubscriptionRepositoryProvider>(),
                                   container.get<SubscriptionListProvider>(),
                                   container.get<AllServersProvider>(),
                                   container.get<SnackBarHost>(), container.get<LocaleNotifier>(),
                                   container.platform().clipboard},
        owner);
}

QString AddOrvaneSubscriptionViewModel::title() const {
    return parts_.locale.strings().addOrvaneSubscription();
}

QString AddOrvaneSubscriptionViewModel::backTooltip() const {
    return parts_.locale.strings().back();
}

QString AddOrvaneSubscriptionViewModel::codeLabel() const {
    return parts_.locale.strings().orvaneCodeLabel();
}

QString AddOrvaneSubscriptionViewModel::pasteLabel() const {
    return parts_.locale.strings().paste();
}

QString AddOrvaneSubscriptionViewModel::submitLabel() const {
    return parts_.locale.strings().addServerSubmit();
}

QString AddOrvaneSubscriptionViewModel::flashTitle() const {
    return parts_.locale.strings().orvaneSubscriptionAdded();
}

void AddOrvaneSubscriptionViewModel::setCode(const QString& code) {
    // Setting the same text again emits nothing, so a field bound both ways does not echo its own
    // edits.
    if (code == code_) {
        return;
    }
    code_ = code;
    emit codeChanged();
}

void AddOrvaneSubscriptionViewModel::setBusy(bool busy) {
    if (busy != busy_) {
        busy_ = busy;
        emit stateChanged();
    }
}

void AddOrvaneSubscriptionViewModel::paste() {
    guardInvokable("AddOrvaneSubscriptionViewModel.paste", [this] {
        if (busy_ || parts_.clipboard == nullptr) {
            return;
        }
        // Trimmed before the test, so a clipboard of blanks counts as empty and leaves the typed
        // code alone.
        const QString text = trimText(parts_.clipboard->text());
        if (!text.isEmpty()) {
            setCode(text);
        }
    });
}

void AddOrvaneSubscriptionViewModel::submit() {
    guardInvokable("AddOrvaneSubscriptionViewModel.submit",
                   [this] { spawn(submitCode(), "AddOrvaneSubscriptionViewModel.submit"); });
}

void AddOrvaneSubscriptionViewModel::back() {
    if (!busy_) {
        emit backRequested(QStringLiteral("/"));
    }
}

void AddOrvaneSubscriptionViewModel::flashFinished() {
    // Navigates only after a successful import has shown the flash; a call at another time does
    // nothing.
    if (flashShown_) {
        emit goRequested(QStringLiteral("/profiles"));
    }
}

QCoro::Task<void> AddOrvaneSubscriptionViewModel::submitCode() {
    // Nothing suspends between this test and setBusy(true), so two quick submits cannot both start
    // a fetch.
    if (busy_) {
        co_return;
    }
    // Becomes null if the page is deleted during the fetch; after the co_await no member may be
    // touched before it is tested.
    const QPointer<AddOrvaneSubscriptionViewModel> self(this);
    const QString code = trimText(code_);
    if (code.isEmpty()) {
        parts_.snackBars.showApp(kErrorIcon, parts_.locale.strings().orvaneCodeEmpty());
        co_return;
    }
    setBusy(true);
    // The repository in use now: a newer one made meanwhile does not take over this fetch.
    const std::shared_ptr<SubscriptionRepository> repository = parts_.repository.value();
    // The holders live in the container, which outlives every page; only the page may go.
    SubscriptionListProvider& subscriptions = parts_.subscriptions;
    AllServersProvider& servers = parts_.servers;
    std::size_t imported = 0;
    bool failed = false;
    try {
        // Decoding sits inside the try, so a code that makes it throw ends the same way as a
        // failed fetch.
        const QString url = decodeOrvaneSubscriptionCode(code);
        SubscriptionFetchOptions options;
        options.hwidMode = HwidPrivacyMode::real;
        options.orvaneManaged = true;
        options.forcedName = QStringLiteral("orvane");
        imported = (co_await repository->fetchFromUrl(url, options)).size();
        // Reached only when the fetch succeeded, and done before the page is tested, so the lists
        // refresh even if the user has left.
        subscriptions.invalidate();
        servers.invalidate();
    } catch (const std::exception& error) {
        // The cause stays in the log; the user is told one thing for all of them.
        appLog().w(QStringLiteral("Subscription"),
                   QStringLiteral("The subscription code was not imported: ") +
                       QString::fromUtf8(error.what()));
        // Only a flag is set here, because the page may be gone; the message waits for the test
        // below.
        failed = true;
    }
    if (!self) {
        co_return;
    }
    setBusy(false);
    if (failed) {
        parts_.snackBars.showApp(kErrorIcon, parts_.locale.strings().orvaneCodeInvalid());
        co_return;
    }
    // The count is stored before the signal, so whoever reacts to flashShown already reads the
    // right number.
    importedCount_ = static_cast<int>(imported);
    flashShown_ = true;
    emit stateChanged();
}

}  // namespace orvane
