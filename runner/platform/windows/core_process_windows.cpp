/*
 * Runs a core as a hidden Windows process behind the CoreProcess interface. start() builds the
 * command line from the two paths and hands the process to the new object, which owns it through
 * Native. The other methods forward to that process.
 */
#include <string>

#include "runner/platform/core_process.h"
#include "runner/platform/windows/win32_process.h"
#include "runner/windows_command_lines.h"

namespace orvane::runner {

struct CoreProcess::Native {
    std::unique_ptr<win32::HiddenProcess> process;
};

// Takes ownership of native. The methods use native_->process without a null check, so it must
// hold a started process; start() ensures this by returning null otherwise.
CoreProcess::CoreProcess(std::unique_ptr<Native> native) : native_(std::move(native)) {}

// Defaulted here because deleting Native needs its complete type.
CoreProcess::~CoreProcess() = default;

std::unique_ptr<CoreProcess> CoreProcess::start(
    const std::filesystem::path& exe, const std::filesystem::path& config,
    bool /*networkRight: an elevated token is inherited*/) {
    const std::u16string line =
        coreCommandLine(std::u16string(exe.native().begin(), exe.native().end()),
                        std::u16string(config.native().begin(), config.native().end()));
    auto native = std::make_unique<Native>();
    native->process = win32::HiddenProcess::start(std::wstring(line.begin(), line.end()));
    if (!native->process) {
        return nullptr;
    }
    return std::unique_ptr<CoreProcess>(new CoreProcess(std::move(native)));
}

void CoreProcess::terminate() {
    native_->process->terminate(0);
}

void CoreProcess::terminateWithoutWaiting() {
    terminate();
}

bool CoreProcess::hasExited() {
    return native_->process->hasExited();
}

std::optional<IoCounters> CoreProcess::ioCounters() const {
    return native_->process->ioCounters();
}

std::int64_t CoreProcess::pid() const {
    return native_->process->pid();
}

}  // namespace orvane::runner
