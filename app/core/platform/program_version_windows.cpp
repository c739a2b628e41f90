/*
 * Reads the product-version string out of the version resource of the running executable. The path
 * is found first, then the whole resource is loaded into one buffer, and the lookups that follow
 * return pointers into that buffer. The strings are filed by language and code page, so the
 * translation table is read before the version, and the first entry with a product version wins.
 * Each step that fails throws ProgramVersionError.
 */
#include "app/core/platform/program_version.h"

#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

// The version-information functions live in version.dll.
#ifdef _MSC_VER
#pragma comment(lib, "version.lib")
#endif

namespace orvane {

namespace {

std::wstring runningExecutablePath() {
    // Long paths can exceed MAX_PATH; the function truncates silently, so grow until it fits.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            throw ProgramVersionError("Cannot find the running program's file.");
        }
        // A truncated path reports the full buffer size, so only a smaller length proves that it
        // fits.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        // Doubling from 260 reaches 33280 after seven rounds; a path that doesn't fit even then
        // ends the loop.
        if (path.size() >= 32768) {
            throw ProgramVersionError("The running program's path is too long.");
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace

QString readProductVersionText() {
    const std::wstring path = runningExecutablePath();

    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) {
        throw ProgramVersionError("The running program has no version information.");
    }
    // Must stay alive until the return: `translations` and `value` point into it.
    std::vector<unsigned char> info(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, info.data())) {
        throw ProgramVersionError("Cannot read the running program's version information.");
    }

    struct LanguageAndCodePage {
        WORD language;
        WORD codePage;
    };
    LanguageAndCodePage* translations = nullptr;
    UINT translationBytes = 0;
    if (!VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                        reinterpret_cast<LPVOID*>(&translations), &translationBytes) ||
        translations == nullptr || translationBytes < sizeof(LanguageAndCodePage)) {
        throw ProgramVersionError("The running program's version information has no language.");
    }

    const UINT count = translationBytes / sizeof(LanguageAndCodePage);
    for (UINT i = 0; i < count; ++i) {
        wchar_t key[64];
        // The key needs four hex digits for each half: language 0x0409 with code page 0x04b0 gives
        // "040904b0".
        std::swprintf(key, sizeof(key) / sizeof(key[0]),
                      L"\\StringFileInfo\\%04x%04x\\ProductVersion", translations[i].language,
                      translations[i].codePage);
        wchar_t* value = nullptr;
        UINT valueLength = 0;  // in characters, counting the terminator
        if (VerQueryValueW(info.data(), key, reinterpret_cast<LPVOID*>(&value), &valueLength) &&
            value != nullptr && valueLength > 0) {
            // Stops at the terminator, or at the reported length if there is none; the QString
            // copies the text, so it outlives the buffer.
            const std::size_t length = wcsnlen(value, valueLength);
            return QString::fromWCharArray(value, static_cast<qsizetype>(length));
        }
    }
    throw ProgramVersionError("The running program's version information has no product version.");
}

}  // namespace orvane
