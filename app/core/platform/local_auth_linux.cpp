// Linux has no common biometric service, so the app lock's biometric side is always unavailable
// here. The confirmation for the reset switches asks polkit, which has the user's session agent
// ask for the user's own password. polkit only knows actions that are installed as policy files;
// without ours (runner/platform/linux/org.orvane.confirm-user.policy) it refuses to check, and the
// confirmation counts as unavailable.
//
// The prompt's text comes from the policy file: polkit takes a caller's own message only from
// privileged callers, which this program is not.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QUuid>

#include <qcoro/qcorosignal.h>

#include <climits>
#include <memory>

#include "app/core/platform/local_auth.h"
#include "app/core/utils/errors.h"

namespace orvane {

namespace {

constexpr char kAuthorityService[] = "org.freedesktop.PolicyKit1";
constexpr char kAuthorityPath[] = "/org/freedesktop/PolicyKit1/Authority";
constexpr char kAuthorityInterface[] = "org.freedesktop.PolicyKit1.Authority";
constexpr uint kAllowUserInteraction = 1;

// Without interaction polkit answers at once; with it the answer waits for the user to type a
// password, which has no sensible time limit.
constexpr int kQuickTimeoutMs = 10'000;
constexpr int kInteractiveTimeoutMs = INT_MAX;

class PolkitLocalAuth final : public LocalAuth {
  public:
    explicit PolkitLocalAuth(QString busAddress) : busAddress_(std::move(busAddress)) {}

    // Supported when polkit answers a check of our action without asking anyone: it does so only
    // when the action is installed.
    QCoro::Task<bool> isDeviceSupported() override {
        co_await checkAuthorization(0, kQuickTimeoutMs);
        co_return true;
    }
    QCoro::Task<bool> canCheckBiometrics() override { co_return false; }
    QCoro::Task<std::vector<BiometricType>> enrolledBiometrics() override { co_return {}; }
    QCoro::Task<bool> authenticateBiometric(QString) override { co_return false; }

    QCoro::Task<bool> confirmUser(QString) override {
        co_return co_await checkAuthorization(kAllowUserInteraction, kInteractiveTimeoutMs);
    }

  private:
    QDBusConnection bus() const {
        if (busAddress_.isEmpty()) {
            return QDBusConnection::systemBus();
        }
        // One named connection per address, kept by QtDBus for the life of the process.
        return QDBusConnection::connectToBus(busAddress_,
                                             QStringLiteral("orvane-polkit-") + busAddress_);
    }

    // Whether polkit lets this process (named by its bus name, which polkit resolves itself)
    // perform the confirmation action. Throws PlatformError when polkit cannot be asked or does
    // not know the action.
    QCoro::Task<bool> checkAuthorization(uint flags, int timeoutMs) {
        const QDBusConnection connection = bus();
        if (!connection.isConnected()) {
            throw PlatformError("LOCAL_AUTH", "The system bus is not available.");
        }
        QDBusArgument subject;
        subject.beginStructure();
        subject << QStringLiteral("system-bus-name");
        subject.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QDBusVariant>());
        subject.beginMapEntry();
        subject << QStringLiteral("name") << QDBusVariant(connection.baseService());
        subject.endMapEntry();
        subject.endMap();
        subject.endStructure();
        QDBusArgument details;
        details.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QString>());
        details.endMap();

        QDBusMessage call = QDBusMessage::createMethodCall(
            QLatin1String(kAuthorityService), QLatin1String(kAuthorityPath),
            QLatin1String(kAuthorityInterface), QStringLiteral("CheckAuthorization"));
        call << QVariant::fromValue(subject) << QString::fromLatin1(kPolkitConfirmAction)
             << QVariant::fromValue(details) << flags
             << QUuid::createUuid().toString(QUuid::WithoutBraces);
        auto watcher =
            std::make_unique<QDBusPendingCallWatcher>(connection.asyncCall(call, timeoutMs));
        if (!watcher->isFinished()) {
            co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
        }
        const QDBusMessage reply = watcher->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            throw PlatformError(QStringLiteral("LOCAL_AUTH"),
                                reply.errorName() + QStringLiteral(": ") + reply.errorMessage());
        }
        // (bba{ss}): authorized, challenge, details
        const auto result = reply.arguments().constFirst().value<QDBusArgument>();
        if (result.currentSignature() != QLatin1String("(bba{ss})")) {
            throw PlatformError("LOCAL_AUTH", "polkit gave an answer of an unknown form.");
        }
        bool authorized = false;
        bool challenge = false;
        result.beginStructure();
        result >> authorized >> challenge;
        result.endStructure();
        co_return authorized;
    }

    QString busAddress_;
};

}  // namespace

std::unique_ptr<LocalAuth> createPolkitLocalAuth(const QString& busAddress) {
    return std::make_unique<PolkitLocalAuth>(busAddress);
}

std::unique_ptr<LocalAuth> createLocalAuth() {
    return createPolkitLocalAuth();
}

}  // namespace orvane
