/*
 * Asks the user's consent for a routing link, applies it and sends the page home with a message
 * about the outcome. create() takes the link from the route parameters, start() launches run() a
 * single time, and run() carries the whole flow in order: dialog, import, navigation, snack bar.
 * The page may be destroyed during either wait in run(), so references to the longer-lived holders
 * are taken first and a guarded pointer is checked before the page is touched again.
 */
#include "app/presentation/screens/routing_import/routing_import_view_model.h"

#include <QPointer>

#include <exception>
#include <optional>
#include <utility>

#include "app/core/async/spawn.h"
#include "app/presentation/providers/appearance/locale_notifier.h"
#include "app/presentation/providers/subscriptions/routing_importer.h"
#include "app/presentation/state/invokable_guard.h"
#include "app/presentation/widgets/confirm_dialog.h"
#include "app/presentation/widgets/snack_bar_host.h"

namespace orvane {

RoutingImportViewModel::RoutingImportViewModel(RoutingImportParts parts, QString link,
                                               QObject* parent)
    : QObject(parent), parts_(parts), link_(std::move(link)) {
    connect(&parts_.locale, &LocaleNotifier::changed, this, &RoutingImportViewModel::textsChanged);
}

RoutingImportViewModel* RoutingImportViewModel::create(AppContainer& container,
                                                       const RouteParameters& parameters,
                                                       QObject* owner) {
    QString link;
    // The loop goes on after a match, so the last "data" wins if there are several; one without a
    // value gives an empty link, as does none.
    for (const auto& [name, value] : parameters) {
        if (name == u"data") {
            link = value.value_or(QString());
        }
    }
    return new RoutingImportViewModel(
        RoutingImportParts{container.get<RoutingImporter>(), container.get<DialogHost>(),
                           container.get<SnackBarHost>(), container.get<LocaleNotifier>()},
        std::move(link), owner);
}

QString RoutingImportViewModel::title() const {
    return parts_.locale.strings().routingImportTitle();
}

QString RoutingImportViewModel::progressText() const {
    return parts_.locale.strings().routingImportProgress();
}

QString RoutingImportViewModel::consentMessage(bool russian) {
    return russian ? QStringLiteral(
                         "Вы применяете профиль роутинга из внешней ссылки. Он меняет, какие сайты "
                         "идут через VPN, а какие напрямую. Убедитесь, что вы доверяете источнику "
                         "ссылки. Если сомневаетесь — нажмите «Отмена».")
                   : QStringLiteral(
                         "You are applying a routing profile from an external link. It changes "
                         "which sites go through the VPN and which go direct. Make sure you trust "
                         "the source of the link. If unsure, tap Cancel.");
}

void RoutingImportViewModel::start() {
    guardInvokable("RoutingImportViewModel.start", [this] {
        if (started_) {
            return;
        }
        // Set before the run starts, so a second call made while the dialog is still open already
        // finds it.
        started_ = true;
        spawn(run(), "RoutingImportViewModel.run");
    });
}

QCoro::Task<void> RoutingImportViewModel::run() {
    const QPointer<RoutingImportViewModel> self(this);
    // The holders live in the container, which outlives every page; only the page may go.
    RoutingImporter& importer = parts_.importer;
    SnackBarHost& snackBars = parts_.snackBars;
    LocaleNotifier& locale = parts_.locale;

    const AppStrings asked = locale.strings();
    const std::optional<bool> allowed = co_await parts_.dialogs.confirm(
        ConfirmDialogContent{asked.routingImportTitle(), consentMessage(asked.isRu()),
                             asked.allow(), asked.cancel()},
        /*dismissible=*/false);
    if (!self) {
        co_return;
    }
    // An empty optional also differs from true, so a dialog that ends without an answer counts as
    // a refusal.
    if (allowed != true) {
        emit goRequested(QStringLiteral("/"));
        co_return;
    }

    std::optional<RoutingImportOutcome> outcome;
    QString failure;
    try {
        outcome = co_await importer.applyLink(link_);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // Comes before the page check, so a failed import is reported even when the page has gone.
    if (!outcome) {
        // A store that failed to write: the error handler keeps it, the user sees it too.
        reportEscapedError("RoutingImportViewModel.run", failure.toStdString());
    }
    if (!self) {
        co_return;
    }
    // A listener may destroy the page here; what follows uses locals alone.
    emit goRequested(QStringLiteral("/"));
    snackBars.clearAll();
    // Read afresh, as the language may have changed during the import.
    const AppStrings strings = locale.strings();
    snackBars.showText(outcome ? outcome->message(strings) : strings.errorMessage(failure));
}

}  // namespace orvane
