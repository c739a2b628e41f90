#pragma once

// The update prompt and its dialog. The launch check and the updates card ask the service for a
// newer version; when there is one the dialog opens with the installed and the offered version,
// downloads the installer with its progress on the user's word, and the service then starts it
// and ends the program. A failed download leaves the dialog open with the failure's text, so the
// user can try again or close it.

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/core/services/app_update_service.h"
#include "app/presentation/state/app_container.h"
#include "app/presentation/state/state_holder.h"

namespace orvane {

struct AppUpdateState {
    bool dialogOpen = false;
    // "<version> (<build>)" of the running program and "<version>+<build>" of the offered one.
    QString installedLabel;
    QString offeredLabel;
    bool downloading = false;
    double progress = 0.0;
    // Empty when there is none.
    QString errorText;

    friend bool operator==(const AppUpdateState&, const AppUpdateState&) = default;
};

class AppUpdateNotifier final : public StateHolder<AppUpdateState> {
    Q_OBJECT
    Q_PROPERTY(bool dialogOpen READ dialogOpen NOTIFY changed)
    Q_PROPERTY(QString installedLabel READ installedLabel NOTIFY changed)
    Q_PROPERTY(QString offeredLabel READ offeredLabel NOTIFY changed)
    Q_PROPERTY(bool downloading READ downloading NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    // Whole percent of the progress, for the label under the bar.
    Q_PROPERTY(int progressPercent READ progressPercent NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)

  public:
    explicit AppUpdateNotifier(AppUpdateService& service, QObject* parent = nullptr);

    [[nodiscard]] bool dialogOpen() const { return value().dialogOpen; }
    [[nodiscard]] QString installedLabel() const { return value().installedLabel; }
    [[nodiscard]] QString offeredLabel() const { return value().offeredLabel; }
    [[nodiscard]] bool downloading() const { return value().downloading; }
    [[nodiscard]] double progress() const { return value().progress; }
    [[nodiscard]] int progressPercent() const;
    [[nodiscard]] QString errorText() const { return value().errorText; }

    // The launch check: asks for a newer version and, when there is one and `context` is still
    // there, opens the dialog and completes when it closes. Every failure is swallowed.
    QCoro::Task<> checkAndPromptAppUpdate(QPointer<QObject> context);
    // Opens the dialog on `result` and completes when it closes.
    QCoro::Task<> showAppUpdateDialog(AppUpdateCheckResult result);

    // The dialog's "Update": downloads and installs; the program ends when that succeeds.
    Q_INVOKABLE void install();
    // "Later", or a tap outside the dialog.
    Q_INVOKABLE void close();

    // What install() runs.
    QCoro::Task<> installNow();

  signals:
    void dialogClosed();

  private:
    AppUpdateService& service_;
    std::optional<AppUpdateManifest> offered_;
    // Bumped whenever a dialog opens or closes: a download's reports for a dialog that is gone
    // change nothing.
    std::uint64_t generation_ = 0;
};

// Asks the runner through the container's channel; quitting goes through the program's tray
// integration.
template <>
struct HolderFactory<AppUpdateInstaller> {
    static std::unique_ptr<AppUpdateInstaller> create(AppContainer& container);
};

template <>
struct HolderFactory<AppUpdateService> {
    static std::unique_ptr<AppUpdateService> create(AppContainer& container);
};

template <>
struct HolderFactory<AppUpdateNotifier> {
    static std::unique_ptr<AppUpdateNotifier> create(AppContainer& container) {
        return std::make_unique<AppUpdateNotifier>(container.get<AppUpdateService>());
    }
};

}  // namespace orvane
