/*
 * Drives the update dialog through its state: a check may open it, an install downloads with
 * progress, and the end either closes it or leaves an error text in it. Opening and closing both
 * raise a generation counter, and a running download compares its own copy with it, so late
 * progress or results never reach a newer dialog. The task that opened the dialog stays suspended
 * until the closing signal. The factories at the end wire the installer and the service from the
 * container.
 */
#include "app/presentation/providers/update/app_update_notifier.h"

#include "app/core/async/spawn.h"
#include "app/l10n/app_strings.h"
#include "app/presentation/app/desktop/windows_desktop_integration.h"

#include <QDir>

#include <qcoro/qcorosignal.h>

#include <cmath>
#include <exception>

namespace orvane {

namespace {

// The text a failed download leaves in the dialog.
QString failureText(const std::exception_ptr& failure) {
    // Rethrowing lets the handlers sort the failure by type; the general handler comes last so
    // that the specific messages win. A platform error without a message, or a thrown object of
    // another type, gets the localized launch-failed text.
    try {
        std::rethrow_exception(failure);
    } catch (const AppUpdateException& e) {
        return e.message();
    } catch (const PlatformError& e) {
        return e.message().empty() ? AppStrings(CurrentAppLocale::locale()).installLaunchFailed()
                                   : QString::fromStdString(e.message());
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return AppStrings(CurrentAppLocale::locale()).installLaunchFailed();
}

QCoro::Task<> quitTheProgram() {
    if (WindowsDesktopIntegration* desktop = WindowsDesktopIntegration::instance()) {
        co_await desktop->quitCompletely();
    }
}

}  // namespace

AppUpdateNotifier::AppUpdateNotifier(AppUpdateService& service, QObject* parent)
    : StateHolder(AppUpdateState{}, parent), service_(service) {}

int AppUpdateNotifier::progressPercent() const {
    // Rounds to the nearest whole number: 0.426 gives 43.
    return static_cast<int>(std::lround(value().progress * 100));
}

QCoro::Task<> AppUpdateNotifier::checkAndPromptAppUpdate(QPointer<QObject> context) {
    std::optional<AppUpdateCheckResult> result;
    try {
        result = co_await service_.checkForUpdate();
    } catch (...) {
        // A failed check stays silent, and no dialog opens.
        co_return;
    }
    // The context may have been destroyed while the check was running, so it is tested only after
    // the wait.
    if (context.isNull() || !result) {
        co_return;
    }
    co_await showAppUpdateDialog(std::move(*result));
}

QCoro::Task<> AppUpdateNotifier::showAppUpdateDialog(AppUpdateCheckResult result) {
    ++generation_;
    offered_ = result.manifest;
    AppUpdateState open;
    open.dialogOpen = true;
    open.installedLabel = result.currentVersionLabel;
    open.offeredLabel = result.remoteVersionLabel();
    setValue(std::move(open));
    co_await qCoro(this, &AppUpdateNotifier::dialogClosed);
}

void AppUpdateNotifier::install() {
    spawn(installNow(), "update install");
}

void AppUpdateNotifier::close() {
    if (!value().dialogOpen) {
        return;
    }
    // Raised before the state is reset, so a download still running is already stale when
    // listeners react. The early return above keeps the signal to one emission per opening.
    ++generation_;
    setValue({});
    emit dialogClosed();
}

QCoro::Task<> AppUpdateNotifier::installNow() {
    // A second click during a download does nothing.
    if (!value().dialogOpen || value().downloading || !offered_) {
        co_return;
    }
    const std::uint64_t generation = generation_;
    const QPointer<AppUpdateNotifier> self(this);
    AppUpdateState downloading = value();
    downloading.downloading = true;
    downloading.progress = 0.0;
    downloading.errorText.clear();
    setValue(downloading);

    std::exception_ptr failure;
    try {
        // Named, not a temporary of the co_await expression: this compiler destroys such
        // temporaries twice.
        AppUpdateService::Progress progress = [self, generation](double fraction) {
            if (self && self->generation_ == generation) {
                AppUpdateState next = self->value();
                next.progress = fraction;
                self->setValue(next);
            }
        };
        // A copy leaves the offer in place, so the user can try again after a failure.
        AppUpdateManifest manifest = *offered_;
        co_await service_.downloadAndInstall(std::move(manifest), std::move(progress));
    } catch (...) {
        failure = std::current_exception();
    }
    // The pointer must be tested first, because generation_ is read through this object, which may
    // be gone after the wait.
    if (!self || generation_ != generation) {
        co_return;
    }
    if (!failure) {
        close();
        co_return;
    }
    // Starts from the current state, so the dialog stays open with its labels, and clearing
    // downloading allows another install.
    AppUpdateState failed = value();
    failed.downloading = false;
    failed.errorText = failureText(failure);
    setValue(failed);
}

std::unique_ptr<AppUpdateInstaller> HolderFactory<AppUpdateInstaller>::create(
    AppContainer& container) {
    return std::make_unique<AppUpdateInstaller>(container.platform().channel, &quitTheProgram);
}

std::unique_ptr<AppUpdateService> HolderFactory<AppUpdateService>::create(AppContainer& container) {
    return std::make_unique<AppUpdateService>(
        container.platform().scheduler, makerHosts(), buildInstallerTrust(),
        &container.get<AppUpdateInstaller>(), QDir::tempPath());
}

}  // namespace orvane
