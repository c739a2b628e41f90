// Windows Hello through UserConsentVerifier.
//
// Hello decides itself how the user answers: face, fingerprint or the Hello PIN, and it does not
// say which kinds are enrolled. So there is no biometric-only prompt on Windows: a user with a
// Hello PIN can answer the app lock's biometric prompt with that PIN (which is the device's own
// credential, not the app's PIN). The options of the biometric prompt (kept alive in the
// background, no error dialogs, sensitive transaction) have no counterpart here; the prompt is
// modal to the program's window and the operating system keeps it up on its own.
//
// Hello answers through WinRT operations that complete on a thread-pool thread; their results
// are handed to the event loop through a QFuture, so nothing waits on the loop's thread.

#include <windows.h>

#include <UserConsentVerifierInterop.h>
#include <winrt/Windows.Foundation.h>
#include <winrt/Windows.Security.Credentials.UI.h>
#include <winrt/base.h>

#include <QFuture>
#include <QPromise>

#include <qcoro/qcorofuture.h>

#include <exception>
#include <memory>
#include <string>

#include "app/core/platform/local_auth.h"
#include "app/core/utils/errors.h"

#ifdef _MSC_VER
#pragma comment(lib, "windowsapp.lib")
#endif

namespace orvane {

namespace {

namespace ui = winrt::Windows::Security::Credentials::UI;
namespace wf = winrt::Windows::Foundation;

PlatformError helloError(const winrt::hresult_error& error) {
    return PlatformError(QStringLiteral("LOCAL_AUTH"),
                         QString::fromWCharArray(error.message().c_str()));
}

// The result of a WinRT operation, awaited on the event loop.
template <typename T>
QCoro::Task<T> awaitOperation(wf::IAsyncOperation<T> operation) {
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    operation.Completed([promise](const wf::IAsyncOperation<T>& done, wf::AsyncStatus status) {
        try {
            if (status != wf::AsyncStatus::Completed) {
                winrt::check_hresult(done.ErrorCode());
                throw PlatformError("LOCAL_AUTH", "Windows Hello was cancelled.");
            }
            promise->addResult(done.GetResults());
        } catch (const winrt::hresult_error& error) {
            promise->setException(std::make_exception_ptr(helloError(error)));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    // QFuture rethrows what the handler stored.
    co_return co_await future;
}

// WinRT needs COM on the calling thread. The program's window already set it up; a tool without
// a window gets a single-threaded apartment here. Either answer is fine to go on with.
void ensureCom() {
    static thread_local const HRESULT ignored = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    (void)ignored;
}

// A visible top-level window of this process, to which the prompt is tied so that it comes up in
// front of it instead of behind it.
HWND ownWindow() {
    struct Search {
        DWORD process = GetCurrentProcessId();
        HWND found = nullptr;
    } search;
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == s->process && IsWindowVisible(window) &&
                GetWindow(window, GW_OWNER) == nullptr) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

class HelloLocalAuth final : public LocalAuth {
  public:
    QCoro::Task<bool> isDeviceSupported() override {
        const auto availability = co_await checkAvailability();
        co_return availability == ui::UserConsentVerifierAvailability::Available ||
            availability == ui::UserConsentVerifierAvailability::DeviceBusy ||
            availability == ui::UserConsentVerifierAvailability::NotConfiguredForUser;
    }

    QCoro::Task<bool> canCheckBiometrics() override {
        co_return co_await checkAvailability() == ui::UserConsentVerifierAvailability::Available;
    }

    // Hello does not tell which kinds are set up; an available Hello counts as one strong kind.
    QCoro::Task<std::vector<BiometricType>> enrolledBiometrics() override {
        if (co_await checkAvailability() == ui::UserConsentVerifierAvailability::Available) {
            co_return std::vector<BiometricType>{BiometricType::strong};
        }
        co_return std::vector<BiometricType>{};
    }

    QCoro::Task<bool> authenticateBiometric(QString reason) override {
        co_return co_await requestVerification(std::move(reason));
    }

    QCoro::Task<bool> confirmUser(QString reason) override {
        co_return co_await requestVerification(std::move(reason));
    }

  private:
    static QCoro::Task<ui::UserConsentVerifierAvailability> checkAvailability() {
        ensureCom();
        wf::IAsyncOperation<ui::UserConsentVerifierAvailability> operation{nullptr};
        try {
            operation = ui::UserConsentVerifier::CheckAvailabilityAsync();
        } catch (const winrt::hresult_error& error) {
            throw helloError(error);
        }
        co_return co_await awaitOperation(std::move(operation));
    }

    static QCoro::Task<bool> requestVerification(QString reason) {
        ensureCom();
        const winrt::hstring message(reinterpret_cast<const wchar_t*>(reason.utf16()),
                                     static_cast<uint32_t>(reason.size()));
        wf::IAsyncOperation<ui::UserConsentVerificationResult> operation{nullptr};
        try {
            if (const HWND window = ownWindow()) {
                const auto interop = winrt::get_activation_factory<ui::UserConsentVerifier,
                                                                   IUserConsentVerifierInterop>();
                winrt::check_hresult(interop->RequestVerificationForWindowAsync(
                    window, static_cast<HSTRING>(winrt::get_abi(message)),
                    winrt::guid_of<decltype(operation)>(), winrt::put_abi(operation)));
            } else {
                operation = ui::UserConsentVerifier::RequestVerificationAsync(message);
            }
        } catch (const winrt::hresult_error& error) {
            throw helloError(error);
        }
        const auto result = co_await awaitOperation(std::move(operation));
        co_return result == ui::UserConsentVerificationResult::Verified;
    }
};

}  // namespace

std::unique_ptr<LocalAuth> createLocalAuth() {
    return std::make_unique<HelloLocalAuth>();
}

}  // namespace orvane
