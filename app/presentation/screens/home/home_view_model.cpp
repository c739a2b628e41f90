/*
 * Turns the state of the VPN connection into what the Home screen's power section shows and what a
 * tap on it does. Two pure functions map one snapshot of flags to a look and to a tap action, and
 * the view model's texts, tone and tap are derived from such snapshots. The connection object
 * gathers the flags from four application holders and merges their change notices into one signal,
 * which the view model passes on as its own, as it does for a language change. Failed connects
 * travel a separate signal and end as a snack bar.
 */
#include "app/presentation/screens/home/home_view_model.h"

#include "app/core/async/spawn.h"
#include "app/presentation/providers/appearance/locale_notifier.h"
#include "app/presentation/providers/connection/connect_notifier.h"
#include "app/presentation/providers/connection/selected_server_controller.h"
#include "app/presentation/providers/connection/vpn_phase_provider.h"
#include "app/presentation/providers/connection/vpn_stats_provider.h"
#include "app/presentation/screens/home/home_server_groups_view_model.h"
#include "app/presentation/widgets/snack_bar_host.h"

namespace orvane {

// The order of the checks settles overlapping flags: busy and connected both true gives busy, and
// connected without a selected server still gives connected. The selection counts only when
// neither of the others holds.
PowerLook powerLookOf(const PowerInputs& inputs) {
    if (inputs.busy) {
        return PowerLook::busy;
    }
    if (inputs.connected) {
        return PowerLook::connected;
    }
    return inputs.hasServer ? PowerLook::ready : PowerLook::noServer;
}

// Checks the flags in the same order as powerLookOf, so the action fits the look drawn from the
// same inputs. Change the two together.
PowerTap powerTapOf(const PowerInputs& inputs) {
    // Busy first: while a connect runs the statistics may still report the tunnel it replaces,
    // and a tap then must abandon the attempt, not start a disconnect behind it.
    if (inputs.busy) {
        return PowerTap::forceStop;
    }
    if (inputs.connected) {
        return PowerTap::disconnect;
    }
    return inputs.hasServer ? PowerTap::connect : PowerTap::nothing;
}

QString memberName(PowerLook look) {
    switch (look) {
        case PowerLook::busy:
            return QStringLiteral("busy");
        case PowerLook::connected:
            return QStringLiteral("connected");
        case PowerLook::ready:
            return QStringLiteral("ready");
        // Leaves the switch so that the final return also covers a value outside the enumerators.
        case PowerLook::noServer:
            break;
    }
    return QStringLiteral("noServer");
}

QString connectFailureMessage(const QString& errorText, const AppStrings& strings) {
    // A substring match, so the marker is found even when other text surrounds it. Any other error
    // is shown with its raw text inside the general message.
    if (errorText.contains(u"VPN_PERMISSION_DENIED")) {
        return strings.vpnPermissionDenied();
    }
    return strings.connectionError(errorText);
}

// --- the application's connection ---

HolderHomeConnection::HolderHomeConnection(ConnectNotifier& notifier, VpnPhaseProvider& phase,
                                           VpnStatsProvider& stats,
                                           SelectedServerController& selection, QObject* parent)
    : HomeConnection(parent),
      notifier_(notifier),
      phase_(phase),
      stats_(stats),
      selection_(selection) {
    for (HolderBase* holder :
         std::initializer_list<HolderBase*>{&notifier_, &phase_, &stats_, &selection_}) {
        // The signal carries no values: listeners call inputs() again, which reads all four
        // holders afresh.
        QObject::connect(holder, &HolderBase::changed, this, &HomeConnection::inputsChanged);
    }
    failures_ = notifier_.listen([this](const ConnectStatus*, const ConnectStatus& next) {
        if (next.hasError()) {
            emit connectFailed(next.errorText());
        }
    });
}

PowerInputs HolderHomeConnection::inputs() const {
    // The flags come from different holders, so combinations such as connected and busy together
    // can occur and are left for the callers to rank.
    return PowerInputs{.connected = stats_.connected(),
                       .busy = notifier_.isLoading(),
                       .disconnecting = phase_.value() == VpnPhase::disconnecting,
                       .hasServer = selection_.hasSelection()};
}

void HolderHomeConnection::connectSelected() {
    // Without a selection this does nothing, even if the selection went away after the tap was
    // decided.
    if (const auto& server = selection_.value()) {
        spawn(notifier_.connect(*server, false), "home connect");
    }
}

void HolderHomeConnection::disconnect() {
    spawn(notifier_.disconnect(), "home disconnect");
}

void HolderHomeConnection::forceStop() {
    notifier_.forceStop();
}

// --- the view model ---

HomeViewModel::HomeViewModel(HomeConnection& connection, SnackBarHost& snackBars,
                             LocaleNotifier& locale, QObject* parent)
    : QObject(parent), connection_(connection), snackBars_(snackBars), locale_(locale) {
    connect(&connection_, &HomeConnection::inputsChanged, this, &HomeViewModel::changed);
    connect(&connection_, &HomeConnection::connectFailed, this, &HomeViewModel::showFailure);
    connect(&locale_, &LocaleNotifier::changed, this, &HomeViewModel::changed);
}

HomeViewModel* HomeViewModel::create(AppContainer& container, const RouteParameters&,
                                     QObject* owner) {
    // The constructor takes the connection by reference, so it has to exist before the model and
    // can only be given its parent afterwards.
    auto* model = new HomeViewModel(
        *new HolderHomeConnection(
            container.get<ConnectNotifier>(), container.get<VpnPhaseProvider>(),
            container.get<VpnStatsProvider>(), container.get<SelectedServerController>()),
        container.get<SnackBarHost>(), container.get<LocaleNotifier>(), owner);
    // The model's connection lives and dies with it, and so do the groups.
    model->connection_.setParent(model);
    model->groups_ = HomeServerGroupsViewModel::create(container, model);
    return model;
}

AppStrings HomeViewModel::strings() const {
    return locale_.strings();
}

QString HomeViewModel::statusText() const {
    const PowerInputs inputs = connection_.inputs();
    switch (powerLookOf(inputs)) {
        case PowerLook::busy:
            // The disconnecting phase matters only while busy: with busy false and connected true
            // the text stays "connected", whatever the phase says.
            return inputs.disconnecting ? strings().disconnecting() : strings().connecting();
        case PowerLook::connected:
            return strings().connected();
        case PowerLook::ready:
        case PowerLook::noServer:
            break;
    }
    return strings().notConnected();
}

QString HomeViewModel::statusTone() const {
    switch (powerLookOf(connection_.inputs())) {
        case PowerLook::busy:
            return QStringLiteral("busy");
        case PowerLook::connected:
            return QStringLiteral("good");
        case PowerLook::ready:
        case PowerLook::noServer:
            break;
    }
    return QStringLiteral("muted");
}

QString HomeViewModel::hintText() const {
    return connection_.inputs().busy ? strings().forceStopHint() : QString();
}

QString HomeViewModel::pillText() const {
    // Shown whenever there is neither a tunnel nor a selection, busy or not.
    const PowerInputs inputs = connection_.inputs();
    // Tests the flags directly instead of the look, because a busy state without a server has the
    // look busy and would hide the pill.
    return !inputs.connected && !inputs.hasServer ? strings().chooseServerFirst() : QString();
}

QString HomeViewModel::addTooltip() const {
    return strings().addSubscription();
}

QString HomeViewModel::addServerLabel() const {
    return strings().isRu() ? QStringLiteral("Добавить подписку")
                            : QStringLiteral("Add subscription");
}

void HomeViewModel::tapPower() {
    // Inputs are read at the moment of the tap, so the action follows the current state even if
    // the screen was drawn from an earlier one.
    switch (powerTapOf(connection_.inputs())) {
        case PowerTap::forceStop:
            connection_.forceStop();
            break;
        case PowerTap::disconnect:
            connection_.disconnect();
            break;
        case PowerTap::connect:
            connection_.connectSelected();
            break;
        case PowerTap::nothing:
            break;
    }
}

void HomeViewModel::showFailure(const QString& errorText) {
    // A plain snack bar: whatever is on screen stays and this one waits its turn.
    snackBars_.showText(connectFailureMessage(errorText, strings()));
}

}  // namespace orvane
