/*
 * Checks the command lines the program builds for its core, its route script and the task
 * scheduler by splitting them again and comparing the pieces. A round trip tests the quoting by
 * its effect, not by its exact spelling. The embedded route script is checked as well, since its
 * parameters have to fit the command line that starts it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/platform/windows/win32_command_line.h"
#include "runner/windows_command_lines.h"

namespace orvane::runner {
namespace {

// Copies unit by unit, which keeps surrogate pairs intact because wchar_t is 16 bits on Windows.
std::wstring wide(const std::u16string& text) {
    return std::wstring(text.begin(), text.end());
}

std::vector<std::wstring> split(const std::u16string& commandLine) {
    return win32::splitCommandLine(wide(commandLine));
}

// What the program builds must come apart, by the system's own splitting rules, into exactly the
// arguments it meant, even with spaces in the paths.
TEST(WindowsCommandLinesTest, SplitBackIntoTheIntendedArguments) {
    // Both paths contain a space; unquoted, the first would break into "C:\Program" and
    // "Files\Orvane\orvane-core.exe".
    EXPECT_EQ(split(coreCommandLine(u"C:\\Program Files\\Orvane\\orvane-core.exe",
                                    u"C:\\Users\\A B\\orvane_xray_config.json")),
              (std::vector<std::wstring>{L"C:\\Program Files\\Orvane\\orvane-core.exe", L"run",
                                         L"-config", L"C:\\Users\\A B\\orvane_xray_config.json"}));

    EXPECT_EQ(split(routeScriptCommandLine(u"C:\\Program Files\\Orvane\\orvane_vpn_route.ps1",
                                           u"connect", u"203.0.113.7")),
              (std::vector<std::wstring>{L"powershell.exe", L"-ExecutionPolicy", L"Bypass",
                                         L"-WindowStyle", L"Hidden", L"-File",
                                         L"C:\\Program Files\\Orvane\\orvane_vpn_route.ps1",
                                         L"-Action", L"connect", L"-ServerIP", L"203.0.113.7"}));

    // The task's command keeps its own quotes, so a program path with spaces runs as one path.
    const std::u16string create =
        schtasksCommandLine(u"C:\\Windows\\system32",
                            schtasksArguments(true, u"C:\\Program Files\\Orvane\\orvane.exe"));
    // The last element still has its quotes after splitting, so they must be escaped on the
    // command line and not merely wrap the argument.
    EXPECT_EQ(split(create), (std::vector<std::wstring>{
                                 L"C:\\Windows\\system32\\schtasks.exe", L"/Create", L"/F", L"/TN",
                                 L"Orvane Autostart", L"/SC", L"ONLOGON", L"/RL", L"HIGHEST",
                                 L"/TR", L"\"C:\\Program Files\\Orvane\\orvane.exe\""}));
    // The folder ends in a backslash here and has none above, yet both give a single separator
    // before schtasks.exe. With false the delete form comes out and the empty program path leaves
    // no argument behind.
    EXPECT_EQ(split(schtasksCommandLine(u"C:\\Windows\\system32\\", schtasksArguments(false, u""))),
              (std::vector<std::wstring>{L"C:\\Windows\\system32\\schtasks.exe", L"/Delete", L"/F",
                                         L"/TN", L"Orvane Autostart"}));
}

TEST(WindowsCommandLinesTest, RouteScriptTakesActionAndServer) {
    const std::string_view script = windowsRouteScript();
    // rfind from position 0 can match at the start alone, so this is a prefix test. PowerShell
    // wants param before other statements, and the two names are those passed as -Action and
    // -ServerIP.
    EXPECT_EQ(script.rfind("param([string]$Action, [string]$ServerIP)", 0), 0u);
    EXPECT_EQ(script.find('\0'), std::string_view::npos);
    for (const char c : script) {
        // Where char is signed, a byte of 0x80 or more would be negative and pass without the
        // cast.
        EXPECT_LT(static_cast<unsigned char>(c), 0x80) << "the script is plain ASCII";
    }
}

}  // namespace
}  // namespace orvane::runner
