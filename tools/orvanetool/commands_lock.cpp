// The app-lock commands:
//   lock hash PIN --salt BASE64     the stored form of PIN's key under the salt
//   lock set-pin PIN --store DIR    the service on DIR's settings store
//   lock verify PIN --store DIR
//   lock state --store DIR
//   lock disable --store DIR
// The protected store of these commands is the owner-only file store inside DIR, so an older
// version's PIN can be tried out there and the user's own keychain is never touched.

#include <QDir>

#include <memory>

#include "app/core/async/scheduler.h"
#include "app/core/platform/local_auth.h"
#include "app/core/platform/protected_store.h"
#include "app/core/security/app_lock_service.h"
#include "app/core/storage/kv_store.h"
#include "app/core/utils/base64.h"
#include "app/core/utils/errors.h"
#include "app/core/utils/json.h"
#include "tools/orvanetool/command.h"

namespace orvane::tool {
namespace {

QCoro::Task<int> hashCommand(QStringList args, ToolIo& io) {
    bool bad = false;
    const QString salt = takeOption(args, QStringLiteral("--salt"), bad);
    if (bad || salt.isEmpty() || args.size() != 1) {
        co_return kExitUsage;
    }
    const auto saltBytes = decodeBase64(QStringView(salt));
    if (!saltBytes) {
        throw FormatError("The salt is not valid Base64.");
    }
    QtScheduler clock;
    const QByteArray key = co_await derivePinKey(args[0], *saltBytes, clock);
    io.out << QString::fromStdString(encodeBase64(key)) << '\n';
    co_return 0;
}

// Runs one operation of the service over DIR's stores.
QCoro::Task<int> serviceCommand(QString operation, QStringList args, QString folder, ToolIo& io) {
    const bool takesPin =
        operation == QLatin1String("set-pin") || operation == QLatin1String("verify");
    if (args.size() != (takesPin ? 1 : 0)) {
        co_return kExitUsage;
    }
    auto settings = KvStore::open({QStringLiteral("settings"), folder, nullptr});
    FileProtectedStore protectedStore(
        QDir(folder).filePath(QStringLiteral("protected_store.json")));
    const auto localAuth = createLocalAuth();
    QtScheduler clock;
    AppLockService service(settings, protectedStore, *localAuth, clock);

    int code = 0;
    if (operation == QLatin1String("set-pin")) {
        co_await service.setPin(args[0]);
    } else if (operation == QLatin1String("verify")) {
        const bool matches = co_await service.verifyPin(args[0]);
        io.out << (matches ? "true" : "false") << '\n';
    } else if (operation == QLatin1String("disable")) {
        co_await service.disableLock();
    } else if (operation == QLatin1String("state")) {
        const bool pinSet = co_await service.isPinSet();
        const std::optional<int> length = co_await service.pinLength();
        const bool switchOn = co_await service.isBiometricEnabled();
        const bool usable = co_await service.canUseBiometrics();
        const Json state = {{"pinSet", pinSet},
                            {"pinLength", length ? Json(*length) : Json()},
                            {"biometricSwitch", switchOn},
                            {"biometricsAvailable", usable}};
        io.out << QString::fromStdString(toCompactJson(state)) << '\n';
    } else {
        code = kExitUsage;
    }
    settings->close();
    co_return code;
}

QCoro::Task<int> lockCommand(QStringList args, ToolIo& io) {
    if (args.isEmpty()) {
        co_return kExitUsage;
    }
    const QString operation = args.takeFirst();
    if (operation == QLatin1String("hash")) {
        co_return co_await hashCommand(std::move(args), io);
    }
    bool bad = false;
    const QString folder = takeOption(args, QStringLiteral("--store"), bad);
    if (bad || folder.isEmpty()) {
        co_return kExitUsage;
    }
    co_return co_await serviceCommand(operation, std::move(args), folder, io);
}

const CommandRegistration lock{
    {"lock", "hash PIN --salt B | set-pin PIN|verify PIN|state|disable --store DIR",
     "the app lock: the stored hash of PIN under the Base64 salt B, or the lock's service on "
     "the settings store in DIR (with DIR/protected_store.json as the protected store)",
     &lockCommand}};

}  // namespace
}  // namespace orvane::tool
