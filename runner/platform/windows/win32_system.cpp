/*
 * Answers small questions about the process, its folders and the user's theme, and sets the title
 * bar colour. The functions share no state and turn a failed call into false, an empty string or
 * no value.
 */
#include "runner/platform/windows/win32_system.h"

#include <dwmapi.h>
#include <windows.h>

#include <array>

namespace orvane::win32 {

namespace {

// DWMWA_USE_IMMERSIVE_DARK_MODE, missing from older SDK headers.
constexpr DWORD kDwmUseImmersiveDarkMode = 20;

}  // namespace

bool tokenInAdministrators() {
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!::AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                    DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &administrators)) {
        return false;
    }
    // The null token stands for the caller's own. A group marked deny-only, as in an
    // administrator's token that is not elevated, does not count as membership.
    BOOL member = FALSE;
    if (!::CheckTokenMembership(nullptr, administrators, &member)) {
        member = FALSE;
    }
    ::FreeSid(administrators);
    return member != FALSE;
}

std::wstring modulePathShort() {
    std::array<wchar_t, MAX_PATH> buffer{};
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), MAX_PATH);
    // A path that fills the buffer was cut off.
    if (length == 0 || length >= MAX_PATH) {
        return {};
    }
    return std::wstring(buffer.data(), length);
}

std::wstring systemDirectory() {
    std::array<wchar_t, MAX_PATH> buffer{};
    const UINT length = ::GetSystemDirectoryW(buffer.data(), MAX_PATH);
    // When the buffer is too small the call returns the size it needs, so MAX_PATH or more means
    // that no path was copied.
    if (length == 0 || length >= MAX_PATH) {
        return {};
    }
    return std::wstring(buffer.data(), length);
}

std::wstring tempDirectory() {
    std::array<wchar_t, MAX_PATH + 1> buffer{};
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer.data());
    // The buffer has 261 places: a path of 260 characters and its terminator still fit, so only a
    // length above 260 is refused.
    if (length == 0 || length > MAX_PATH) {
        return {};
    }
    return std::wstring(buffer.data(), length);
}

std::optional<unsigned long> appsUseLightTheme() {
    DWORD value = 0;
    DWORD size = sizeof value;
    // RRF_RT_REG_DWORD makes the call fail on a value of another type.
    const LSTATUS status = ::RegGetValueW(
        HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
    if (status != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return value;
}

bool setTitleBarDark(void* window, bool dark) {
    // DWM reads a four-byte BOOL, so the address of the bool itself would not do.
    const BOOL useDark = dark ? TRUE : FALSE;
    return SUCCEEDED(::DwmSetWindowAttribute(static_cast<HWND>(window), kDwmUseImmersiveDarkMode,
                                             &useDark, sizeof useDark));
}

}  // namespace orvane::win32
