#pragma once

// The test program starts copies of itself as child processes; these build their command lines
// and give each test a private folder under the Windows temporary folder.

#include <string>

namespace orvane::win32::testing {

// `"<this program>" <mode> <arguments>` for a child run in one of the modes of main().
std::wstring childCommandLine(const std::wstring& modeAndArguments);

// A fresh empty folder, removed with its files when the object goes.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    [[nodiscard]] std::wstring file(const std::wstring& name) const { return path_ + L"\\" + name; }
    [[nodiscard]] const std::wstring& path() const { return path_; }

  private:
    std::wstring path_;
};

std::string readWholeFile(const std::wstring& path);
bool fileExists(const std::wstring& path);

}  // namespace orvane::win32::testing
