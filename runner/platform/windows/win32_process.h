#pragma once

// Programs started without a window, in plain Win32 terms so that the layer builds and is tested
// without the toolkit.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "runner/platform/io_counters.h"

namespace orvane::win32 {

class HiddenProcess {
  public:
    // Starts `commandLine` (the program first, quoted as the system splits it) with
    // CREATE_NO_WINDOW, inside a job that ends it, and everything it starts, once the last
    // handle to the job is closed. Null when it could not be started.
    static std::unique_ptr<HiddenProcess> start(const std::wstring& commandLine);

    HiddenProcess(const HiddenProcess&) = delete;
    HiddenProcess& operator=(const HiddenProcess&) = delete;
    // Closes the handles; closing the job ends a process that still runs.
    ~HiddenProcess();

    // Ends the process with `exitCode` and waits up to `waitMs` for it to be gone.
    void terminate(unsigned exitCode = 0, unsigned long waitMs = 5000);
    // A failed query counts as still running.
    [[nodiscard]] bool hasExited() const;
    [[nodiscard]] bool waitForExit(unsigned long ms) const;
    [[nodiscard]] std::optional<unsigned long> exitCode() const;
    [[nodiscard]] std::optional<runner::IoCounters> ioCounters() const;
    [[nodiscard]] unsigned long pid() const { return pid_; }

  private:
    HiddenProcess() = default;

    void* process_ = nullptr;
    void* job_ = nullptr;
    unsigned long pid_ = 0;
};

// Runs `commandLine` without a window and waits up to `timeoutMs`: its exit code, or none when
// it could not start or was still running then (it is left running).
std::optional<unsigned long> runHidden(const std::wstring& commandLine, unsigned long timeoutMs);

// Starts `commandLine` without a window and without waiting. False when it could not start.
bool startDetached(const std::wstring& commandLine);

}  // namespace orvane::win32
