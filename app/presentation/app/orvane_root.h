#pragma once

// The root of the normal view tree, behind every page: it owns the router, decides which gate
// stands in front of the pages (terms, start view, PIN), runs the launch tasks and the launch
// update check once the user is past both, keeps the tray in step with the connection, serves the
// tray's quick connect and disconnect, and holds a link from outside until it may be opened.

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/core/async/scheduler.h"
#include "app/presentation/app/app_router.h"
#include "app/presentation/state/state_holder.h"

namespace orvane {

class AllServersProvider;
class AppLockNotifier;
class AppSettingsNotifier;
class ConnectNotifier;
class LaunchRefresh;
class OnboardingNotifier;
class SelectedServerController;
class ServerProfile;
class VpnPhaseProvider;
class VpnRepository;
class VpnStatsProvider;
class VpnToastProvider;
class WindowsDesktopIntegration;

struct RootDependencies {
    Scheduler& scheduler;
    OnboardingNotifier& onboarding;
    AppLockNotifier& lock;
    VpnToastProvider& toast;
    VpnStatsProvider& stats;
    VpnPhaseProvider& phase;
    AppSettingsNotifier& settings;
    AllServersProvider& servers;
    SelectedServerController& selection;
    ConnectNotifier& connection;
    VpnRepository& vpn;
    LaunchRefresh& launchRefresh;
    // None in tests without a tray.
    WindowsDesktopIntegration* desktop = nullptr;
    // The screens that exist (app_screens.h); the others show the placeholder.
    ScreenSet screens = {};
    // The tab shell's view model; none leaves the shell without one.
    ShellFactory shell = {};
};

class OrvaneRoot final : public QObject {
    Q_OBJECT
    // "terms", "start" (the lock state is being read), "lock" (the PIN page) or "app".
    Q_PROPERTY(QString gate READ gate NOTIFY gateChanged)
    // The last PIN given was wrong; cleared by the next one.
    Q_PROPERTY(bool pinRejected READ pinRejected NOTIFY pinRejectedChanged)
  public:
    // After this long in the background the app locks again when it comes back (with a PIN set).
    static constexpr std::chrono::seconds kRelockAfter{5};
    // The launch update check tries again this much later each time, while no page is shown yet.
    static constexpr std::chrono::milliseconds kUpdateCheckStep{200};
    static constexpr int kUpdateCheckTries = 3;

    using Task = std::function<QCoro::Task<>()>;

    OrvaneRoot(RootDependencies dependencies, std::optional<QString> initialLink,
               QObject* parent = nullptr);
    ~OrvaneRoot() override;

    // Attaches the listeners and the tray's actions, schedules what is already allowed and opens
    // the initial link after the next turn of the event loop (once the first frame is on its way).
    void start();

    [[nodiscard]] AppRouter& router() { return *router_; }
    [[nodiscard]] QString gate() const;
    [[nodiscard]] bool pinRejected() const { return pinRejected_; }

    // Onboarding done and the lock read and open (or no PIN).
    [[nodiscard]] bool canOpenExternalLink() const;
    // A newer link replaces an older one.
    void queueExternalLink(const QString& link);
    [[nodiscard]] const std::optional<QString>& pendingExternalLink() const { return pending_; }
    // Opens the pending link when allowed; a link that leads to no page is dropped.
    void openPendingExternalLinkIfAllowed();
    // A link handed over by a later start: queued, then opened when allowed.
    void takeExternalLink(const QString& link);

    // The launch update check: `check` (idle unless set) once a page can show its dialog, which
    // `viewShown` tells.
    void setUpdateCheck(Task check, std::function<bool()> viewShown);

    [[nodiscard]] bool launchTasksScheduled() const { return launchTasksScheduled_; }
    [[nodiscard]] bool updateCheckScheduled() const { return updateCheckScheduled_; }
    [[nodiscard]] int launchTaskRuns() const { return launchTaskRuns_; }
    [[nodiscard]] int updateCheckRuns() const { return updateCheckRuns_; }

    Q_INVOKABLE void acceptTerms();
    Q_INVOKABLE void submitPin(const QString& pin);

    // The tray's actions.
    static QCoro::Task<> quickConnect(QPointer<OrvaneRoot> self);
    static QCoro::Task<> quickDisconnect(QPointer<OrvaneRoot> self);

  public slots:
    // Locks again when the program comes back after kRelockAfter or more in the background.
    void applicationStateChanged(Qt::ApplicationState state);

  signals:
    void gateChanged();
    void pinRejectedChanged();
    // A one-shot message to show in a snack bar.
    void snackBar(const QString& text);
    // Every launch task has ended (failed ones included).
    void launchTasksFinished();

  private:
    using Self = QPointer<OrvaneRoot>;

    void attachListeners();
    void scheduleUpdateCheckWhenUnlocked();
    void scheduleLaunchTasksWhenUnlocked();
    [[nodiscard]] bool pastGates() const;
    void afterNextFrame(std::function<void()> fn);
    void pushTrayState();
    void setPinRejected(bool rejected);

    static QCoro::Task<> checkUpdatesOnLaunch(Self self);
    static QCoro::Task<> runLaunchTasks(Self self);
    static QCoro::Task<> autoConnect(Self self);
    static QCoro::Task<std::optional<ServerProfile>> serverForQuickConnect(Self self);
    static QCoro::Task<> verifyPin(Self self, QString pin);
    static QCoro::Task<> accept(Self self);

    RootDependencies deps_;
    AppRouter* router_ = nullptr;
    std::optional<QString> pending_;
    bool updateCheckScheduled_ = false;
    bool launchTasksScheduled_ = false;
    int updateCheckRuns_ = 0;
    int launchTaskRuns_ = 0;
    std::vector<std::pair<std::string, Task>> launchTasks_;
    Task updateCheck_;
    std::function<bool()> viewShown_;
    bool pinRejected_ = false;
    QString gate_;
    std::optional<TimePoint> backgroundSince_;
    std::vector<ListenerHandle> listeners_;
};

}  // namespace orvane
