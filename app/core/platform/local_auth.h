#pragma once

// The operating system's own check of the person at the machine: biometrics for the app lock, and
// a confirmation that also takes the user's sign-in credential (password, system PIN) for the
// reset switches of the command line.
//
//   Windows  Windows Hello. It offers no biometric-only prompt: a user with a Hello PIN may answer
//            the biometric prompt with that PIN.
//   Linux    No biometrics. The confirmation asks polkit for the user's own password, and only
//            where the program's polkit action is installed; elsewhere it is unavailable.
//
// Every operation answers on the event loop and never blocks it.

#include <QString>

#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

namespace orvane {

enum class BiometricType { face, fingerprint, iris, strong, weak };

class LocalAuth {
  public:
    virtual ~LocalAuth() = default;

    // Whether the device can confirm its user at all (by biometrics or its own credential).
    virtual QCoro::Task<bool> isDeviceSupported() = 0;
    // Whether biometric hardware can be used.
    virtual QCoro::Task<bool> canCheckBiometrics() = 0;
    // The kinds of biometrics enrolled; empty when none.
    virtual QCoro::Task<std::vector<BiometricType>> enrolledBiometrics() = 0;

    // A biometric-only prompt showing `reason`: no fallback to the device's credential, kept
    // alive while the program is in the background, no system error dialogs, marked as a
    // sensitive transaction. True when the user passed it.
    virtual QCoro::Task<bool> authenticateBiometric(QString reason) = 0;
    // A prompt that takes biometrics or the user's own sign-in credential. True when the user
    // passed it.
    virtual QCoro::Task<bool> confirmUser(QString reason) = 0;
};

// This platform's check. Errors of the operating system come out as exceptions of the calls
// above (PlatformError); the app lock turns them into "no".
std::unique_ptr<LocalAuth> createLocalAuth();

#ifndef _WIN32
// The polkit action whose "auth_self" default asks for the user's own password
// (runner/platform/linux/org.orvane.confirm-user.policy).
inline constexpr char kPolkitConfirmAction[] = "org.orvane.confirm-user";

// The Linux check against the polkit authority on the bus at `busAddress` (empty: the system
// bus).
std::unique_ptr<LocalAuth> createPolkitLocalAuth(const QString& busAddress = {});
#endif

}  // namespace orvane
