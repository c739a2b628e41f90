#include "app/core/platform/split_tunnel_platform.h"

#include <QProcess>
#include <QPromise>

#include <memory>

#include <windows.h>

namespace orvane {

namespace {

// The system's own PowerShell by absolute path: a bare "powershell.exe" would be looked up in the
// current folder and PATH first, where anyone could place a program of that name.
QString powerShellPath() {
    wchar_t buffer[MAX_PATH];
    const UINT length = GetSystemDirectoryW(buffer, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return {};
    }
    return QString::fromWCharArray(buffer, static_cast<int>(length)) +
           QStringLiteral("\\WindowsPowerShell\\v1.0\\powershell.exe");
}

}  // namespace

QFuture<InstalledAppsScanOutput> SplitTunnelPlatform::startInstalledAppsScan() {
    auto promise = std::make_shared<QPromise<InstalledAppsScanOutput>>();
    QFuture<InstalledAppsScanOutput> future = promise->future();
    promise->start();

    const QString program = powerShellPath();
    if (program.isEmpty()) {
        promise->addResult(InstalledAppsScanOutput{-1, {}});
        promise->finish();
        return future;
    }

    // The process outlives an abandoned wait and deletes itself once it ends.
    auto* process = new QProcess();
    process->setStandardErrorFile(QProcess::nullDevice());
    process->setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* arguments) { arguments->flags |= CREATE_NO_WINDOW; });
    QObject::connect(
        process, &QProcess::finished, process,
        [process, promise](int exitCode, QProcess::ExitStatus status) {
            const int code = status == QProcess::NormalExit ? exitCode : -1;
            promise->addResult(InstalledAppsScanOutput{code, process->readAllStandardOutput()});
            promise->finish();
            process->deleteLater();
        });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, promise](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart) {
                             return;
                         }
                         promise->addResult(InstalledAppsScanOutput{-1, {}});
                         promise->finish();
                         process->deleteLater();
                     });
    process->start(program, powerShellArguments(installedAppsScanScript()), QIODevice::ReadOnly);
    return future;
}

}  // namespace orvane
