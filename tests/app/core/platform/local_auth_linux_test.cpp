// The Linux confirmation where polkit cannot be asked: everything reports unavailable, and the
// app lock turns that into "no biometrics" and "not confirmed".
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/core/platform/local_auth.h"
#include "app/core/security/app_lock_service.h"
#include "app/core/storage/kv_store.h"
#include "app/core/utils/errors.h"
#include "tests/fakes/fake_protected_store.h"
#include "tests/fakes/fake_scheduler.h"
#include "tests/support/await_task.h"

#ifndef _WIN32
namespace orvane {
namespace {

TEST(PolkitLocalAuthTest, WithoutABusEverythingIsUnavailable) {
    QTemporaryDir dir;
    // The socket path lies in a fresh folder where nothing creates it, so connecting fails the
    // same way whether or not the machine runs a system bus.
    const QString noBus = QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-bus"));
    const auto auth = createPolkitLocalAuth(noBus);

    // Support and confirmation report the failure by throwing, while the three biometric calls
    // below answer false or an empty list.
    EXPECT_THROW(test::awaitTask(auth->isDeviceSupported()), PlatformError);
    EXPECT_THROW(test::awaitTask(auth->confirmUser(QStringLiteral("Remove the app lock"))),
                 PlatformError);
    EXPECT_FALSE(test::awaitTask(auth->canCheckBiometrics()));
    EXPECT_TRUE(test::awaitTask(auth->enrolledBiometrics()).empty());
    EXPECT_FALSE(test::awaitTask(auth->authenticateBiometric(QStringLiteral("Open"))));

    auto settings = KvStore::open({QStringLiteral("settings"), dir.path(), nullptr});
    test::FakeProtectedStore protectedStore;
    test::FakeScheduler clock;
    AppLockService service(settings, protectedStore, *auth, clock);
    // The service has to answer false here and let no PlatformError through to its caller.
    EXPECT_FALSE(test::awaitTask(service.canUseBiometrics()));
    EXPECT_FALSE(test::awaitTask(service.authenticateBiometric(QStringLiteral("Open"))));
    // Closed while its folder still exists; dir is declared first and so is removed last.
    settings->close();
}

}  // namespace
}  // namespace orvane
#endif
