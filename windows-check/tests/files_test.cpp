#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "runner/platform/windows/win32_files.h"
#include "test_support.h"

namespace orvane::win32 {
namespace {

using testing::fileExists;
using testing::readWholeFile;

void writeBytes(const std::wstring& path, const std::string& bytes) {
    std::ofstream(std::filesystem::path(path), std::ios::binary) << bytes;
}

// Whether a symbolic link to `target` could be made at `link` and the system shows it as a
// reparse point; Wine makes host links that do not.
bool makeReparseLink(const std::wstring& link, const std::wstring& target) {
    if (!::CreateSymbolicLinkW(link.c_str(), target.c_str(), 0)) {
        return false;
    }
    const DWORD attributes = ::GetFileAttributesW(link.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

TEST(WriteFileNoLink, WritesAndTruncates) {
    testing::TempFolder folder;
    const std::wstring path = folder.file(L"config.json");
    ASSERT_TRUE(writeFileNoLink(path, std::string(10000, 'a')));
    ASSERT_TRUE(writeFileNoLink(path, "{\"short\":1}"));
    EXPECT_EQ(readWholeFile(path), "{\"short\":1}");
}

TEST(WriteFileNoLink, RefusesAFolderAndAMissingParent) {
    testing::TempFolder folder;
    EXPECT_FALSE(writeFileNoLink(folder.path(), "x"));
    EXPECT_FALSE(writeFileNoLink(folder.file(L"missing\\config.json"), "x"));
    EXPECT_FALSE(writeFileNoLink(L"", "x"));
}

TEST(WriteFileNoLink, RefusesALinkInThePlaceOfTheFile) {
    testing::TempFolder folder;
    const std::wstring target = folder.file(L"target.txt");
    const std::wstring link = folder.file(L"link.txt");
    writeBytes(target, "keep");
    if (!makeReparseLink(link, target)) {
        GTEST_SKIP() << "this system makes no symbolic links that show as reparse points";
    }
    EXPECT_FALSE(writeFileNoLink(link, "secret"));
    EXPECT_EQ(readWholeFile(target), "keep");
}

// The wipe is seen through a second hard link to the same data: after the first name is gone,
// the data it had must be zeros.
TEST(SecureDeleteFile, OverwritesTheWholeFileWithZerosThenDeletesIt) {
    for (const std::size_t size : {std::size_t{1}, std::size_t{4096}, std::size_t{10000}}) {
        SCOPED_TRACE(size);
        testing::TempFolder folder;
        const std::wstring path = folder.file(L"secret.json");
        const std::wstring witness = folder.file(L"witness.json");
        writeBytes(path, std::string(size, 'k'));
        ASSERT_TRUE(::CreateHardLinkW(witness.c_str(), path.c_str(), nullptr));
        secureDeleteFile(path);
        EXPECT_FALSE(fileExists(path));
        EXPECT_EQ(readWholeFile(witness), std::string(size, '\0'));
    }
}

TEST(SecureDeleteFile, DeletesAnEmptyFileAndIgnoresWhatIsNotThere) {
    testing::TempFolder folder;
    const std::wstring path = folder.file(L"empty.json");
    writeBytes(path, "");
    secureDeleteFile(path);
    EXPECT_FALSE(fileExists(path));
    secureDeleteFile(path);
    secureDeleteFile(L"");
}

TEST(SecureDeleteFile, RemovesALinkWithoutTouchingItsTarget) {
    testing::TempFolder folder;
    const std::wstring target = folder.file(L"target.txt");
    const std::wstring link = folder.file(L"link.txt");
    writeBytes(target, "keep");
    if (!makeReparseLink(link, target)) {
        GTEST_SKIP() << "this system makes no symbolic links that show as reparse points";
    }
    secureDeleteFile(link);
    EXPECT_FALSE(fileExists(link));
    EXPECT_EQ(readWholeFile(target), "keep");
}

TEST(IsDirectory, TellsFoldersFromFiles) {
    testing::TempFolder folder;
    writeBytes(folder.file(L"f"), "x");
    EXPECT_TRUE(isDirectory(folder.path()));
    EXPECT_FALSE(isDirectory(folder.file(L"f")));
    EXPECT_FALSE(isDirectory(folder.file(L"none")));
}

}  // namespace
}  // namespace orvane::win32
