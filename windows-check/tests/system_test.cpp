/*
 * Compares the Windows helpers with a second source: the process token, the file system, registry
 * values the test writes itself, or fixed expected lists. The theme test changes the current
 * user's real setting and ends with that value deleted, so its steps depend on their order.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/platform/windows/win32_command_line.h"
#include "runner/platform/windows/win32_system.h"
#include "test_support.h"

namespace orvane::win32 {
namespace {

// The token's groups read directly, as a second opinion on the membership check.
bool tokenListsEnabledAdministrators() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return false;
    }
    // The first call has no buffer and only reports the size needed; the second fills a buffer of
    // that size.
    DWORD size = 0;
    ::GetTokenInformation(token, TokenGroups, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    bool found = false;
    if (size != 0 && ::GetTokenInformation(token, TokenGroups, buffer.data(), size, &size)) {
        BYTE sid[SECURITY_MAX_SID_SIZE];
        DWORD sidSize = sizeof sid;
        ::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &sidSize);
        const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
        for (DWORD i = 0; i < groups->GroupCount; ++i) {
            // Being listed is not enough. Without elevation, an administrator's token can carry
            // this group for deny checks only, which grants nothing.
            if (::EqualSid(groups->Groups[i].Sid, sid) &&
                (groups->Groups[i].Attributes & SE_GROUP_ENABLED) &&
                !(groups->Groups[i].Attributes & SE_GROUP_USE_FOR_DENY_ONLY)) {
                found = true;
            }
        }
    }
    ::CloseHandle(token);
    return found;
}

TEST(TokenInAdministrators, AgreesWithTheTokensOwnGroupList) {
    // Compares two answers instead of expecting true, so it holds both elevated and not.
    EXPECT_EQ(tokenInAdministrators(), tokenListsEnabledAdministrators());
}

TEST(SystemFolders, AreAbsoluteAndExist) {
    const std::wstring system = systemDirectory();
    ASSERT_FALSE(system.empty());
    // Looking for a program known to live there shows that the path is the real system folder, not
    // just any text.
    const std::wstring schtasks = system + L"\\schtasks.exe";
    EXPECT_NE(::GetFileAttributesW(schtasks.c_str()), INVALID_FILE_ATTRIBUTES);

    const std::wstring temp = tempDirectory();
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(temp.back(), L'\\');
    EXPECT_TRUE(::GetFileAttributesW(temp.c_str()) & FILE_ATTRIBUTE_DIRECTORY);

    const std::wstring program = modulePathShort();
    // Guards the subtraction below, which would wrap around on a shorter path.
    ASSERT_GT(program.size(), 4u);
    EXPECT_EQ(program.substr(program.size() - 4), L".exe");
}

TEST(AppsUseLightTheme, ReadsTheUsersValueAndNothingWhenAbsent) {
    constexpr wchar_t kKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
    HKEY key = nullptr;
    // Opens the key if it exists and creates it otherwise, so a profile without it works too.
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                &key, nullptr),
              ERROR_SUCCESS);
    // 0 matters as much as 1: it must come back as a value, not as an absent setting.
    for (const DWORD value : {DWORD{0}, DWORD{1}}) {
        ASSERT_EQ(::RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_DWORD,
                                   reinterpret_cast<const BYTE*>(&value), sizeof value),
                  ERROR_SUCCESS);
        EXPECT_EQ(appsUseLightTheme(), value);
    }
    // A value of the wrong type is no answer.
    ASSERT_EQ(::RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_SZ,
                               reinterpret_cast<const BYTE*>(L"0"), 2 * sizeof(wchar_t)),
              ERROR_SUCCESS);
    // The text "0" with its terminator takes 4 bytes, the same as a DWORD, so only the type tells
    // them apart.
    EXPECT_EQ(appsUseLightTheme(), std::nullopt);
    ::RegDeleteValueW(key, L"AppsUseLightTheme");
    EXPECT_EQ(appsUseLightTheme(), std::nullopt);
    ::RegCloseKey(key);
}

TEST(SplitCommandLine, FollowsTheSystemsQuotingRules) {
    struct Case {
        std::wstring line;
        std::vector<std::wstring> expected;
    };
    // In the first case quotes group words with spaces and vanish, while backslashes not followed
    // by a quote stay. In the second, a backslash before a quote yields a literal quote. In the
    // last, an empty pair of quotes still counts as an argument, giving three in total.
    const Case cases[] = {
        {L"\"C:\\Program Files\\Orvane\\orvane-core.exe\" run -config \"C:\\T\\a b.json\"",
         {L"C:\\Program Files\\Orvane\\orvane-core.exe", L"run", L"-config", L"C:\\T\\a b.json"}},
        // The logon task's command: the path in escaped quotes inside a quoted argument.
        {L"schtasks.exe /TR \"\\\"C:\\P Q\\orvane.exe\\\"\"",
         {L"schtasks.exe", L"/TR", L"\"C:\\P Q\\orvane.exe\""}},
        {L"p.exe \u00e9\u4e2d \"\"", {L"p.exe", L"\u00e9\u4e2d", L""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(splitCommandLine(c.line), c.expected);
    }
}

}  // namespace
}  // namespace orvane::win32
