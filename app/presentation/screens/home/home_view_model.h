#pragma once

// The Home page's connection panel: the power button's look and tap, the status under it, the
// snack bars of failed connects, and where the app bar's badge, dialog and add menu lead.
//
// The panel keeps no state of its own: everything is worked out again from the connection's
// values whenever one of them changes. The server groups below the panel are a separate part
// of the page.

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

#include "app/l10n/app_strings.h"
#include "app/presentation/app/route_table.h"
#include "app/presentation/state/app_container.h"
#include "app/presentation/state/state_holder.h"

namespace orvane {

class ConnectNotifier;
class LocaleNotifier;
class SelectedServerController;
class SnackBarHost;
class VpnPhaseProvider;
class VpnStatsProvider;

// What the panel is drawn from.
struct PowerInputs {
    bool connected = false;  // the newest statistics say a tunnel runs
    bool busy = false;       // a connect or disconnect is under way
    bool disconnecting = false;
    bool hasServer = false;  // a server is selected
    friend bool operator==(const PowerInputs&, const PowerInputs&) = default;
};

// The button's look, first match wins: busy before connected.
enum class PowerLook { busy, connected, ready, noServer };
// What a tap on the button does.
enum class PowerTap { forceStop, disconnect, connect, nothing };

[[nodiscard]] PowerLook powerLookOf(const PowerInputs& inputs);
[[nodiscard]] PowerTap powerTapOf(const PowerInputs& inputs);
// "busy", "connected", "ready", "noServer".
[[nodiscard]] QString memberName(PowerLook look);
// The snack bar's text for a failed connect: the permission text alone when the error names the
// missing permission, else the error as the channel gave it inside `connectionError`.
[[nodiscard]] QString connectFailureMessage(const QString& errorText, const AppStrings& strings);

// The connection as the panel sees it: its values, its failures and its three actions. None of
// the actions is waited for; their progress comes back through inputsChanged().
class HomeConnection : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    [[nodiscard]] virtual PowerInputs inputs() const = 0;
    // Connects to the selected server without a fast switch; nothing when none is selected.
    virtual void connectSelected() = 0;
    virtual void disconnect() = 0;
    virtual void forceStop() = 0;

  signals:
    void inputsChanged();
    // Every new failure of a connect, with the error's text.
    void connectFailed(const QString& errorText);
};

// The connection of the application: the connection holder, its phase, the statistics and the
// selected server.
class HolderHomeConnection final : public HomeConnection {
    Q_OBJECT
  public:
    HolderHomeConnection(ConnectNotifier& notifier, VpnPhaseProvider& phase,
                         VpnStatsProvider& stats, SelectedServerController& selection,
                         QObject* parent = nullptr);

    [[nodiscard]] PowerInputs inputs() const override;
    void connectSelected() override;
    void disconnect() override;
    void forceStop() override;

  private:
    ConnectNotifier& notifier_;
    VpnPhaseProvider& phase_;
    VpnStatsProvider& stats_;
    SelectedServerController& selection_;
    ListenerHandle failures_;
};

class HomeViewModel final : public QObject {
    Q_OBJECT
    // "busy", "connected", "ready" or "noServer" (memberName(PowerLook)).
    // The server groups below the power section (HomeServerGroupsViewModel); none in tests of
    // the panel alone.
    Q_PROPERTY(QObject* groups READ groups CONSTANT)
    Q_PROPERTY(QString look READ look NOTIFY changed)
    Q_PROPERTY(bool spinning READ spinning NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    // "busy" (amber), "good" (green) or "muted".
    Q_PROPERTY(QString statusTone READ statusTone NOTIFY changed)
    // The force-stop hint under the status; empty when none shows.
    Q_PROPERTY(QString hintText READ hintText NOTIFY changed)
    // The choose-a-server pill; empty when none shows.
    Q_PROPERTY(QString pillText READ pillText NOTIFY changed)
    // The add button's tooltip.
    Q_PROPERTY(QString addTooltip READ addTooltip NOTIFY changed)
    // The add menu's first entry.
    Q_PROPERTY(QString addServerLabel READ addServerLabel NOTIFY changed)
  public:
    static inline const QString kSettingsLocation = QStringLiteral("/settings");
    static inline const QString kAddLocation = QStringLiteral("/add");
    static inline const QString kAddOrvaneLocation = QStringLiteral("/add-orvane");

    // The connection, the snack bars and the language outlive the view model.
    HomeViewModel(HomeConnection& connection, SnackBarHost& snackBars, LocaleNotifier& locale,
                  QObject* parent = nullptr);

    static HomeViewModel* create(AppContainer& container, const RouteParameters& parameters,
                                 QObject* owner);

    [[nodiscard]] QObject* groups() const { return groups_; }
    [[nodiscard]] QString look() const { return memberName(powerLookOf(connection_.inputs())); }
    [[nodiscard]] bool spinning() const {
        return powerLookOf(connection_.inputs()) == PowerLook::busy;
    }
    [[nodiscard]] QString statusText() const;
    [[nodiscard]] QString statusTone() const;
    [[nodiscard]] QString hintText() const;
    [[nodiscard]] QString pillText() const;
    [[nodiscard]] QString addTooltip() const;
    [[nodiscard]] QString addServerLabel() const;

    // The power button: force stop, disconnect, connect or nothing, never waited for.
    Q_INVOKABLE void tapPower();
    // The beta dialog's help button, after the dialog closed.
    Q_INVOKABLE void openHelp() { emit navigateRequested(kSettingsLocation); }
    // The add menu's entries, after the sheet closed.
    Q_INVOKABLE void addServer() { emit navigateRequested(kAddLocation); }
    Q_INVOKABLE void addOrvaneSubscription() { emit navigateRequested(kAddOrvaneLocation); }

  signals:
    void changed();
    // The page goes to `location` (replacing the current one).
    void navigateRequested(const QString& location);

  private:
    QObject* groups_ = nullptr;
    [[nodiscard]] AppStrings strings() const;
    void showFailure(const QString& errorText);

    HomeConnection& connection_;
    SnackBarHost& snackBars_;
    LocaleNotifier& locale_;
};

}  // namespace orvane
