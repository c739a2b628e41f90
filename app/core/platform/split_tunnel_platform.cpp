/*
 * Lists the installed programs by starting a platform scan, waiting for it under a time limit and
 * reading its JSON output. getInstalledApps starts the scan and passes its future to
 * awaitInstalledApps, which hands a finished result to readInstalledAppsOutput. A failure at any
 * of these stages becomes an empty list, so callers can't tell it from a machine with no programs.
 * The Windows scan's script and its powershell.exe arguments are built here as plain text, without
 * running anything.
 */
#include "app/core/platform/split_tunnel_platform.h"

#include "app/core/async/scheduler.h"
#include "app/core/utils/json.h"
#include "app/core/utils/text.h"
#include "app/core/utils/utf8.h"

#include <QFutureWatcher>
#include <QObject>

#include <qcoro/qcorosignal.h>

#include <exception>
#include <memory>

namespace orvane {

namespace {

// Whichever comes first, the scan's end or the time limit, fires `settled`.
class ScanRace : public QObject {
    Q_OBJECT
  signals:
    // Does not say who fired it, and may fire twice; the waiter asks the future which side won.
    void settled();
};

}  // namespace

QList<SplitTunnelApp> readInstalledAppsOutput(const InstalledAppsScanOutput& scan) {
    if (scan.exitCode != 0) {
        return {};
    }
    try {
        // Strict decoding refuses a bad byte instead of putting a replacement character into a
        // program's path.
        const std::optional<QString> text = decodeUtf8Strict(scan.output);
        if (!text) {
            return {};
        }
        const QString trimmed = trimText(*text);
        // The PowerShell script prints nothing when it finds no program, so blank output is a
        // normal result.
        if (trimmed.isEmpty()) {
            return {};
        }
        const std::optional<Json> parsed = tryParseUntrustedJson(encodeUtf8String(trimmed));
        if (!parsed) {
            return {};
        }
        // ConvertTo-Json writes a lone item without brackets, so {"appName":"A"} is wrapped to
        // [{"appName":"A"}]. A bare number is wrapped as well and then skipped below, which gives
        // an empty list.
        Json elements = parsed->is_array() ? *parsed : Json::array({*parsed});
        QList<SplitTunnelApp> apps;
        for (const Json& element : elements) {
            if (element.is_object()) {
                apps.append(SplitTunnelApp::fromMap(element));
            }
        }
        return apps;
    } catch (const std::exception&) {
        // One unreadable record spoils the whole listing rather than hiding a program silently.
        return {};
    }
}

// The future is copied into the coroutine frame, but the scheduler is held by reference and must
// outlive the returned task.
QCoro::Task<QList<SplitTunnelApp>> awaitInstalledApps(QFuture<InstalledAppsScanOutput> scan,
                                                      Scheduler& scheduler,
                                                      std::chrono::milliseconds limit) {
    // Declared before the watcher and the timer handle, so it is destroyed after both, which fire
    // signals at it.
    const auto race = std::make_unique<ScanRace>();
    QFutureWatcher<InstalledAppsScanOutput> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, race.get(), &ScanRace::settled);
    ScanRace* raceObject = race.get();
    const TimerHandle timer =
        scheduler.singleShot(limit, [raceObject] { emit raceObject->settled(); });
    // Set after the connect above, so that the finished signal of a scan that ends early is not
    // missed.
    watcher.setFuture(scan);
    // A finished scan needs no wait. One that ends between this check and the co_await is still
    // noticed, since the watcher reports through the event loop.
    if (!scan.isFinished()) {
        auto settled = qCoro(raceObject, &ScanRace::settled);
        co_await settled;
    }
    // Decided by the future's state and not by who woke the wait: a scan that ends just as the
    // limit expires still has its result used.
    if (!scan.isFinished()) {
        // A scan that runs in this process stops at its next entry; a scan process is left alone.
        scan.cancel();
        co_return QList<SplitTunnelApp>();
    }
    try {
        // result() needs a stored result, which a cancelled scan may lack.
        if (scan.isCanceled() || scan.resultCount() == 0) {
            co_return QList<SplitTunnelApp>();
        }
        co_return readInstalledAppsOutput(scan.result());
    } catch (...) {
        // A scan that failed hands its exception over through the future.
    }
    // Reached only through the catch above; the other paths have returned.
    co_return QList<SplitTunnelApp>();
}

// Start-menu shortcuts go first and uninstall entries second; Add-Program keeps the first entry
// for each lower-cased path, so the shortcut's name wins over DisplayName. It cuts the path after
// the first '.exe', because DisplayIcon may carry an icon index: in C:\A\a.exe,0 the match is at
// 6, so the first 10 characters, C:\A\a.exe, remain. Paths that do not exist are left out, and an
// icon that can't be extracted becomes null without losing its program. The console encoding is
// set to UTF-8 before any output because the reader decodes strictly.
QString installedAppsScanScript() {
    // [char]34 stands for the double quote the script must strip from paths.
    static const char* const kLines[] = {
        "$ErrorActionPreference = 'SilentlyContinue'",
        "$utf8 = New-Object System.Text.UTF8Encoding($false)",
        "[Console]::OutputEncoding = $utf8",
        "$OutputEncoding = $utf8",
        "$items = New-Object System.Collections.ArrayList",
        "$seen = New-Object 'System.Collections.Generic.HashSet[string]'",
        "Add-Type -AssemblyName System.Drawing",
        "function Get-IconBase64([string]$path) {",
        "  try {",
        "    $icon = [System.Drawing.Icon]::ExtractAssociatedIcon($path)",
        "    if ($null -eq $icon) { return $null }",
        "    $bitmap = $icon.ToBitmap()",
        "    $stream = New-Object System.IO.MemoryStream",
        "    $bitmap.Save($stream, [System.Drawing.Imaging.ImageFormat]::Png)",
        "    $base64 = [Convert]::ToBase64String($stream.ToArray())",
        "    $stream.Dispose(); $bitmap.Dispose(); $icon.Dispose()",
        "    return $base64",
        "  } catch { return $null }",
        "}",
        "function Add-Program([string]$name, [string]$path) {",
        "  if ([string]::IsNullOrWhiteSpace($name) -or [string]::IsNullOrWhiteSpace($path)) { "
        "return }",
        "  $p = [Environment]::ExpandEnvironmentVariables($path.Trim([char]34))",
        "  $i = $p.IndexOf('.exe', [StringComparison]::OrdinalIgnoreCase)",
        "  if ($i -ge 0) { $p = $p.Substring(0, $i + 4) }",
        "  if ([string]::IsNullOrWhiteSpace($p)) { return }",
        "  if (-not (Test-Path -LiteralPath $p)) { return }",
        "  $key = $p.ToLowerInvariant()",
        "  if (-not $seen.Add($key)) { return }",
        "  [void]$items.Add([pscustomobject]@{ packageName = $p; appName = $name; "
        "iconBase64 = (Get-IconBase64 $p); isSystemApp = $false })",
        "}",
        "$shell = $null",
        "try { $shell = New-Object -ComObject WScript.Shell } catch { $shell = $null }",
        "if ($null -ne $shell) {",
        "  foreach ($base in @($env:ProgramData, $env:APPDATA)) {",
        "    if ([string]::IsNullOrEmpty($base)) { continue }",
        "    $dir = Join-Path $base 'Microsoft\\Windows\\Start Menu\\Programs'",
        "    if (-not (Test-Path -LiteralPath $dir)) { continue }",
        "    Get-ChildItem -LiteralPath $dir -Filter *.lnk -Recurse -File -ErrorAction "
        "SilentlyContinue |",
        "      ForEach-Object {",
        "        try { Add-Program $_.BaseName $shell.CreateShortcut($_.FullName).TargetPath } "
        "catch {}",
        "      }",
        "  }",
        "}",
        "foreach ($key in @('HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall',",
        "    'HKLM:\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall',",
        "    'HKLM:\\Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall')) {",
        "  Get-ChildItem -LiteralPath $key -ErrorAction SilentlyContinue | ForEach-Object {",
        "    try {",
        "      $entry = Get-ItemProperty -LiteralPath $_.PSPath -ErrorAction SilentlyContinue",
        "      if ($entry -and $entry.DisplayIcon) { Add-Program $entry.DisplayName "
        "$entry.DisplayIcon }",
        "    } catch {}",
        "  }",
        "}",
        "$items | Sort-Object -Property appName | ConvertTo-Json -Compress -Depth 3",
    };
    // Adjacent literals without a comma form one script line. A comma left out between two entries
    // would therefore fuse two statements, as the newline is added per entry.
    QStringList lines;
    for (const char* line : kLines) {
        lines.append(QString::fromUtf8(line));
    }
    return lines.join(QLatin1Char('\n'));
}

// -Command must stay last, since powershell.exe takes what follows it as script text. -NoProfile
// keeps a user's profile from printing into the JSON, and -NonInteractive keeps a prompt from
// holding up the scan.
QStringList powerShellArguments(const QString& script) {
    return {QStringLiteral("-NoProfile"),       QStringLiteral("-NonInteractive"),
            QStringLiteral("-ExecutionPolicy"), QStringLiteral("Bypass"),
            QStringLiteral("-Command"),         script};
}

QCoro::Task<QList<SplitTunnelApp>> SplitTunnelPlatform::getInstalledApps() {
    QtScheduler scheduler;
    auto listing = getInstalledApps(scheduler);
    // Awaited here rather than returned, so that the local scheduler lives until the listing is
    // done.
    co_return co_await listing;
}

QCoro::Task<QList<SplitTunnelApp>> SplitTunnelPlatform::getInstalledApps(Scheduler& scheduler) {
    QFuture<InstalledAppsScanOutput> scan;
    // Covers a scan that can't be started; one that fails later is handled in awaitInstalledApps.
    try {
        scan = startInstalledAppsScan();
    } catch (const std::exception&) {
        co_return QList<SplitTunnelApp>();
    }
    // The default limit of 20 seconds counts from here, once the scan has been started.
    auto listing = awaitInstalledApps(scan, scheduler);
    co_return co_await listing;
}

}  // namespace orvane

#include "split_tunnel_platform.moc"
