#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "runner/core_lookup.h"
#include "runner/vpn_arguments.h"
#include "test_support.h"

namespace orvane::runner {
namespace {

namespace fs = std::filesystem;

// On Windows a path argument becomes UTF-16: the application sends UTF-8, and a path outside the
// ANSI code page must survive the trip.
TEST(WindowsArgumentsTest, PathArgumentsAreReadAsUtf8IntoWidePaths) {
    const struct {
        std::string argument;
        std::wstring expected;
    } cases[] = {
        {"C:\\Temp\\a.json", L"C:\\Temp\\a.json"},
        {"C:\\\xd0\x9f\xd1\x80\xd0\xb8\\\xf0\x9f\x98\x80.json",
         L"C:\\\u041f\u0440\u0438\\\U0001F600.json"},
        {std::string("C:\\a.json\0\0", 11), L"C:\\a.json"},
        {"C:\\bad\xff.json", L"C:\\bad\uFFFD.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(pathFromArgument(c.argument).native(), c.expected);
    }

    // The path reaches the file system as the same file.
    win32::testing::TempFolder folder;
    const fs::path file = fs::path(folder.path()) / L"\u041f\u0440\u0438.json";
    std::ofstream(file) << "x";
    EXPECT_TRUE(fs::exists(pathFromArgument((fs::path(folder.path()) / "").string() +
                                            "\xd0\x9f\xd1\x80\xd0\xb8.json")));
}

TEST(WindowsArgumentsTest, CoreIsLookedForAsAnExe) {
    win32::testing::TempFolder folder;
    const fs::path base(folder.path());
    const auto candidates = defaultCoreCandidates(base);
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0], base / "orvane-core.exe");
    EXPECT_EQ(findCoreExecutable(candidates), fs::path());
    std::ofstream(candidates[0].path) << "x";
    EXPECT_TRUE(fs::equivalent(findCoreExecutable(candidates), candidates[0].path));
}

}  // namespace
}  // namespace orvane::runner
