/*
 * Starts real child processes, mostly copies of the test program run in a chosen mode, and checks
 * how they launch, end, count bytes and get cleaned up. A test passes a command line to
 * HiddenProcess::start, runHidden or startDetached, then judges the outcome by exit code, by
 * process id or by a file the child wrote into a TempFolder. Outcomes that arrive at an unknown
 * moment are polled through eventually.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "runner/platform/windows/win32_process.h"
#include "test_support.h"

namespace orvane::win32 {
namespace {

using testing::childCommandLine;

// Asks the system by id, independently of HiddenProcess. An id that cannot be opened counts as
// ended.
bool processAlive(unsigned long pid) {
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process == nullptr) {
        return false;
    }
    // A process object can outlive its process while a handle is open, so opening it proves
    // nothing. The zero wait returns at once, and a timeout means it has not exited.
    const bool alive = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return alive;
}

// Polls for up to five seconds; processes end asynchronously.
template <typename Condition>
bool eventually(Condition condition) {
    for (int i = 0; i < 100; ++i) {
        if (condition()) {
            return true;
        }
        ::Sleep(50);
    }
    // One last check after the final sleep, so a condition that came true during it still counts.
    return condition();
}

TEST(HiddenProcess, ReportsTheExitCodeOnceEnded) {
    auto process = HiddenProcess::start(childCommandLine(L"--child-exit 7"));
    ASSERT_NE(process, nullptr);
    EXPECT_NE(process->pid(), 0u);
    // The wait comes first because a running process has no exit code yet.
    ASSERT_TRUE(process->waitForExit(10000));
    EXPECT_TRUE(process->hasExited());
    EXPECT_EQ(process->exitCode(), 7u);
}

TEST(HiddenProcess, StartsWithoutAConsoleWindow) {
    auto process = HiddenProcess::start(childCommandLine(L"--child-no-console-window"));
    ASSERT_NE(process, nullptr);
    ASSERT_TRUE(process->waitForExit(10000));
    EXPECT_EQ(process->exitCode(), 0u);
}

TEST(HiddenProcess, TerminateEndsItWithExitCodeZero) {
    auto process = HiddenProcess::start(childCommandLine(L"--child-sleep"));
    ASSERT_NE(process, nullptr);
    EXPECT_FALSE(process->hasExited());
    // No value, rather than 0, keeps "still running" apart from the exit code that terminate(0)
    // leaves below.
    EXPECT_EQ(process->exitCode(), std::nullopt);
    process->terminate(0);
    // There is no wait in between: the exit must already be visible when terminate returns.
    EXPECT_TRUE(process->hasExited());
    EXPECT_EQ(process->exitCode(), 0u);
    EXPECT_FALSE(processAlive(process->pid()));
}

TEST(HiddenProcess, AProgramThatCannotBeFoundGivesNull) {
    testing::TempFolder folder;
    // The folder is new and empty, so the program surely does not exist.
    EXPECT_EQ(HiddenProcess::start(L"\"" + folder.file(L"missing.exe") + L"\" run"), nullptr);
}

TEST(HiddenProcess, ArgumentsArriveAsQuoted) {
    testing::TempFolder folder;
    const std::wstring out = folder.file(L"args.txt");
    auto process = HiddenProcess::start(childCommandLine(
        L"--child-args \"" + out + L"\" run -config \"C:\\Program Files\\\u00e9 x\\c.json\""));
    ASSERT_NE(process, nullptr);
    ASSERT_TRUE(process->waitForExit(10000));
    ASSERT_EQ(process->exitCode(), 0u);
    const std::string bytes = testing::readWholeFile(out);
    // The bytes are read as UTF-16 units, two bytes per wchar_t on Windows.
    const std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()),
                            bytes.size() / sizeof(wchar_t));
    // One line per argument after the output path: the quotes are gone, while the space, the
    // backslashes and the accented letter survive.
    EXPECT_EQ(text, L"run\n-config\nC:\\Program Files\\\u00e9 x\\c.json\n");
}

// Whether this system counts a process's transfers at all: Wine answers every query with zeros.
bool systemCountsTransfers(const testing::TempFolder& folder) {
    HANDLE file = ::CreateFileW(folder.file(L"probe.bin").c_str(), GENERIC_WRITE, 0, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    const char byte = 'p';
    DWORD written = 0;
    ::WriteFile(file, &byte, 1, &written, nullptr);
    ::CloseHandle(file);
    // The one-byte write above gives this process something to count, so a total of zero means the
    // system keeps no count.
    IO_COUNTERS own{};
    return ::GetProcessIoCounters(::GetCurrentProcess(), &own) && own.WriteTransferCount > 0;
}

TEST(HiddenProcess, CountsTheBytesTheProcessWrote) {
    testing::TempFolder folder;
    if (!systemCountsTransfers(folder)) {
        auto process = HiddenProcess::start(childCommandLine(L"--child-sleep"));
        ASSERT_NE(process, nullptr);
        // The query still has to succeed: a failed one stops the traffic figures.
        EXPECT_TRUE(process->ioCounters().has_value());
        process->terminate(0);
        GTEST_SKIP() << "this system reports no transfer counts";
    }
    // 12388 bytes, deliberately not a multiple of 4096.
    constexpr std::uint64_t kBytes = 3 * 4096 + 100;
    auto process = HiddenProcess::start(childCommandLine(
        L"--child-write \"" + folder.file(L"out.bin") + L"\" " + std::to_wstring(kBytes)));
    ASSERT_NE(process, nullptr);
    // The total may include other writes and grows while the child runs, hence polling for at
    // least kBytes.
    EXPECT_TRUE(eventually([&] {
        const auto counts = process->ioCounters();
        return counts.has_value() && counts->writeBytes >= kBytes;
    }));
    process->terminate(0);
}

TEST(HiddenProcess, DroppingItEndsTheProcessAndWhatItStarted) {
    testing::TempFolder folder;
    const std::wstring pidFile = folder.file(L"grandchild.pid");
    auto process = HiddenProcess::start(childCommandLine(L"--child-spawn \"" + pidFile + L"\""));
    ASSERT_NE(process, nullptr);
    // The file's content is the signal that the grandchild has been started and its id can be
    // read.
    ASSERT_TRUE(eventually([&] { return !testing::readWholeFile(pidFile).empty(); }));
    // Both ids are taken before the reset, after which the object is gone.
    const unsigned long child = process->pid();
    const unsigned long grandchild = std::stoul(testing::readWholeFile(pidFile));
    // Without this, a grandchild that had already ended would let the last check pass for the
    // wrong reason.
    ASSERT_TRUE(processAlive(grandchild));
    process.reset();
    EXPECT_TRUE(eventually([&] { return !processAlive(child); }));
    EXPECT_TRUE(eventually([&] { return !processAlive(grandchild); }));
}

TEST(RunHidden, GivesTheExitCode) {
    EXPECT_EQ(runHidden(childCommandLine(L"--child-exit 0"), 10000), 0u);
    EXPECT_EQ(runHidden(childCommandLine(L"--child-exit 3"), 10000), 3u);
}

TEST(RunHidden, GivesNothingWhenItCannotStartOrOutlivesTheLimit) {
    testing::TempFolder folder;
    // A failed start and a timeout give the same empty result. Below, a 1500 ms sleep outlasts the
    // 200 ms limit.
    EXPECT_EQ(runHidden(L"\"" + folder.file(L"missing.exe") + L"\"", 1000), std::nullopt);
    // The sleeper is left running by design; it ends on its own soon after.
    EXPECT_EQ(runHidden(childCommandLine(L"--child-sleep 1500"), 200), std::nullopt);
}

TEST(StartDetached, StartsWithoutWaiting) {
    testing::TempFolder folder;
    const std::wstring out = folder.file(L"args.txt");
    ASSERT_TRUE(startDetached(childCommandLine(L"--child-args \"" + out + L"\" -Action connect")));
    // startDetached returns only success or failure, so the child's output file is the evidence
    // that it ran.
    EXPECT_TRUE(eventually([&] { return testing::readWholeFile(out).size() > 0; }));
    EXPECT_FALSE(startDetached(L"\"" + folder.file(L"missing.exe") + L"\""));
}

}  // namespace
}  // namespace orvane::win32
