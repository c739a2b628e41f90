#pragma once

// The client's own updates: the one-line manifest on the maker's web host, the check against the
// running version, and the download of the installer, which is verified before the runner is
// asked to start it.

#include "app/core/network/maker_hosts.h"
#include "app/core/utils/errors.h"
#include "channel/installer_signature.h"

#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace orvane {

class MethodChannel;
class Scheduler;

struct AppUpdateManifest {
    QString version;
    QString build;
    // Empty when the manifest names no Windows installer.
    QString windowsUrl;

    // Null when the text is not a usable manifest.
    static std::optional<AppUpdateManifest> parse(QStringView text);

    [[nodiscard]] bool isNewerThan(QStringView runningVersion, QStringView runningBuild) const;
    // "1.2.0+70".
    [[nodiscard]] QString versionLabel() const;

    friend bool operator==(const AppUpdateManifest&, const AppUpdateManifest&) = default;
};

struct AppUpdateCheckResult {
    AppUpdateManifest manifest;
    // The running program's "<version> (<build>)".
    QString currentVersionLabel;

    [[nodiscard]] QString remoteVersionLabel() const { return manifest.versionLabel(); }
};

// A failure of the update service; its text is shown to the user as it stands.
class AppUpdateException : public AppError {
  public:
    using AppError::AppError;
    [[nodiscard]] QString message() const { return QString::fromUtf8(what()); }
};

// Asks the runner to start a verified installer, then ends the application.
class AppUpdateInstaller {
  public:
    using Quit = std::function<QCoro::Task<>()>;

    // Uses, but does not own, the channel.
    AppUpdateInstaller(MethodChannel& channel, Quit quit);

    // A refusal of the runner is thrown as its PlatformError, and nothing quits.
    QCoro::Task<> install(QString path);

  private:
    MethodChannel* channel_;
    Quit quit_;
};

class AppUpdateService {
  public:
    using Progress = std::function<void(double fraction)>;

    // The installer is downloaded into `tempDir`, verified against `trust` and then handed to
    // `installer` (none: downloadAndInstall only downloads and verifies).
    AppUpdateService(Scheduler& scheduler, MakerHosts hosts, InstallerTrust trust,
                     AppUpdateInstaller* installer, QString tempDir);

    static constexpr qint64 kMinInstallerBytes = 1024;
    // A detached signature is 64 bytes; a longer answer is not one.
    static constexpr qint64 kMaxSignatureBytes = 1024;

    // "<tempDir>/orvane_update.exe".
    static QString installerPath(const QString& tempDir);

    // Null when nothing newer is offered.
    QCoro::Task<std::optional<AppUpdateCheckResult>> checkForUpdate() const;
    // Quits the application when it succeeds.
    QCoro::Task<> downloadAndInstall(AppUpdateManifest manifest, Progress progress) const;
    // The installer at an https address, downloaded and verified; gives its path. Starts nothing.
    QCoro::Task<QString> downloadVerified(QString url, Progress progress) const;

  private:
    Scheduler* scheduler_;
    MakerHosts hosts_;
    InstallerTrust trust_;
    AppUpdateInstaller* installer_;
    QString tempDir_;
};

}  // namespace orvane
