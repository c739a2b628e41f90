/*
 * Holds the state of the app lock and updates it from what the lock service answers. The
 * constructor starts load(), which builds the first state from four awaited reads. setPin(),
 * disableLock() and setBiometricEnabled() wait for the service first and then apply their change
 * through changeState(), so a call that throws leaves the state as it was. lock() and unlock()
 * change only the state in memory.
 */
#include "app/presentation/providers/lock/app_lock_notifier.h"

#include <QPointer>

#include <exception>

#include "app/core/storage/app_local_storage.h"

namespace orvane {

AppLockNotifier::AppLockNotifier(AppLockService& service, QObject* parent)
    : StateHolder(AppLockState{}, parent), service_(service) {
    spawn(load(), "AppLockNotifier.load");
}

QVariant AppLockNotifier::pinLengthValue() const {
    // An invalid QVariant keeps "no length known" apart from a real number.
    return value().pinLength ? QVariant(*value().pinLength) : QVariant();
}

QCoro::Task<void> AppLockNotifier::load() {
    const QPointer<AppLockNotifier> self(this);
    AppLockState loaded;
    loaded.loaded = true;
    bool failed = false;
    try {
        const bool pinSet = co_await service_.isPinSet();
        const bool available = co_await service_.canUseBiometrics();
        const bool switchOn = co_await service_.isBiometricEnabled();
        const std::optional<int> length = co_await service_.pinLength();
        loaded.pinSet = pinSet;
        loaded.biometricAvailable = available;
        // Biometrics count as enabled only when the device can use them now: switched on but
        // unavailable gives false here, while the service's own setting is not touched.
        loaded.biometricEnabled = switchOn && available;
        // With a PIN set, the loaded state starts out locked.
        loaded.locked = pinSet;
        loaded.pinLength = length;
    } catch (...) {
        // Nothing to report: the app opens unlocked, as on a first start.
        failed = true;
    }
    if (!self) {
        co_return;
    }
    if (failed) {
        loaded = AppLockState{};
        loaded.loaded = true;
    }
    if (changedWhileLoading_) {
        // A PIN set or removed meanwhile is newer than what was read; only what the reading
        // alone knows is taken from it.
        AppLockState current = value();
        // Starting from the current state keeps the newer change. If the reads found no PIN and
        // setPin() with four characters finished before they ended, pinSet stays true, locked
        // false and pinLength 4.
        current.loaded = true;
        current.biometricAvailable = loaded.biometricAvailable;
        current.biometricEnabled = current.biometricEnabled && loaded.biometricAvailable;
        loaded = current;
    }
    setValue(loaded);
}

void AppLockNotifier::changeState(const AppLockState::Changes& changes) {
    // Tells a load() that is still waiting to merge its result instead of replacing this change.
    // Once loaded is true, load() has published and there is nothing left to protect.
    if (!value().loaded) {
        changedWhileLoading_ = true;
    }
    setValue(value().copyWith(changes));
}

void AppLockNotifier::lock() {
    // Without a PIN the call does nothing, since no PIN could open the lock again.
    if (value().pinSet && !value().locked) {
        setValue(value().copyWith({.locked = true}));
    }
}

// Checks nothing itself. verifyPin() and authenticateBiometric() only return the answer and leave
// locked alone, so the caller decides on unlocking after a true result.
void AppLockNotifier::unlock() {
    if (value().locked) {
        setValue(value().copyWith({.locked = false}));
    }
}

QCoro::Task<bool> AppLockNotifier::verifyPin(QString pin) {
    co_return co_await service_.verifyPin(std::move(pin));
}

QCoro::Task<bool> AppLockNotifier::authenticateBiometric(QString reason) {
    co_return co_await service_.authenticateBiometric(std::move(reason));
}

QCoro::Task<void> AppLockNotifier::setPin(QString pin) {
    const QPointer<AppLockNotifier> self(this);
    // Counted before the move below, after which the content of pin can no longer be relied on.
    const int length = pinCharacterCount(pin);
    co_await service_.setPin(std::move(pin));
    // The holder may be destroyed during the wait. The QPointer is then null and only the state
    // update is dropped; the service call has already finished.
    if (self) {
        changeState({.pinSet = true, .locked = false, .pinLength = length});
    }
}

QCoro::Task<void> AppLockNotifier::disableLock() {
    const QPointer<AppLockNotifier> self(this);
    co_await service_.disableLock();
    if (self) {
        // Leaving pinLength out of a change keeps the old length, so removing it takes the
        // separate clearPinLength flag.
        changeState(
            {.pinSet = false, .biometricEnabled = false, .locked = false, .clearPinLength = true});
    }
}

QCoro::Task<void> AppLockNotifier::setBiometricEnabled(bool enabled) {
    const QPointer<AppLockNotifier> self(this);
    co_await service_.setBiometricEnabled(enabled);
    if (self) {
        // Availability is read after the wait, so a load() that finished meanwhile is taken into
        // account.
        changeState({.biometricEnabled = enabled && value().biometricAvailable});
    }
}

std::unique_ptr<AppLockService> HolderFactory<AppLockService>::create(AppContainer& container) {
    const PlatformBundle& platform = container.platform();
    return std::make_unique<AppLockService>(platform.storage.settingsBox(), platform.protectedStore,
                                            platform.localAuth, platform.scheduler);
}

}  // namespace orvane
