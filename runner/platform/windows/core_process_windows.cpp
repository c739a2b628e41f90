#include <windows.h>

#include <string>

#include "runner/platform/core_process.h"
#include "runner/vpn_channel_handler.h"

namespace orvane::runner {

struct CoreProcess::Native {
    PROCESS_INFORMATION info{};
    HANDLE job = nullptr;
};

CoreProcess::CoreProcess(std::unique_ptr<Native> native) : native_(std::move(native)) {}

CoreProcess::~CoreProcess() {
    if (native_->info.hThread != nullptr) {
        ::CloseHandle(native_->info.hThread);
    }
    if (native_->info.hProcess != nullptr) {
        ::CloseHandle(native_->info.hProcess);
    }
    if (native_->job != nullptr) {
        ::CloseHandle(native_->job);
    }
}

std::unique_ptr<CoreProcess> CoreProcess::start(const std::filesystem::path& exe,
                                                const std::filesystem::path& config) {
    const std::u16string line =
        coreCommandLine(std::u16string(exe.native().begin(), exe.native().end()),
                        std::u16string(config.native().begin(), config.native().end()));
    std::wstring commandLine(line.begin(), line.end());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    auto native = std::make_unique<Native>();
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                          nullptr, nullptr, &startup, &native->info)) {
        return nullptr;
    }
    // A job that kills its processes when the runner's last handle goes: the core dies with the
    // runner even when the runner is killed.
    native->job = ::CreateJobObjectW(nullptr, nullptr);
    if (native->job != nullptr) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        ::SetInformationJobObject(native->job, JobObjectExtendedLimitInformation, &limits,
                                  sizeof limits);
        ::AssignProcessToJobObject(native->job, native->info.hProcess);
    }
    return std::unique_ptr<CoreProcess>(new CoreProcess(std::move(native)));
}

void CoreProcess::terminate() {
    ::TerminateProcess(native_->info.hProcess, 0);
}

bool CoreProcess::hasExited() {
    DWORD code = STILL_ACTIVE;
    if (!::GetExitCodeProcess(native_->info.hProcess, &code)) {
        return false;
    }
    return code != STILL_ACTIVE;
}

std::optional<IoCounters> CoreProcess::ioCounters() const {
    IO_COUNTERS counters{};
    if (!::GetProcessIoCounters(native_->info.hProcess, &counters)) {
        return std::nullopt;
    }
    return IoCounters{counters.ReadTransferCount, counters.WriteTransferCount};
}

std::int64_t CoreProcess::pid() const {
    return native_->info.dwProcessId;
}

}  // namespace orvane::runner
