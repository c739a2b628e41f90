#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>

#include "app/core/log/log_service.h"
#include "app/core/platform/protected_store.h"

namespace orvane {

namespace {

const QString kSecretServiceName = QStringLiteral("org.freedesktop.secrets");

// Asking the keychain itself would start a job that fails only after the bus gives up, or would
// start a keyring daemon that then waits for a password prompt nobody sees; the bus knows at
// once whether a Secret Service is running or can be started.
bool secretServiceAnswers() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    QDBusConnectionInterface* busInterface = bus.interface();
    if (busInterface == nullptr) {
        return false;
    }
    const QDBusReply<bool> registered = busInterface->isServiceRegistered(kSecretServiceName);
    if (registered.isValid() && registered.value()) {
        return true;
    }
    const QDBusReply<QStringList> activatable = busInterface->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(kSecretServiceName);
}

}  // namespace

std::unique_ptr<ProtectedStore> createProtectedStore() {
    if (secretServiceAnswers()) {
        appLog().i(QStringLiteral("Storage"),
                   QStringLiteral("Protected values are kept in the system keychain."));
        return std::make_unique<KeychainProtectedStore>();
    }
    appLog().i(QStringLiteral("Storage"),
               QStringLiteral("No Secret Service on the session bus; protected values are kept "
                              "in an owner-only file in the user's data folder."));
    return std::make_unique<FileProtectedStore>(FileProtectedStore::defaultFilePath());
}

}  // namespace orvane
