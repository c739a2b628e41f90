#include <windows.h>

#include <array>
#include <string>

#include "runner/platform/autostart.h"
#include "runner/vpn_channel_handler.h"

namespace orvane::runner {

namespace {

// schtasks.exe from the system folder, with at most 15 s to finish; a scheduler still running
// then is left alone and counts as a failure.
bool runSchtasks(const std::u16string& arguments) {
    std::array<wchar_t, MAX_PATH> folder{};
    const UINT length = ::GetSystemDirectoryW(folder.data(), MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return false;
    }
    const std::u16string systemFolder(folder.data(), folder.data() + length);
    const std::u16string line = schtasksCommandLine(systemFolder, arguments);
    std::wstring commandLine(line.begin(), line.end());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                          nullptr, nullptr, &startup, &info)) {
        return false;
    }
    ::WaitForSingleObject(info.hProcess, 15000);
    DWORD code = 1;
    if (!::GetExitCodeProcess(info.hProcess, &code)) {
        code = 1;
    }
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    return code == 0;
}

}  // namespace

bool configureAutoStart(bool enable) {
    if (!enable) {
        return runSchtasks(schtasksArguments(false, {}));
    }
    std::array<wchar_t, MAX_PATH> buffer{};
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return false;
    }
    const std::u16string program(buffer.data(), buffer.data() + length);
    return runSchtasks(schtasksArguments(true, program));
}

}  // namespace orvane::runner
