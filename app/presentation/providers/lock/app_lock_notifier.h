#pragma once

// The lock's state holder. It reads the stored state once when it is made (every start with a PIN
// begins locked), keeps whether the app is locked now, and passes the screens' changes to the
// service, changing its state only once the service has done its part.
//
// This holder counts no wrong attempts and keeps no timer: lock-out and locking again after a
// pause are the screens' business.

#include <QString>
#include <QVariant>

#include <memory>

#include <qcoro/qcorotask.h>

#include "app/core/security/app_lock_service.h"
#include "app/presentation/providers/lock/app_lock_state.h"
#include "app/presentation/state/app_container.h"
#include "app/presentation/state/state_holder.h"

namespace orvane {

class AppLockNotifier final : public StateHolder<AppLockState> {
    Q_OBJECT
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(bool pinSet READ pinSet NOTIFY changed)
    Q_PROPERTY(bool biometricEnabled READ biometricEnabled NOTIFY changed)
    Q_PROPERTY(bool biometricAvailable READ biometricAvailable NOTIFY changed)
    Q_PROPERTY(bool locked READ locked NOTIFY changed)
    // An int, or null when the length is unknown.
    Q_PROPERTY(QVariant pinLength READ pinLengthValue NOTIFY changed)

  public:
    // Starts reading the stored state at once.
    explicit AppLockNotifier(AppLockService& service, QObject* parent = nullptr);

    [[nodiscard]] bool loaded() const { return value().loaded; }
    [[nodiscard]] bool pinSet() const { return value().pinSet; }
    [[nodiscard]] bool biometricEnabled() const { return value().biometricEnabled; }
    [[nodiscard]] bool biometricAvailable() const { return value().biometricAvailable; }
    [[nodiscard]] bool locked() const { return value().locked; }
    [[nodiscard]] QVariant pinLengthValue() const;

    // Locks when a PIN is set and the app is not locked; otherwise nothing.
    Q_INVOKABLE void lock();
    // Unlocks when locked; otherwise nothing.
    Q_INVOKABLE void unlock();

    // The service's answers; the state stays as it is.
    QCoro::Task<bool> verifyPin(QString pin);
    QCoro::Task<bool> authenticateBiometric(QString reason);

    // After the service's change: a failure of the service passes on and changes no state.
    QCoro::Task<void> setPin(QString pin);
    QCoro::Task<void> disableLock();
    QCoro::Task<void> setBiometricEnabled(bool enabled);

  private:
    QCoro::Task<void> load();
    // Records a change made while loading, which the loaded state must not undo.
    void changeState(const AppLockState::Changes& changes);

    AppLockService& service_;
    bool changedWhileLoading_ = false;
};

// One service for the process, over the open "settings" store.
template <>
struct HolderFactory<AppLockService> {
    static std::unique_ptr<AppLockService> create(AppContainer& container);
};

template <>
struct HolderFactory<AppLockNotifier> {
    static std::unique_ptr<AppLockNotifier> create(AppContainer& container) {
        return std::make_unique<AppLockNotifier>(container.get<AppLockService>());
    }
};

}  // namespace orvane
