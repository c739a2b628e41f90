#include <objbase.h>
#include <windows.h>

#include <io.h>

#include <cstdio>
#include <iostream>

#include "runner/platform/process_setup.h"

namespace orvane::runner {

namespace {

// A new console for a program started from a debugger; standard output and error are reopened
// on it and the C++ streams are told their buffers changed.
void createAndAttachConsole() {
    if (!::AllocConsole()) {
        return;
    }
    FILE* unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout) == 0) {
        _dup2(_fileno(stdout), 1);
    }
    if (freopen_s(&unused, "CONOUT$", "w", stderr) == 0) {
        _dup2(_fileno(stdout), 2);
    }
    std::ios::sync_with_stdio();
}

}  // namespace

void prepareProcess() {
    if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::IsDebuggerPresent()) {
        createAndAttachConsole();
    }
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

void finishProcess() {
    ::CoUninitialize();
}

}  // namespace orvane::runner
