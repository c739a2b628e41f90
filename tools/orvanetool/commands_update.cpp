// `update manifest TEXT [--running VERSION BUILD]`: how the program reads a manifest text.
// `update check [--web URL] [--ca FILE] [--running VERSION BUILD]`: the update check against the
// web host, as the program makes it.
// `update download URL --key PEM --dir DIR [--ca FILE]`: downloads an installer into DIR as the
// program does, with its progress, and verifies its signature against the key in PEM. It never
// starts the installer.

#include "app/core/async/scheduler.h"
#include "app/core/services/app_update_service.h"
#include "app/core/services/app_version_service.h"
#include "tools/orvanetool/command.h"
#include "tools/orvanetool/maker_options.h"

#include <QFile>

namespace orvane::tool {
namespace {

// Removes "--running VERSION BUILD"; false when absent, `bad` when a value is missing.
bool takeRunning(QStringList& args, QString& version, QString& build, bool& bad) {
    const qsizetype at = args.indexOf(u"--running"_qs);
    if (at < 0) {
        return false;
    }
    if (at + 2 >= args.size()) {
        bad = true;
        return false;
    }
    version = args[at + 1];
    build = args[at + 2];
    args.remove(at, 3);
    return true;
}

void printManifest(const AppUpdateManifest& manifest, ToolIo& io) {
    io.out << "version " << manifest.version << '\n'
           << "build " << manifest.build << '\n'
           << "label " << manifest.versionLabel() << '\n'
           << "windowsUrl " << manifest.windowsUrl << '\n';
}

QCoro::Task<int> manifestCommand(QStringList args, ToolIo& io) {
    bool bad = false;
    QString version;
    QString build;
    const bool running = takeRunning(args, version, build, bad);
    if (bad || args.size() != 1) {
        co_return kExitUsage;
    }
    const auto manifest = AppUpdateManifest::parse(args[0]);
    if (!manifest) {
        io.out << "not a usable manifest\n";
        co_return kExitFailure;
    }
    printManifest(*manifest, io);
    if (running) {
        io.out << "newer " << (manifest->isNewerThan(version, build) ? "yes" : "no") << '\n';
    }
    co_return 0;
}

QCoro::Task<int> checkCommand(QStringList args, ToolIo& io) {
    bool bad = false;
    QString version;
    QString build;
    const bool running = takeRunning(args, version, build, bad);
    const MakerHosts hosts = takeMakerHostOptions(args, bad);
    if (bad || !args.isEmpty()) {
        co_return kExitUsage;
    }
    if (running) {
        AppVersionService::setValuesForTesting(version, build);
    } else {
        co_await AppVersionService::init();
    }
    QtScheduler scheduler;
    const AppUpdateService service(scheduler, hosts, {}, nullptr, QString());
    auto check = service.checkForUpdate();
    const std::optional<AppUpdateCheckResult> result = co_await std::move(check);
    if (!result) {
        io.out << "nothing newer than " << AppVersionService::versionLabel() << '\n';
        co_return 0;
    }
    io.out << "offered " << result->remoteVersionLabel() << " (running "
           << result->currentVersionLabel << ")\n";
    printManifest(result->manifest, io);
    co_return 0;
}

QCoro::Task<int> downloadCommand(QStringList args, ToolIo& io) {
    bool bad = false;
    const QString keyFile = takeOption(args, u"--key"_qs, bad);
    const QString dir = takeOption(args, u"--dir"_qs, bad);
    const MakerHosts hosts = takeMakerHostOptions(args, bad);
    if (bad || args.size() != 1 || keyFile.isEmpty() || dir.isEmpty()) {
        co_return kExitUsage;
    }
    QFile key(keyFile);
    if (!key.open(QIODevice::ReadOnly)) {
        io.err << "cannot read " << keyFile << '\n';
        co_return kExitFailure;
    }
    InstallerTrust trust{key.readAll().toStdString(), {}};
    QtScheduler scheduler;
    const AppUpdateService service(scheduler, hosts, std::move(trust), nullptr, dir);
    int lastPercent = -1;
    auto download = service.downloadVerified(args[0], [&io, &lastPercent](double fraction) {
        // One line per whole percent, so that a large file does not flood the output.
        const int percent = static_cast<int>(fraction * 100);
        if (percent != lastPercent) {
            lastPercent = percent;
            io.out << "progress " << QString::number(fraction, 'f', 2) << '\n';
            io.out.flush();
        }
    });
    const QString path = co_await std::move(download);
    io.out << "verified " << path << '\n';
    co_return 0;
}

QCoro::Task<int> updateCommand(QStringList args, ToolIo& io) {
    if (args.isEmpty()) {
        co_return kExitUsage;
    }
    const QString what = args.takeFirst();
    if (what == u"manifest") {
        co_return co_await manifestCommand(args, io);
    }
    if (what == u"check") {
        co_return co_await checkCommand(args, io);
    }
    if (what == u"download") {
        co_return co_await downloadCommand(args, io);
    }
    co_return kExitUsage;
}

const CommandRegistration update{
    {"update",
     "manifest TEXT [--running VERSION BUILD] | check [--web URL] [--ca FILE] "
     "[--running VERSION BUILD] | download URL --key PEM --dir DIR [--ca FILE]",
     "read an update manifest, run the update check, or download and verify an installer "
     "(never started)",
     &updateCommand}};

}  // namespace
}  // namespace orvane::tool
