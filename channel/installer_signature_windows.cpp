/*
 * Accepts an installer when Windows validates its embedded signature and the signer's display name
 * equals the configured publisher. WinVerifyTrust is called twice on the same data: the first call
 * verifies and leaves state behind, the second releases it. The signer's name has to be read from
 * that state between the two calls.
 */
#include "channel/installer_signature.h"

#include <windows.h>

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <iterator>
#include <string>

namespace orvane {

namespace {

// The simple display name of the certificate that signed the file, read from the state that a
// successful WinVerifyTrust left behind.
std::wstring signerName(HANDLE state) {
    CRYPT_PROVIDER_DATA* provider = ::WTHelperProvDataFromStateData(state);
    if (provider == nullptr) {
        return {};
    }
    // Index 0 picks the first signer, and index 0 in its chain below is the signing certificate
    // itself. These pointers belong to the state and are not freed here.
    CRYPT_PROVIDER_SGNR* signer = ::WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
    if (signer == nullptr) {
        return {};
    }
    CRYPT_PROVIDER_CERT* cert = ::WTHelperGetProvCertFromChain(signer, 0);
    if (cert == nullptr || cert->pCert == nullptr) {
        return {};
    }
    wchar_t name[512] = {};
    const DWORD length = ::CertGetNameStringW(cert->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0,
                                              nullptr, name, DWORD(std::size(name)));
    // The length counts the terminating null: "Maker" gives 6 and yields 5 characters, while 1
    // means no name was found.
    return length > 1 ? std::wstring(name, length - 1) : std::wstring();
}

// The first conversion measures and the second fills. Malformed UTF-8 makes the measuring call
// return 0, which ends as an empty string.
std::wstring wideFromUtf8(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                             int(text.size()), nullptr, 0);
    if (length <= 0) {
        return {};
    }
    std::wstring wide(std::size_t(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), wide.data(),
                          length);
    return wide;
}

}  // namespace

bool installerUsesDetachedSignature() {
    return false;
}

bool installerSignatureVerifies(const std::filesystem::path& installer,
                                const InstallerTrust& trust) {
    // A valid signature from anyone at all is not enough: the publisher is pinned.
    if (trust.publisher.empty()) {
        return false;
    }
    // The file info holds a raw pointer into this string, so it must live until the closing call.
    const std::wstring path = installer.native();
    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof file;
    file.pcwszFilePath = path.c_str();
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG status = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    bool trusted = false;
    if (status == ERROR_SUCCESS) {
        const std::wstring expected = wideFromUtf8(trust.publisher);
        // The empty check matters because signerName also returns an empty string on failure, and
        // two empty names would compare equal.
        trusted = !expected.empty() && signerName(data.hWVTStateData) == expected;
    }
    // Runs after a failed verification too, since the state must be released either way.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return trusted;
}

}  // namespace orvane
