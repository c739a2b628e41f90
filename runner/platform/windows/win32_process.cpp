/*
 * Starts programs without a window and then keeps them as an object, waits for them for a limited
 * time, or lets them go. All three ways use one creation helper, but only the kept process is put
 * in a job that kills on close. The object owns the process and job handles until its destructor,
 * and its queries and terminate work on the process handle.
 */
#include "runner/platform/windows/win32_process.h"

#include <windows.h>

namespace orvane::win32 {

namespace {

constexpr DWORD kStillActive = 259;  // STILL_ACTIVE, without its NTSTATUS cast

// CreateProcessW may write into the command line, so it gets a private, terminated copy.
bool createHidden(const std::wstring& commandLine, DWORD extraFlags, PROCESS_INFORMATION& info) {
    std::wstring buffer = commandLine;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    return ::CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE,
                            CREATE_NO_WINDOW | extraFlags, nullptr, nullptr, &startup,
                            &info) != FALSE;
}

}  // namespace

// The job is optional: if it cannot be created, configured or assigned, the program still runs,
// but destroying the object then no longer ends it.
std::unique_ptr<HiddenProcess> HiddenProcess::start(const std::wstring& commandLine) {
    HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
    if (job != nullptr) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits,
                                       sizeof limits)) {
            ::CloseHandle(job);
            job = nullptr;
        }
    }
    // Suspended until it is in the job: a program that starts another at once would otherwise
    // leave that one outside.
    PROCESS_INFORMATION info{};
    if (!createHidden(commandLine, CREATE_SUSPENDED, info)) {
        if (job != nullptr) {
            ::CloseHandle(job);
        }
        return nullptr;
    }
    if (job != nullptr && !::AssignProcessToJobObject(job, info.hProcess)) {
        ::CloseHandle(job);
        job = nullptr;
    }
    ::ResumeThread(info.hThread);
    ::CloseHandle(info.hThread);

    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<HiddenProcess> process(new HiddenProcess());
    process->process_ = info.hProcess;
    process->job_ = job;
    process->pid_ = info.dwProcessId;
    return process;
}

HiddenProcess::~HiddenProcess() {
    if (process_ != nullptr) {
        ::CloseHandle(process_);
    }
    // Closing process_ above ends nothing; it is the last job handle that takes the process and
    // its children down.
    if (job_ != nullptr) {
        ::CloseHandle(job_);
    }
}

// Ends this process alone; programs it started go when the job is closed. If TerminateProcess
// fails, as it does on a process that has already ended, there is no wait.
void HiddenProcess::terminate(unsigned exitCode, unsigned long waitMs) {
    // The end is asynchronous; the caller wipes files the process had open right after this.
    if (::TerminateProcess(process_, exitCode)) {
        ::WaitForSingleObject(process_, waitMs);
    }
}

bool HiddenProcess::hasExited() const {
    DWORD code = kStillActive;
    if (!::GetExitCodeProcess(process_, &code)) {
        return false;
    }
    // A process may itself exit with 259; the wait tells the two apart.
    return code != kStillActive || ::WaitForSingleObject(process_, 0) == WAIT_OBJECT_0;
}

// A timeout and a failed wait both give false, so false does not prove that the process still
// runs.
bool HiddenProcess::waitForExit(unsigned long ms) const {
    return ::WaitForSingleObject(process_, ms) == WAIT_OBJECT_0;
}

// Asks hasExited first, because GetExitCodeProcess also succeeds on a running process and would
// hand back 259 as its result.
std::optional<unsigned long> HiddenProcess::exitCode() const {
    DWORD code = 0;
    if (!hasExited() || !::GetExitCodeProcess(process_, &code)) {
        return std::nullopt;
    }
    return code;
}

std::optional<runner::IoCounters> HiddenProcess::ioCounters() const {
    IO_COUNTERS counters{};
    if (!::GetProcessIoCounters(process_, &counters)) {
        return std::nullopt;
    }
    return runner::IoCounters{counters.ReadTransferCount, counters.WriteTransferCount};
}

std::optional<unsigned long> runHidden(const std::wstring& commandLine, unsigned long timeoutMs) {
    PROCESS_INFORMATION info{};
    if (!createHidden(commandLine, 0, info)) {
        return std::nullopt;
    }
    ::CloseHandle(info.hThread);
    // Stays empty on a timeout. No job holds this program, so closing its handle below does not
    // stop it.
    std::optional<unsigned long> result;
    DWORD code = 0;
    if (::WaitForSingleObject(info.hProcess, timeoutMs) == WAIT_OBJECT_0 &&
        ::GetExitCodeProcess(info.hProcess, &code)) {
        result = code;
    }
    ::CloseHandle(info.hProcess);
    return result;
}

bool startDetached(const std::wstring& commandLine) {
    PROCESS_INFORMATION info{};
    if (!createHidden(commandLine, 0, info)) {
        return false;
    }
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    return true;
}

}  // namespace orvane::win32
