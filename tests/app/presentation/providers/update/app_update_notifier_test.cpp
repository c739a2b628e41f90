/*
 * Takes the update dialog's state through launch check, prompt, failed install and successful
 * install, against a scripted local host and a stubbed runner. The host serves the manifest, the
 * installer and its signature; the service fetches them and the installer launches through the
 * method channel, whose handler accepts or refuses. The install tests open the dialog through
 * promptOpensDialog, act on the notifier, then compare its published state with the runner and
 * quit counters.
 */
#include "app/presentation/providers/update/app_update_notifier.h"

#include "app/core/services/app_version_service.h"
#include "app/l10n/app_strings.h"
#include "channel/method_channel.h"
#include "channel/vpn_channel_api.h"
#include "tests/fakes/fake_scheduler.h"
#include "tests/support/await_task.h"
#include "tests/support/maker_fake.h"
#include "tests/support/signing_key.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <string>
#include <utility>

namespace orvane {
namespace {

using test::MakerOrigin;

// Declaration order matters: the service is built from the scheduler, hosts, key, installer and
// directory above it, and the notifier from the service. Destruction runs the other way, so
// prompt_ goes before the notifier it came from.
class AppUpdateNotifierTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(fake_.isListening());
        AppVersionService::setValuesForTesting(u"1.2.0"_qs, u"68"_qs);
        QByteArray body(8192, '\0');
        // The pattern repeats after 253 bytes, which does not line up with power-of-two blocks:
        // byte 256 holds 3 while byte 0 holds 0. A block written twice or out of place would
        // change the content the signature covers.
        for (qsizetype i = 0; i < body.size(); ++i) {
            body[i] = static_cast<char>(i % 253);
        }
        fake_.script(MakerOrigin::web, "GET", "/dl/setup.exe", {.body = body});
        fake_.script(MakerOrigin::web, "GET", "/dl/setup.exe.sig", {.body = maker_.sign(body)});
        // The manifest is a version with its build, a link, and the installer's link, parted by
        // spaces. 1.3.0+80 is newer than the installed 1.2.0 (68), so a test that scripts nothing
        // else gets an offer.
        offer("1.3.0+80 https://orvane.example/ " +
              fake_.url(MakerOrigin::web, u"/dl/setup.exe"_qs).toUtf8());
        channel_.setMethodCallHandler([this](const MethodCall& call, MethodResult result) {
            ++runnerCalls_;
            if (refusal_) {
                result.error(refusal_->first, refusal_->second);
            } else {
                result.success(true);
            }
        });
    }

    void offer(const QByteArray& manifest, int status = 200) {
        fake_.script(MakerOrigin::web, "GET", "/ver", {.status = status, .body = manifest});
    }

    // Runs the launch check until it completes or the dialog is open.
    bool promptOpensDialog(QObject* context, bool* completed) {
        *completed = false;
        // Kept in a member because the task is still pending when this method returns with the
        // dialog open.
        prompt_ = run(notifier_.checkAndPromptAppUpdate(context), completed);
        // The wait ends on either outcome, but the result is whether the dialog is open. False can
        // mean a finished check or a timeout, so callers look at completed as well.
        return QTest::qWaitFor([&] { return *completed || notifier_.dialogOpen(); }, 10000) &&
               notifier_.dialogOpen();
    }

    static QCoro::Task<> run(QCoro::Task<> task, bool* completed) {
        co_await std::move(task);
        *completed = true;
    }

    const test::SigningKey maker_;
    QTemporaryDir temp_;
    test::FakeScheduler scheduler_;
    test::MakerFake fake_;
    MethodChannel channel_{kVpnChannelName};
    int runnerCalls_ = 0;
    std::optional<std::pair<std::string, std::string>> refusal_;
    int quits_ = 0;
    AppUpdateInstaller installer_{channel_, [this]() -> QCoro::Task<> {
                                      ++quits_;
                                      co_return;
                                  }};
    AppUpdateService service_{scheduler_, fake_.hosts(), InstallerTrust{maker_.publicPem, {}},
                              &installer_, temp_.path()};
    AppUpdateNotifier notifier_{service_};
    QCoro::Task<> prompt_;
};

TEST_F(AppUpdateNotifierTest, TheLaunchCheckOpensTheDialogOnlyForANewerVersion) {
    QObject context;
    bool completed = false;

    // Nothing newer, a failing host, an unreadable manifest: done, without a view or a word.
    for (const auto& [manifest, status] :
         {std::pair<QByteArray, int>{"1.2.0+68 https://a https://w/x.exe", 200},
          {"", 503},
          {"<html>", 200}}) {
        offer(manifest, status);
        EXPECT_FALSE(promptOpensDialog(&context, &completed));
        EXPECT_TRUE(completed);
        EXPECT_EQ(notifier_.value(), AppUpdateState{});
    }

    // A newer version, but the view went away during the check.
    offer("1.3.0+80 https://a https://w/x.exe");
    {
        auto gone = std::make_unique<QObject>();
        completed = false;
        prompt_ = run(notifier_.checkAndPromptAppUpdate(gone.get()), &completed);
        // The context dies before the event loop runs again, so the check finishes with no view
        // left to show its offer.
        gone.reset();
        ASSERT_TRUE(QTest::qWaitFor([&] { return completed; }, 10000));
        EXPECT_FALSE(notifier_.dialogOpen());
    }

    // Shown: the prompt lasts as long as the dialog.
    ASSERT_TRUE(promptOpensDialog(&context, &completed));
    EXPECT_EQ(notifier_.installedLabel(), u"1.2.0 (68)"_qs);
    EXPECT_EQ(notifier_.offeredLabel(), u"1.3.0+80"_qs);
    QTest::qWait(50);
    EXPECT_FALSE(completed);
    notifier_.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return completed; }));
    EXPECT_EQ(notifier_.value(), AppUpdateState{});
}

TEST_F(AppUpdateNotifierTest, AFailedInstallStaysInTheDialogAndCanBeRetried) {
    QObject context;
    bool completed = false;
    ASSERT_TRUE(promptOpensDialog(&context, &completed));

    std::vector<AppUpdateState> seen;
    const ListenerHandle listening = notifier_.listen(
        [&](const AppUpdateState*, const AppUpdateState& next) { seen.push_back(next); });

    // The runner refuses: its message, and the dialog offers both buttons again.
    refusal_ = {"LAUNCH_FAILED", "Failed to start installer."};
    test::awaitTask(notifier_.installNow());
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen.front().downloading);
    EXPECT_EQ(seen.front().progress, 0.0);
    EXPECT_TRUE(notifier_.dialogOpen());
    EXPECT_FALSE(notifier_.downloading());
    EXPECT_EQ(notifier_.errorText(), u"Failed to start installer."_qs);
    EXPECT_EQ(quits_, 0);

    // No message from the runner: the dialog's own words.
    refusal_ = {"LAUNCH_FAILED", ""};
    test::awaitTask(notifier_.installNow());
    EXPECT_EQ(notifier_.errorText(), AppStrings(CurrentAppLocale::locale()).installLaunchFailed());

    // The download itself fails: the service's message.
    fake_.script(MakerOrigin::web, "GET", "/dl/setup.exe", {.status = 404});
    test::awaitTask(notifier_.installNow());
    EXPECT_EQ(notifier_.errorText(), u"Загрузка не удалась: HTTP 404"_qs);
    // The first two attempts reached the runner; the third ended at the failed download, before
    // any launch.
    EXPECT_EQ(runnerCalls_, 2);
    EXPECT_FALSE(completed);
}

TEST_F(AppUpdateNotifierTest, ASuccessfulInstallReportsProgressClosesTheDialogAndQuits) {
    QObject context;
    bool completed = false;
    ASSERT_TRUE(promptOpensDialog(&context, &completed));
    std::vector<double> progress;
    const ListenerHandle listening =
        notifier_.listen([&](const AppUpdateState* previous, const AppUpdateState& next) {
            // Keeps the start of a download and real changes of progress. States with progress
            // 0.0, 0.0, 1.0 add two entries, not three.
            if (next.downloading && (previous == nullptr || previous->progress != next.progress ||
                                     !previous->downloading)) {
                progress.push_back(next.progress);
            }
        });
    notifier_.install();
    ASSERT_TRUE(QTest::qWaitFor([&] { return completed; }, 10000));
    EXPECT_EQ(quits_, 1);
    EXPECT_EQ(runnerCalls_, 1);
    // How many steps are reported depends on how the body arrives, so just the two ends are fixed:
    // 0.0 first and 1.0 last.
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress.front(), 0.0);
    EXPECT_EQ(progress.back(), 1.0);
    EXPECT_FALSE(notifier_.dialogOpen());
}

}  // namespace
}  // namespace orvane
