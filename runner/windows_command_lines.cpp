/*
 * Builds the UTF-16 command lines that start the core, the route script and schtasks, and holds
 * the PowerShell text of the route script. The functions only join strings; running the result is
 * left to the caller. A schtasks call takes two steps: one function chooses the create or delete
 * arguments, the other puts the quoted program path in front of them. The script branches on the
 * same action word that its command line passes in.
 */
#include "runner/windows_command_lines.h"

namespace orvane::runner {

namespace {

// Keeps a path with spaces together as one argument. The text is copied without escaping, so it
// must not contain a double quote itself.
std::u16string inQuotes(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size() + 2);
    out += u'"';
    out += text;
    out += u'"';
    return out;
}

constexpr char kWindowsRouteScript[] = R"ps(param([string]$Action, [string]$ServerIP)
$ErrorActionPreference = 'SilentlyContinue'

function Resolve-ServerIPv4([string]$Name) {
    try {
        $address = [System.Net.Dns]::GetHostAddresses($Name) |
            Where-Object { $_.AddressFamily -eq 'InterNetwork' } | Select-Object -First 1
        if ($address) { return $address.IPAddressToString }
    } catch {}
    return $null
}

if ($Action -eq 'connect') {
    $default = Get-NetRoute -DestinationPrefix '0.0.0.0/0' -ErrorAction SilentlyContinue |
        Sort-Object -Property RouteMetric | Select-Object -First 1
    if ($ServerIP -ne '' -and $default) {
        try {
            $ip = Resolve-ServerIPv4 $ServerIP
            if ($ip) {
                route add $ip mask 255.255.255.255 $default.NextHop metric 1 if $default.ifIndex | Out-Null
            }
        } catch {}
    }
    $adapter = $null
    for ($i = 0; $i -lt 15; $i++) {
        $adapter = Get-NetAdapter -Name 'xray0' -ErrorAction SilentlyContinue
        if ($adapter) { break }
        Start-Sleep -Seconds 1
    }
    if (-not $adapter) { exit 0 }
    netsh interface ip set address name="xray0" static 10.0.0.2 255.255.255.0 | Out-Null
    netsh interface ip set dns name="xray0" static 1.1.1.1 | Out-Null
    route add 0.0.0.0 mask 128.0.0.0 10.0.0.2 metric 1 if $adapter.ifIndex | Out-Null
    route add 128.0.0.0 mask 128.0.0.0 10.0.0.2 metric 1 if $adapter.ifIndex | Out-Null
} elseif ($Action -eq 'disconnect') {
    route delete 0.0.0.0 mask 128.0.0.0 | Out-Null
    route delete 128.0.0.0 mask 128.0.0.0 | Out-Null
    if ($ServerIP -ne '') {
        try {
            $ip = Resolve-ServerIPv4 $ServerIP
            if ($ip) { route delete $ip mask 255.255.255.255 | Out-Null }
        } catch {}
    }
}
)ps";

}  // namespace

std::u16string coreCommandLine(std::u16string_view exe, std::u16string_view config) {
    return inQuotes(exe) + u" run -config " + inQuotes(config);
}

// The action goes in without quotes and so must be a single word, such as connect. The server is
// quoted even when it is empty; the script then skips the host route.
std::u16string routeScriptCommandLine(std::u16string_view script, std::u16string_view action,
                                      std::u16string_view server) {
    return u"powershell.exe -ExecutionPolicy Bypass -WindowStyle Hidden -File " + inQuotes(script) +
           u" -Action " + std::u16string(action) + u" -ServerIP " + inQuotes(server);
}

// Deleting needs only the task name, so `programPath` is ignored then. /F suppresses the prompt in
// both forms and lets a create replace an existing task.
std::u16string schtasksArguments(bool enable, std::u16string_view programPath) {
    std::u16string task = u"\"Orvane Autostart\"";
    if (!enable) {
        return u"/Delete /F /TN " + task;
    }
    // The task's command must be the path in double quotes; schtasks wants them escaped.
    return u"/Create /F /TN " + task + u" /SC ONLOGON /RL HIGHEST /TR \"\\\"" +
           std::u16string(programPath) + u"\\\"\"";
}

std::u16string schtasksCommandLine(std::u16string_view systemFolder,
                                   std::u16string_view arguments) {
    std::u16string exe(systemFolder);
    // Adds the separator only where it is missing: C:\Windows\System32 gets one, a folder that
    // ends in a slash does not, and an empty folder leaves plain schtasks.exe.
    if (!exe.empty() && exe.back() != u'\\' && exe.back() != u'/') {
        exe += u'\\';
    }
    exe += u"schtasks.exe";
    return inQuotes(exe) + u" " + std::u16string(arguments);
}

std::string_view windowsRouteScript() {
    return kWindowsRouteScript;
}

}  // namespace orvane::runner
