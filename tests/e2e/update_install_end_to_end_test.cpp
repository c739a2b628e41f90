/*
 * Plays the whole update path in one process: a fake web origin serves manifest, installer and
 * signature, the application's service fetches and checks them, and the installer object hands the
 * file over the rig's channel to the runner's handler. One generated key signs the body and is the
 * trusted key on both sides. The rig records launches in its world, so the test can count them.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "app/core/services/app_update_service.h"
#include "app/core/services/app_version_service.h"
#include "tests/fakes/fake_scheduler.h"
#include "tests/runner/vpn_test_support.h"
#include "tests/support/await_task.h"
#include "tests/support/maker_fake.h"
#include "tests/support/signing_key.h"

namespace orvane {
namespace {

// From the manifest to the runner: the application finds the newer version, downloads and
// verifies the installer, and the runner's handler checks it again before it launches it.
TEST(UpdateInstallEndToEndTest, TheRunnerLaunchesTheInstallerTheApplicationVerified) {
    const test::SigningKey maker;
    QTemporaryDir temp;
    test::FakeScheduler scheduler;
    test::MakerFake fake;
    ASSERT_TRUE(fake.isListening());
    runner::test::VpnRig rig;
    // The runner gets its own copy of the trust setting, because it verifies the file apart from
    // the application.
    rig.world.installerTrust = {maker.publicPem, {}};

    QByteArray body(200 * 1024, '\0');
    // The pattern repeats every 251 bytes, which does not divide power-of-two block sizes: byte
    // 65536 is 25, not 0, so a misplaced block would break the signature.
    for (qsizetype i = 0; i < body.size(); ++i) {
        body[i] = static_cast<char>(i % 251);
    }
    fake.script(test::MakerOrigin::web, "GET", "/dl/orvane-setup.exe", {.body = body});
    fake.script(test::MakerOrigin::web, "GET", "/dl/orvane-setup.exe.sig",
                {.body = maker.sign(body)});
    fake.script(test::MakerOrigin::web, "GET", "/ver",
                {.body = "1.3.0+80 https://orvane.example/ " +
                         fake.url(test::MakerOrigin::web, u"/dl/orvane-setup.exe"_qs).toUtf8()});
    // The installed 1.2.0 build 68 is below the manifest's 1.3.0+80, so an update is offered.
    AppVersionService::setValuesForTesting(u"1.2.0"_qs, u"68"_qs);

    int quits = 0;
    AppUpdateInstaller installer(rig.channel, [&quits]() -> QCoro::Task<> {
        ++quits;
        co_return;
    });
    const AppUpdateService service(scheduler, fake.hosts(), {maker.publicPem, {}}, &installer,
                                   temp.path());
    const auto offered = test::awaitTask(service.checkForUpdate());
    ASSERT_TRUE(offered.has_value());
    std::vector<double> progress;
    test::awaitTask(
        service.downloadAndInstall(offered->manifest, [&](double f) { progress.push_back(f); }));

    const QString path = AppUpdateService::installerPath(temp.path());
    EXPECT_EQ(rig.world.installerLaunches, std::vector<std::filesystem::path>{path.toStdString()});
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(progress.back(), 1.0);

    // The same file changed after the application's check: the runner refuses it by itself.
    QFile file(path);
    // Appending keeps the path and the signed bytes but makes the signature no longer match the
    // whole file.
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("tampered");
    file.close();
    const MethodReply reply = runner::test::callChannel(
        rig.channel, vpn::method::kInstallExe, ChannelMap{{vpn::arg::kPath, path.toStdString()}});
    ASSERT_TRUE(reply.isError());
    EXPECT_EQ(reply.errorCode(), "LAUNCH_FAILED");
    // Still the one launch from before, so the refusal came ahead of any second launch.
    EXPECT_EQ(rig.world.installerLaunches.size(), 1u);
}

}  // namespace
}  // namespace orvane
