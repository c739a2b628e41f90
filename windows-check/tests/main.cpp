#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runner/platform/windows/win32_command_line.h"
#include "test_support.h"

namespace orvane::win32::testing {

namespace fs = std::filesystem;

std::wstring childCommandLine(const std::wstring& modeAndArguments) {
    std::wstring self(32768, L'\0');
    self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    return L"\"" + self + L"\" " + modeAndArguments;
}

TempFolder::TempFolder() {
    static int counter = 0;
    path_ =
        (fs::temp_directory_path() / ("orvane-win32-" + std::to_string(::GetCurrentProcessId()) +
                                      "-" + std::to_string(counter++)))
            .wstring();
    fs::remove_all(path_);
    fs::create_directories(path_);
}

TempFolder::~TempFolder() {
    std::error_code error;
    fs::remove_all(path_, error);
}

std::string readWholeFile(const std::wstring& path) {
    std::ifstream in(fs::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool fileExists(const std::wstring& path) {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

namespace {

// What a child started by a test does; the exit code tells the parent how it went.
int runChild(const std::vector<std::wstring>& args) {
    const std::wstring& mode = args[0];
    if (mode == L"--child-exit" && args.size() == 2) {
        return std::stoi(args[1]);
    }
    if (mode == L"--child-sleep") {
        // Children share the test's output pipes, so one left running holds up its runner.
        ::Sleep(args.size() == 2 ? std::stoul(args[1]) : 60000);
        return 0;
    }
    if (mode == L"--child-no-console-window") {
        // CREATE_NO_WINDOW gives a console program a console without a window.
        return ::GetConsoleWindow() == nullptr ? 0 : 1;
    }
    if (mode == L"--child-args" && args.size() >= 2) {
        // Writes the arguments it got, one per line, as UTF-16 into the file named first.
        std::wstring text;
        for (std::size_t i = 2; i < args.size(); ++i) {
            text += args[i] + L"\n";
        }
        std::ofstream out(fs::path(args[1]), std::ios::binary);
        out.write(reinterpret_cast<const char*>(text.data()),
                  static_cast<std::streamsize>(text.size() * sizeof(wchar_t)));
        return out.good() ? 0 : 2;
    }
    if (mode == L"--child-write" && args.size() == 3) {
        // Writes the number of bytes asked for through WriteFile, then waits to be ended.
        HANDLE file = ::CreateFileW(args[1].c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            return 2;
        }
        const std::string block(4096, 'x');
        for (long left = std::stol(args[2]); left > 0; left -= 4096) {
            DWORD written = 0;
            ::WriteFile(file, block.data(), left < 4096 ? static_cast<DWORD>(left) : 4096, &written,
                        nullptr);
        }
        ::CloseHandle(file);
        ::Sleep(60000);
        return 0;
    }
    if (mode == L"--child-spawn" && args.size() == 2) {
        // Starts a sleeping grandchild outside any job of its own, records its id, then sleeps.
        std::wstring line = childCommandLine(L"--child-sleep");
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                              nullptr, nullptr, &startup, &info)) {
            return 2;
        }
        std::ofstream(fs::path(args[1])) << info.dwProcessId;
        ::CloseHandle(info.hThread);
        ::CloseHandle(info.hProcess);
        ::Sleep(60000);
        return 0;
    }
    return 99;
}

}  // namespace

}  // namespace orvane::win32::testing

int main(int argc, char** argv) {
    const std::vector<std::wstring> args = orvane::win32::processArguments();
    if (!args.empty() && args[0].rfind(L"--child-", 0) == 0) {
        return orvane::win32::testing::runChild(args);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
