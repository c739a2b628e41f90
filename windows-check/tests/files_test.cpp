/*
 * Tests writing and wiping of files against the real file system, with a fresh temporary folder
 * for each case. The recurring question is what happens when a path is not a plain file with one
 * name: a folder, a symbolic link, a hard link or nothing at all. Such cases plant "keep" in a
 * target and read it back afterwards, so a write or wipe that went through the other name would
 * show. Tests that need symbolic links skip themselves where none can be made.
 */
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

// The temporary stream closes at the end of the statement, so the bytes are on file and the handle
// is released before the caller goes on. Binary mode stops newline translation.
void writeBytes(const std::wstring& path, const std::string& bytes) {
    std::ofstream(std::filesystem::path(path), std::ios::binary) << bytes;
}

// Whether a symbolic link to `target` could be made at `link` and the system shows it as a
// reparse point; Wine makes host links that do not.
bool makeReparseLink(const std::wstring& link, const std::wstring& target) {
    // Without the needed privilege this fails, and the calling test is skipped.
    if (!::CreateSymbolicLinkW(link.c_str(), target.c_str(), 0)) {
        return false;
    }
    // Reads the attributes of the link itself, not of its target. The invalid value has every bit
    // set, so it must be ruled out before the flag is tested.
    const DWORD attributes = ::GetFileAttributesW(link.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

TEST(WriteFileNoLink, WritesAndTruncates) {
    testing::TempFolder folder;
    const std::wstring path = folder.file(L"config.json");
    ASSERT_TRUE(writeFileNoLink(path, std::string(10000, 'a')));
    // 11 bytes over 10000: without truncation 9989 old ones would follow the new text.
    ASSERT_TRUE(writeFileNoLink(path, "{\"short\":1}"));
    EXPECT_EQ(readWholeFile(path), "{\"short\":1}");
}

TEST(WriteFileNoLink, RefusesAFolderAndAMissingParent) {
    testing::TempFolder folder;
    EXPECT_FALSE(writeFileNoLink(folder.path(), "x"));
    EXPECT_FALSE(writeFileNoLink(folder.file(L"missing\\config.json"), "x"));
    // An empty path is refused with false, like the others.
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

// The wipe is seen through a handle opened before it: once the name is gone, the data that
// handle still reads must be zeros.
TEST(SecureDeleteFile, OverwritesTheWholeFileWithZerosThenDeletesIt) {
    // One byte, one 4096-byte block, and 10000 bytes, which is two such blocks and 1808 over, so a
    // wipe that stops at whole blocks would leave a tail.
    for (const std::size_t size : {std::size_t{1}, std::size_t{4096}, std::size_t{10000}}) {
        SCOPED_TRACE(size);
        testing::TempFolder folder;
        const std::wstring path = folder.file(L"secret.json");
        writeBytes(path, std::string(size, 'k'));
        // Sharing write and delete lets the wipe open and remove the file while this handle stays
        // open.
        HANDLE witness = ::CreateFileW(path.c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(witness, INVALID_HANDLE_VALUE);
        secureDeleteFile(path);
        // One byte larger than the file and prefilled with 'x', so that a file grown by the wipe
        // gives a longer string and fails the comparison.
        std::string seen(size + 1, 'x');
        DWORD read = 0;
        ::SetFilePointer(witness, 0, nullptr, FILE_BEGIN);
        const BOOL ok =
            ::ReadFile(witness, seen.data(), static_cast<DWORD>(seen.size()), &read, nullptr);
        ::CloseHandle(witness);
        ASSERT_TRUE(ok);
        seen.resize(read);
        EXPECT_EQ(seen, std::string(size, '\0'));
        // Checked after the witness is closed, since a deleted file's name can linger while a
        // handle is open.
        EXPECT_FALSE(fileExists(path));
    }
}

// A second name of a file is as much someone else's as ours: nothing written through it, nothing
// wiped, and the name stays.
TEST(SecureDeleteFile, NeitherWritesNorWipesAFileWithASecondName) {
    testing::TempFolder folder;
    const std::wstring target = folder.file(L"target.txt");
    const std::wstring hard = folder.file(L"hard.json");
    writeBytes(target, "keep");
    ASSERT_TRUE(::CreateHardLinkW(hard.c_str(), target.c_str(), nullptr));
    // Both names lead to the same data, so success here would have replaced "keep" in the target.
    EXPECT_FALSE(writeFileNoLink(hard, "secret"));
    secureDeleteFile(hard);
    EXPECT_TRUE(fileExists(hard));
    EXPECT_EQ(readWholeFile(target), "keep");
}

TEST(SecureDeleteFile, DeletesAnEmptyFileAndIgnoresWhatIsNotThere) {
    testing::TempFolder folder;
    const std::wstring path = folder.file(L"empty.json");
    writeBytes(path, "");
    // There are no bytes to overwrite, yet the name must still go.
    secureDeleteFile(path);
    EXPECT_FALSE(fileExists(path));
    // The file is already gone; this call and the one with an empty path just have to return
    // without throwing.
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
    // Attributes are read from the link itself, so this shows that the link is gone, whatever
    // became of its target.
    EXPECT_FALSE(fileExists(link));
    EXPECT_EQ(readWholeFile(target), "keep");
}

TEST(IsDirectory, TellsFoldersFromFiles) {
    testing::TempFolder folder;
    writeBytes(folder.file(L"f"), "x");
    EXPECT_TRUE(isDirectory(folder.path()));
    EXPECT_FALSE(isDirectory(folder.file(L"f")));
    // A missing path counts as no directory, not as an error.
    EXPECT_FALSE(isDirectory(folder.file(L"none")));
}

}  // namespace
}  // namespace orvane::win32
