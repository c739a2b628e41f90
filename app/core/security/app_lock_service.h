#pragma once

// The app lock's storage and checks: the PIN as a salted PBKDF2 hash in the plain "settings"
// store, the biometric switch beside it, and the operating system's biometric prompt.
//
// What this protects: the screens, while the program runs. The hash sits in a file anyone who can
// read the user's files can read, and a PIN of a few digits can be found from it by trying them
// all; nothing else is encrypted with the PIN.
//
// The operations that change the lock (setPin, disableLock, setBiometricEnabled) run one at a
// time, in the order they were called; so does the copy of an older version's PIN from the
// protected store, which otherwise could bring back a PIN that a reset just removed.

#include <QByteArray>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace orvane {

class KvStore;
class LocalAuth;
class ProtectedStore;
class Scheduler;

namespace app_lock_keys {
inline constexpr char pinHash[] = "app_lock_pin_hash_v1";
inline constexpr char pinSalt[] = "app_lock_pin_salt_v1";
inline constexpr char pinLength[] = "app_lock_pin_len_v1";
inline constexpr char biometric[] = "app_lock_biometric_v1";
}  // namespace app_lock_keys

// PBKDF2-HMAC-SHA-256 of the PIN's UTF-8 bytes.
inline constexpr int kPinKeyIterations = 120'000;
inline constexpr int kPinKeyBytes = 32;
inline constexpr int kPinSaltBytes = 16;
// The derivation runs on the event loop; it lets the loop run for this long after every slice of
// rounds, so that the lock screen keeps drawing while a PIN is checked.
inline constexpr int kPinKeyRoundsPerSlice = 2'000;
inline constexpr std::chrono::milliseconds kPinKeyPause{1};

// The 32-byte key of `pin` under `salt`.
QCoro::Task<QByteArray> derivePinKey(QString pin, QByteArray salt, Scheduler& scheduler);

// The number of characters of a PIN, as its stored length counts them.
int pinCharacterCount(const QString& pin);

class AppLockService {
  public:
    // `settings` is the open "settings" store.
    AppLockService(std::shared_ptr<KvStore> settings, ProtectedStore& protectedStore,
                   LocalAuth& localAuth, Scheduler& scheduler);
    ~AppLockService();
    AppLockService(const AppLockService&) = delete;
    AppLockService& operator=(const AppLockService&) = delete;

    // A non-empty hash is stored (after moving an older version's PIN).
    QCoro::Task<bool> isPinSet();
    // The stored length as a decimal number (after moving an older version's PIN); none when
    // absent or not a number.
    QCoro::Task<std::optional<int>> pinLength();
    // Stores a fresh salt, the PIN's hash and its length, in one batch.
    QCoro::Task<void> setPin(QString pin);
    // False when no salt or no hash is stored. Throws FormatError when a stored text is not
    // Base64.
    QCoro::Task<bool> verifyPin(QString pin);
    // Removes the PIN and the biometric switch from the settings store, then from the protected
    // store.
    QCoro::Task<void> disableLock();
    QCoro::Task<bool> isBiometricEnabled();
    QCoro::Task<void> setBiometricEnabled(bool enabled);
    // The device supports local authentication, can check biometrics and has one enrolled;
    // false on any error.
    QCoro::Task<bool> canUseBiometrics();
    // The biometric-only prompt; false on any error.
    QCoro::Task<bool> authenticateBiometric(QString reason);

  private:
    struct Turns;
    class Turn;

    QCoro::Task<void> migrateFromProtectedStore();
    [[nodiscard]] std::optional<QString> readText(const char* key) const;
    [[nodiscard]] bool hashStored() const;

    std::shared_ptr<KvStore> settings_;
    ProtectedStore& protectedStore_;
    LocalAuth& localAuth_;
    Scheduler& scheduler_;
    std::shared_ptr<Turns> turns_;
};

}  // namespace orvane
