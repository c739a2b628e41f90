/*
 * Switches autostart by running the task scheduler's command-line tool hidden and judging it by
 * its exit code. Both directions go through runSchtasks, which returns false for every failure
 * alike.
 */
#include <string>

#include "runner/platform/autostart.h"
#include "runner/platform/windows/win32_process.h"
#include "runner/platform/windows/win32_system.h"
#include "runner/windows_command_lines.h"

namespace orvane::runner {

namespace {

// A task scheduler still running after this long counts as a failure and is left alone.
constexpr unsigned long kSchtasksLimitMs = 15000;

// wchar_t is 16 bits on Windows, so a unit-by-unit copy keeps surrogate pairs intact.
std::u16string toU16(const std::wstring& text) {
    return std::u16string(text.begin(), text.end());
}

bool runSchtasks(const std::u16string& arguments) {
    const std::wstring systemFolder = win32::systemDirectory();
    if (systemFolder.empty()) {
        return false;
    }
    const std::u16string line = schtasksCommandLine(toU16(systemFolder), arguments);
    const auto code = win32::runHidden(std::wstring(line.begin(), line.end()), kSchtasksLimitMs);
    // No exit code at all counts as failure, just as a non-zero one does.
    return code.has_value() && *code == 0;
}

}  // namespace

bool configureAutoStart(bool enable) {
    if (!enable) {
        // Switching off needs no program path, so it works even when that path cannot be read.
        return runSchtasks(schtasksArguments(false, {}));
    }
    const std::wstring program = win32::modulePathShort();
    if (program.empty()) {
        return false;
    }
    return runSchtasks(schtasksArguments(true, toU16(program)));
}

}  // namespace orvane::runner
