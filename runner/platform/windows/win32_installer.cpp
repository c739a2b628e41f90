/*
 * Opens a file through the shell and asks again with elevation if access was denied.
 */
#include "runner/platform/windows/win32_installer.h"

#include <windows.h>

#include <shellapi.h>

namespace orvane::win32 {

bool shellOpen(const std::wstring& path) {
    auto result = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // The returned handle is really a number: above 32 is success, 32 or less an error code.
    if (result > 32) {
        return true;
    }
    if (result == SE_ERR_ACCESSDENIED) {
        result = reinterpret_cast<INT_PTR>(
            ::ShellExecuteW(nullptr, L"runas", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        return result > 32;
    }
    return false;
}

}  // namespace orvane::win32
