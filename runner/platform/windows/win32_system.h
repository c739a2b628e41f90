#pragma once

// Facts about this process and the user's session, read through plain Win32 calls.

#include <optional>
#include <string>

namespace orvane::win32 {

// Whether the caller's token is a member of the built-in Administrators group (S-1-5-32-544).
// False when the group's identifier cannot be built or the check fails.
bool tokenInAdministrators();

// The running program's full path, read into a buffer of 260 characters; empty when the query
// fails or the path does not fit.
std::wstring modulePathShort();

// The system folder (where schtasks.exe and powershell live); empty on failure.
std::wstring systemDirectory();

// The folder GetTempPathW reports, with its trailing separator; empty on failure.
std::wstring tempDirectory();

// "AppsUseLightTheme" of the current user's personalisation settings; none when it cannot be
// read.
std::optional<unsigned long> appsUseLightTheme();

// Asks DWM to draw the window's title bar dark or light. False when DWM refused.
bool setTitleBarDark(void* window, bool dark);

}  // namespace orvane::win32
