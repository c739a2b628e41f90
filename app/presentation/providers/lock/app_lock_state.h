#pragma once

#include <optional>

namespace orvane {

// What the lock gate, the lock screen, the PIN setup and the security settings know of the lock.
struct AppLockState {
    // The stored lock state has been read (or reading failed).
    bool loaded = false;
    // A PIN hash is stored.
    bool pinSet = false;
    // The biometric switch is on and biometrics are available.
    bool biometricEnabled = false;
    // The operating system can check biometrics on this device.
    bool biometricAvailable = false;
    // The app is locked now.
    bool locked = false;
    // The length of the stored PIN; none when unknown.
    std::optional<int> pinLength;

    // The fields copyWith may change; an absent one keeps its value.
    struct Changes {
        std::optional<bool> pinSet = std::nullopt;
        std::optional<bool> biometricEnabled = std::nullopt;
        std::optional<bool> locked = std::nullopt;
        std::optional<int> pinLength = std::nullopt;
        // Makes pinLength none, whatever pinLength above says.
        bool clearPinLength = false;
    };

    // `loaded` and `biometricAvailable` always stay as they are.
    [[nodiscard]] AppLockState copyWith(const Changes& changes) const {
        AppLockState next = *this;
        next.pinSet = changes.pinSet.value_or(pinSet);
        next.biometricEnabled = changes.biometricEnabled.value_or(biometricEnabled);
        next.locked = changes.locked.value_or(locked);
        if (changes.clearPinLength) {
            next.pinLength.reset();
        } else if (changes.pinLength) {
            next.pinLength = changes.pinLength;
        }
        return next;
    }

    friend bool operator==(const AppLockState&, const AppLockState&) = default;
};

}  // namespace orvane
