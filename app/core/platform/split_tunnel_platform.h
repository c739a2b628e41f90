#pragma once

// The programs installed on this machine, offered to the split-tunnel settings. Each platform has
// its own scan (a PowerShell script on Windows, the desktop entries of the XDG data folders on
// Linux); both hand their output to the same reader, under the same time limit.

#include "app/domain/entities/split_tunnel_app.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace orvane {

class Scheduler;

// What a scan leaves behind: its exit code and its standard output (UTF-8 JSON: an array of
// program objects, or one such object when exactly one program was found).
struct InstalledAppsScanOutput {
    int exitCode = 0;
    QByteArray output;
};

// How long a listing may take before its caller gets an empty list.
inline constexpr std::chrono::milliseconds kInstalledAppsLimit{20'000};

// Reads a scan's output. Never throws: a non-zero exit code, blank or malformed output, or any
// element that does not make a program record gives an empty list. A single object counts as a
// list of one; elements that are not objects are skipped; order is kept.
QList<SplitTunnelApp> readInstalledAppsOutput(const InstalledAppsScanOutput& scan);

// Waits for a running scan without blocking the loop and reads its output. After `limit` the
// caller gets an empty list; the scan is asked to stop through its future but is not waited for.
QCoro::Task<QList<SplitTunnelApp>> awaitInstalledApps(
    QFuture<InstalledAppsScanOutput> scan, Scheduler& scheduler,
    std::chrono::milliseconds limit = kInstalledAppsLimit);

// The Windows scan: a PowerShell script that lists Start-menu shortcuts and uninstall entries
// (kept here so that it can be checked anywhere). It contains no double quote, which the
// command-line round trip into powershell.exe would mangle.
QString installedAppsScanScript();

// The arguments powershell.exe is started with to run `script`.
QStringList powerShellArguments(const QString& script);

class SplitTunnelPlatform {
  public:
    // The installed programs with names and icons, ordered by name ignoring case. Never fails:
    // an empty list instead.
    static QCoro::Task<QList<SplitTunnelApp>> getInstalledApps();
    static QCoro::Task<QList<SplitTunnelApp>> getInstalledApps(Scheduler& scheduler);

    // Starts this platform's scan; the future carries its output.
    static QFuture<InstalledAppsScanOutput> startInstalledAppsScan();
};

}  // namespace orvane
