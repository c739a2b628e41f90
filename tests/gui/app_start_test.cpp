// The whole start as the program runs it: runApp on a real offscreen view over store files in a
// temporary folder, with the protected store, the user's confirmation and the clock in the test's
// hands.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QLocalSocket>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_entry.h"
#include "app/core/async/spawn.h"
#include "app/core/platform/single_instance.h"
#include "app/core/services/crash_reporter.h"
#include "app/core/storage/kv_store.h"
#include "app/core/storage/storage_encryption.h"
#include "app/l10n/app_locale.h"
#include "app/l10n/app_strings.h"
#include "app/presentation/app/app_start.h"
#include "app/presentation/app/desktop/windows_desktop_integration.h"
#include "app/presentation/app/launch_refresh.h"
#include "app/presentation/app/orvane_root.h"
#include "app/presentation/providers/appearance/onboarding_notifier.h"
#include "app/presentation/providers/connection/vpn_phase_provider.h"
#include "app/presentation/providers/connection/vpn_toast_provider.h"
#include "app/presentation/providers/lock/app_lock_notifier.h"
#include "app/presentation/state/app_container.h"
#include "app/presentation/widgets/snack_bar_host.h"
#include "channel/method_channel.h"
#include "channel/vpn_channel_api.h"
#include "tests/fakes/fake_local_auth.h"
#include "tests/fakes/fake_protected_store.h"
#include "tests/fakes/fake_scheduler.h"
#include "tests/support/await_task.h"
#include "tools/ui_map/ui_map.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using test::awaitTask;
using uimap::findItem;

// QTRY_* report to QtTest, which GoogleTest never hears of.
#define EXPECT_SOON(condition) \
    EXPECT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(condition); }, 5000)) << #condition
// The wait's result is dropped because EXPECT_EQ compares once more and prints both values on
// failure. Both arguments are evaluated again on each try, so they must not have side effects.
#define EXPECT_SOON_EQ(actual, expected)                                     \
    do {                                                                     \
        (void)QTest::qWaitFor([&] { return (actual) == (expected); }, 5000); \
        EXPECT_EQ(actual, expected);                                         \
    } while (false)

// A link and the location it opens: install-sub becomes mode=sub, and the url value keeps its
// percent-encoding.
const QString kSubLink = QStringLiteral("orvane://install-sub?url=https%3A%2F%2Fs.example%2Fa");
const QString kSubPath = QStringLiteral("/add?url=https%3A%2F%2Fs.example%2Fa&mode=sub");

// Every file under a folder with a hash of its bytes.
std::map<QString, QByteArray> snapshot(const QString& folder) {
    std::map<QString, QByteArray> files;
    // Hidden files and subfolders count too, so a stray write anywhere under the folder shows up
    // in a comparison.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Lock files come and go with every opening; they hold nothing.
        if (path.endsWith(QStringLiteral(".lock"))) {
            continue;
        }
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            files[path] = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
        }
    }
    return files;
}

// Takes the place of the subscription refresh among the launch tasks: counts its runs and can be
// told to throw.
class RecordingRefresh final : public LaunchRefresh {
  public:
    QCoro::Task<void> runOnLaunch() override {
        ++runs;
        if (fail) {
            throw std::runtime_error("refresh broke");
        }
        // Makes this a coroutine: the exception above is kept in the task and comes out where the
        // task is awaited, not at the call.
        co_return;
    }
    int runs = 0;
    bool fail = false;
};

// One run of the program: a view, its channel and runApp with the test's parts. The home folder,
// the protected store and the confirmation outlive runs, as they outlive the program.
class AppStartTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        // Virtual time moves on a millisecond per turn of the event loop, so waits that are
        // part of the work (the PIN's key derivation) finish, while a test that wants a jump of
        // time makes it itself between two calls.
        pump_.setInterval(0);
        // The pump drives clock_ and is declared after it, so it is destroyed first and no tick
        // reaches a dead clock.
        QObject::connect(&pump_, &QTimer::timeout, [this] { clock_.advance(1ms); });
        pump_.start();
    }
    void TearDown() override {
        // The run ends while the handler is still set, so errors from its shutdown have somewhere
        // to go; the handler points into this fixture and must not outlive it.
        stop();
        setEscapedErrorHandler(nullptr);
    }

    // Starts the program over the same home. An earlier run is ended first, as both would use the
    // same files and socket, and the exit code and refresh count begin anew. escaped_ and the
    // fakes' other state carry over. Gives null if the view has no AppStart.
    AppStart* start(std::vector<std::string> arguments = {}) {
        stop();
        exitCode_.reset();
        refresh_.runs = 0;
        AppPlatformOverrides overrides;
        // The overrides hold plain pointers into the fixture, so the fakes must live at least as
        // long as the run; stop() in TearDown sees to that.
        overrides.protectedStore = &protectedStore_;
        overrides.localAuth = &auth_;
        overrides.scheduler = &clock_;
        overrides.launchRefresh = &refresh_;
        overrides.storeHome = home_.path();
        overrides.executableFolder = home_.path();
        // A socket inside the test's own folder keeps it apart from a program already running for
        // the same user.
        overrides.instanceSocket = socketName();
        overrides.exit = [this](int code) { exitCode_ = code; };
        setAppPlatformOverrides(std::move(overrides));

        view_ = std::make_unique<QQuickView>();
        view_->resize(400, 800);
        channel_ = std::make_unique<MethodChannel>(kVpnChannelName);
        const AppHost host{view_.get(), channel_.get(), nullptr};
        EXPECT_TRUE(runApp(host, arguments));
        // Set after runApp, so this handler is the one in force for the rest of the run.
        setEscapedErrorHandler([this](const std::string& what, const std::string& error) {
            escaped_.push_back(what + ": " + error);
        });
        view_->show();
        return view_->findChild<AppStart*>();
    }

    // Waits for the start to settle on a view (or to end).
    AppStart::Stage settle(AppStart* app) {
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return app->stage() != AppStart::Stage::starting; }, 10000));
        return app->stage();
    }

    // Gives null after noting a failure, so a test must check the result before using it.
    OrvaneRoot* startToRoot(std::vector<std::string> arguments = {}) {
        AppStart* app = start(std::move(arguments));
        if (app == nullptr || settle(app) != AppStart::Stage::root) {
            ADD_FAILURE() << "the start did not reach the root view";
            return nullptr;
        }
        return app->root();
    }

    // AppStart is a child of the view and goes with it while the channel it was given still
    // exists. Events left over from the shutdown are handled before a next run begins.
    void stop() {
        view_.reset();
        channel_.reset();
        QCoreApplication::processEvents();
    }

    // A home whose user accepted the terms and set the PIN "2468".
    void prepareHomeWithPin() {
        OrvaneRoot* root = startToRoot();
        ASSERT_NE(root, nullptr);
        AppContainer* container = app()->container();
        awaitTask(container->get<OnboardingNotifier>().accept());
        awaitTask(container->get<AppLockNotifier>().setPin(QStringLiteral("2468")));
        // Something in an encrypted store, which a lost key then makes unreadable.
        const std::shared_ptr<KvStore> servers = KvStore::find(store_names::servers);
        ASSERT_NE(servers, nullptr);
        servers->put(QStringLiteral("s1"), Json("server"));
        // The test's own start then has to read all of this back from the files.
        stop();
    }

    AppStart* app() const { return view_ ? view_->findChild<AppStart*>() : nullptr; }
    QQuickItem* item(const QString& name) const { return findItem(view_->rootObject(), name); }
    QString socketName() const { return home_.filePath(QStringLiteral("instance")); }

    // Declared first so that it is destroyed last, after everything that may have files open in
    // it.
    QTemporaryDir home_;
    test::FakeProtectedStore protectedStore_;
    test::FakeLocalAuth auth_;
    test::FakeScheduler clock_;
    QTimer pump_;
    RecordingRefresh refresh_;
    // Member destruction alone would take the channel before the view; stop() keeps the opposite
    // order.
    std::unique_ptr<QQuickView> view_;
    std::unique_ptr<MethodChannel> channel_;
    std::optional<int> exitCode_;
    std::vector<std::string> escaped_;
};

TEST_F(AppStartTest, FirstStartShowsTheTermsAndRunsTheLaunchTasksOnceAccepted) {
    OrvaneRoot* root = startToRoot({"orvane://install-sub?url=https%3A%2F%2Fs.example%2Fa"});
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(view_->rootObject()->objectName(), "rootView");
    EXPECT_SOON_EQ(root->gate(), QStringLiteral("terms"));
    ASSERT_NE(item("termsPage"), nullptr);
    // Held behind the terms: nothing ran, the link waits.
    QTest::qWait(50);
    EXPECT_FALSE(root->launchTasksScheduled());
    EXPECT_EQ(refresh_.runs, 0);
    EXPECT_EQ(root->router().location(), "/");
    EXPECT_EQ(root->pendingExternalLink(), kSubLink);

    QQuickItem* accept = item("termsAccept");
    ASSERT_NE(accept, nullptr);
    // Raises the button's signal directly, so the test does not depend on where the button lies.
    ASSERT_TRUE(QMetaObject::invokeMethod(accept, "clicked"));
    EXPECT_SOON_EQ(root->gate(), QStringLiteral("app"));
    EXPECT_SOON_EQ(root->launchTaskRuns(), 1);
    EXPECT_SOON_EQ(root->updateCheckRuns(), 1);
    EXPECT_EQ(refresh_.runs, 1);
    EXPECT_SOON_EQ(root->router().location(), kSubPath);
    EXPECT_FALSE(root->pendingExternalLink().has_value());
    EXPECT_EQ(item("termsPage"), nullptr);

    // The next start goes straight to the pages.
    root = startToRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_SOON_EQ(root->gate(), QStringLiteral("app"));
    EXPECT_SOON_EQ(root->launchTaskRuns(), 1);
    // start() set the count back to 0, so this 1 is the second run's own.
    EXPECT_EQ(refresh_.runs, 1);
    EXPECT_TRUE(escaped_.empty());
}

TEST_F(AppStartTest, APinStartHoldsTheLinkUntilUnlockedAndRunsTheTasksOnce) {
    prepareHomeWithPin();
    OrvaneRoot* root = startToRoot({"--flag", kSubLink.toStdString()});
    ASSERT_NE(root, nullptr);
    EXPECT_SOON_EQ(root->gate(), QStringLiteral("lock"));
    ASSERT_NE(item("pinPage"), nullptr);
    // A navigation to "/add" with a URL while locked is queued as a link, newest first.
    root->router().go(QStringLiteral("/add?url=https%3A%2F%2Fnewer.example&mode=config"));
    EXPECT_EQ(root->router().location(), "/");
    // Only one link is held: the newer one has taken the place of kSubLink, with mode=config
    // turned back into install-config.
    EXPECT_EQ(root->pendingExternalLink(),
              QStringLiteral("orvane://install-config?url=https%3A%2F%2Fnewer.example"));

    root->submitPin(QStringLiteral("1111"));
    // Checking a PIN takes virtual time, which the pump supplies while the test waits.
    EXPECT_SOON(root->pinRejected());
    EXPECT_EQ(root->gate(), QStringLiteral("lock"));
    EXPECT_EQ(refresh_.runs, 0);

    root->submitPin(QStringLiteral("2468"));
    EXPECT_SOON_EQ(root->gate(), QStringLiteral("app"));
    EXPECT_FALSE(root->pinRejected());
    EXPECT_SOON_EQ(root->router().location(),
                   QStringLiteral("/add?url=https%3A%2F%2Fnewer.example&mode=config"));
    EXPECT_SOON_EQ(refresh_.runs, 1);

    // Locked again after five seconds away, not before; the tasks do not run again.
    AppLockNotifier& lock = app()->container()->get<AppLockNotifier>();
    root->applicationStateChanged(Qt::ApplicationInactive);
    // The event loop does not turn between the two state changes, so the pump adds nothing and the
    // absence is exactly 4999 ms. One millisecond more, below, locks.
    clock_.advance(4999ms);
    root->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_FALSE(lock.locked());
    root->applicationStateChanged(Qt::ApplicationInactive);
    clock_.advance(5000ms);
    root->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(lock.locked());
    EXPECT_SOON_EQ(root->gate(), QStringLiteral("lock"));
    root->submitPin(QStringLiteral("2468"));
    EXPECT_SOON_EQ(root->gate(), QStringLiteral("app"));
    QTest::qWait(50);
    EXPECT_EQ(root->launchTaskRuns(), 1);
    EXPECT_EQ(root->updateCheckRuns(), 1);
    EXPECT_EQ(refresh_.runs, 1);
}

TEST_F(AppStartTest, AMissingKeyShowsItsViewChangesNoFileAndAGoodRetryIgnoresTheArguments) {
    prepareHomeWithPin();
    const std::map<QString, QString> keptSecrets = protectedStore_.values;
    protectedStore_.values.clear();
    // Taken after the run has ended, so later differences can come only from the start under test.
    const auto before = snapshot(home_.path());

    AppStart* app = start({"--reset-app-lock", kSubLink.toStdString()});
    ASSERT_EQ(settle(app), AppStart::Stage::keyUnavailable);
    ASSERT_NE(view_->rootObject(), nullptr);
    EXPECT_EQ(view_->rootObject()->objectName(), "keyUnavailableView");
    KeyUnavailableModel* model = app->keyUnavailable();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->title(), QStringLiteral("Ключ шифрования недоступен"));
    EXPECT_EQ(model->buttonText(), QStringLiteral("Повторить"));
    // Nothing asked, nothing written.
    EXPECT_TRUE(auth_.confirmReasons.isEmpty());
    EXPECT_EQ(snapshot(home_.path()), before);

    // Still missing: back to the button.
    QStringList buttonTexts;
    // The handler runs on each change: once when the retry begins and once when it ends. The two
    // texts it collects also prove the order.
    QObject::connect(model, &KeyUnavailableModel::retryingChanged, model,
                     [&] { buttonTexts << model->buttonText(); });
    model->retry();
    EXPECT_SOON(!model->retrying());
    EXPECT_EQ(buttonTexts, (QStringList{QStringLiteral("Повтор…"), QStringLiteral("Повторить")}));
    EXPECT_EQ(app->stage(), AppStart::Stage::keyUnavailable);
    EXPECT_EQ(snapshot(home_.path()), before);

    protectedStore_.values = keptSecrets;
    // With a user who would confirm, a switch still in effect would remove the lock; the gate
    // below stays at "lock", so it was dropped.
    auth_.userPasses = true;
    model->retry();
    EXPECT_SOON_EQ(app->stage(), AppStart::Stage::root);
    EXPECT_EQ(view_->rootObject()->objectName(), "rootView");
    OrvaneRoot* root = app->root();
    // Neither the switch nor the link of the first try apply.
    EXPECT_TRUE(auth_.confirmReasons.isEmpty());
    EXPECT_FALSE(root->pendingExternalLink().has_value());
    EXPECT_SOON_EQ(root->gate(), QStringLiteral("lock"));
}

TEST_F(AppStartTest, AnotherStoreErrorIsReportedAndLeavesOnlyTheTray) {
    // The store home is a file: the stores cannot be opened at all.
    QFile blocker(home_.filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Set up by hand, because start() puts the stores in home_. The socket stays in home_, since
    // the blocked path is no folder.
    AppPlatformOverrides overrides;
    overrides.protectedStore = &protectedStore_;
    overrides.localAuth = &auth_;
    overrides.scheduler = &clock_;
    overrides.storeHome = blocker.fileName();
    overrides.executableFolder = blocker.fileName();
    overrides.instanceSocket = socketName();
    setAppPlatformOverrides(overrides);
    QFile crashLog(CrashReporter::defaultLogPath());
    // The log may already hold records from elsewhere; reading starts from this size, so only new
    // ones are counted. A log that does not exist yet has size 0.
    const qint64 logged = crashLog.size();
    view_ = std::make_unique<QQuickView>();
    channel_ = std::make_unique<MethodChannel>(kVpnChannelName);
    ASSERT_TRUE(runApp(AppHost{view_.get(), channel_.get(), nullptr}, {}));
    AppStart* app = view_->findChild<AppStart*>();
    ASSERT_EQ(settle(app), AppStart::Stage::failed);
    // One record in crash.log, naming where it was caught.
    ASSERT_TRUE(crashLog.open(QIODevice::ReadOnly));
    crashLog.seek(logged);
    const QString record = QString::fromUtf8(crashLog.readAll());
    // Each "] " is taken as one record, so a second report of the same error would give 2.
    EXPECT_EQ(record.count(QStringLiteral("] ")), 1) << record.toStdString();
    EXPECT_TRUE(record.contains(QStringLiteral("start-up"))) << record.toStdString();
    EXPECT_EQ(view_->rootObject(), nullptr);
    ASSERT_NE(app->desktop(), nullptr);
    EXPECT_TRUE(app->desktop()->initialized());
}

// One start with a switch. userPasses and authFails tell the fake how to answer; asked,
// lockRemoved and exits are what must come of it.
struct SwitchCase {
    const char* name;
    std::vector<std::string> arguments;
    bool userPasses;
    // Goes before userPasses: with both true, as in "no confirmation available", the lock stays.
    bool authFails;
    bool asked;
    bool lockRemoved;
    bool exits;
};

TEST_F(AppStartTest, ResetSwitchesNeedTheUsersConfirmation) {
    // The cases cover spelling, the user's answer and the exit form. Capitals and surrounding
    // blanks do not matter, so the first case counts as the switch, but "--reset-app-lock=1" is a
    // different word and does not even ask.
    const std::vector<SwitchCase> cases = {
        {"capitals and blanks count",
         {"x", "  --RESET-App-Lock \t"},
         true,
         false,
         true,
         true,
         false},
        {"slash form", {"/clear-app-lock"}, true, false, true, true, false},
        {"a value after = is not a switch",
         {"--reset-app-lock=1"},
         true,
         false,
         false,
         false,
         false},
        {"refused", {"--clear-app-lock"}, false, false, true, false, false},
        {"no confirmation available", {"--reset-app-lock"}, true, true, true, false, false},
        {"exit switch", {"--reset-app-lock-exit"}, true, false, true, true, true},
        {"exit switch refused still exits",
         {"--reset-app-lock-exit"},
         false,
         false,
         true,
         false,
         true},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a home with no key, terms or PIN from the one before; prepareHomeWithPin
        // then builds it again.
        protectedStore_.values.clear();
        for (const QString& name :
             QDir(home_.path()).entryList(QDir::Files | QDir::NoDotAndDotDot)) {
            QFile::remove(home_.filePath(name));
        }
        // entryList above gives only the files at the top, so this subfolder goes separately.
        QDir(home_.filePath(QStringLiteral("Subs"))).removeRecursively();
        // Also empties confirmReasons, whose size is checked for each case on its own.
        auth_ = test::FakeLocalAuth{};
        prepareHomeWithPin();
        // Set only now, so the answers apply to the start with the switch and not to the
        // preparation.
        auth_.userPasses = c.userPasses;
        auth_.fail = c.authFails;

        AppStart* app = start(c.arguments);
        const AppStart::Stage stage = settle(app);
        EXPECT_EQ(auth_.confirmReasons.size(), c.asked ? 1 : 0);
        if (c.exits) {
            // The exit form ends with code 0 without loading a page, whether or not the user
            // agreed.
            EXPECT_EQ(stage, AppStart::Stage::ending);
            EXPECT_EQ(exitCode_, 0);
            EXPECT_EQ(view_->rootObject(), nullptr);
        } else {
            EXPECT_EQ(stage, AppStart::Stage::root);
            EXPECT_FALSE(exitCode_.has_value());
        }
        AppLockNotifier& lock = app->container()->get<AppLockNotifier>();
        // pinSet() is asked only after loading, as an earlier answer would not yet reflect the
        // store.
        EXPECT_SOON(lock.loaded());
        EXPECT_EQ(lock.pinSet(), !c.lockRemoved);
    }
}

TEST_F(AppStartTest, AThrowingLaunchTaskIsReportedAndTheNextStillRuns) {
    refresh_.fail = true;
    OrvaneRoot* root = startToRoot();
    ASSERT_NE(root, nullptr);
    // Connected before the terms are accepted, so the signal cannot be missed.
    QSignalSpy finished(root, &OrvaneRoot::launchTasksFinished);
    root->acceptTerms();
    // The signal comes although the refresh threw: its failure does not stop the launch tasks.
    EXPECT_SOON_EQ(finished.count(), 1);
    EXPECT_EQ(refresh_.runs, 1);
    ASSERT_EQ(escaped_.size(), 1U);
    EXPECT_EQ(escaped_[0], "launch task subscription refresh: refresh broke");
    EXPECT_EQ(root->gate(), QStringLiteral("app"));
}

TEST_F(AppStartTest, ALaterStartHandsOverItsLinkAndSwitches) {
    prepareHomeWithPin();
    OrvaneRoot* root = startToRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_SOON_EQ(root->gate(), QStringLiteral("lock"));

    // Two later starts while locked: the newer link wins; the switch is confirmed first.
    SingleInstance later(socketName());
    ASSERT_TRUE(later.forwardToRunning({"orvane://install-sub?url=old"}));
    EXPECT_SOON_EQ(root->pendingExternalLink(), QStringLiteral("orvane://install-sub?url=old"));
    auth_.userPasses = false;
    // The refused switch does not hold back the link sent with it: the link is taken, the lock
    // stays.
    ASSERT_TRUE(later.forwardToRunning({"--reset-app-lock", kSubLink.toStdString()}));
    EXPECT_SOON_EQ(root->pendingExternalLink(), kSubLink);
    EXPECT_SOON_EQ(auth_.confirmReasons.size(), 1);
    QTest::qWait(50);
    EXPECT_EQ(root->gate(), QStringLiteral("lock"));

    // Malformed and oversized messages are dropped without effect.
    for (const QByteArray& message :
         {QByteArray("not the format\n"), QByteArray("orvane-arguments 1\nunterminated"),
          QByteArray("orvane-arguments 1\n\xff\xfe", 21) + QByteArray(1, '\0'),
          encodeForwardedArguments({std::string(kForwardedArgumentsLimit, 'a')})}) {
        QLocalSocket socket;
        socket.connectToServer(socketName());
        ASSERT_TRUE(socket.waitForConnected(1000));
        socket.write(message);
        socket.waitForBytesWritten(1000);
        socket.disconnectFromServer();
    }
    // Gives the running side time to read the messages; the last good link must still be waiting.
    QTest::qWait(100);
    EXPECT_EQ(root->pendingExternalLink(), kSubLink);

    auth_.userPasses = true;
    // Removing the lock this way opens the app without a PIN, and the link held so far is then
    // followed.
    ASSERT_TRUE(later.forwardToRunning({"/reset-app-lock"}));
    EXPECT_SOON_EQ(root->gate(), QStringLiteral("app"));
    EXPECT_SOON_EQ(root->router().location(), kSubPath);
}

TEST_F(AppStartTest, ToastsShowOnceEachTheTrayFollowsThePhaseAndAQuickConnectNeedsAServer) {
    OrvaneRoot* root = startToRoot();
    ASSERT_NE(root, nullptr);
    root->acceptTerms();
    EXPECT_SOON_EQ(root->gate(), QStringLiteral("app"));
    AppContainer& container = *app()->container();
    QStringList shown;
    QObject::connect(root, &OrvaneRoot::snackBar, root,
                     [&](const QString& text) { shown << text; });

    // The same text twice is two messages; each is cleared once shown.
    VpnToastProvider& toast = container.get<VpnToastProvider>();
    toast.show(QStringLiteral("one"));
    // The first text must be cleared before the same text is set again, so the two are separate
    // messages and not one unchanged value.
    EXPECT_SOON(!toast.hasText());
    toast.show(QStringLiteral("one"));
    EXPECT_SOON_EQ(shown.size(), 2);
    EXPECT_EQ(shown, (QStringList{QStringLiteral("one"), QStringLiteral("one")}));
    // The window's snack bar shows the first and keeps the second in line.
    QQuickItem* snackText = item(QStringLiteral("snackBar.title"));
    ASSERT_NE(snackText, nullptr);
    EXPECT_EQ(snackText->property("text").toString(), QStringLiteral("one"));
    EXPECT_EQ(container.get<SnackBarHost>().waiting(), 1U);
    // The message outlives the page that was shown under it.
    root->router().push(QStringLiteral("/more/presets/p1"));
    QCoreApplication::processEvents();
    ASSERT_NE(item(QStringLiteral("snackBar.title")), nullptr);
    EXPECT_EQ(item(QStringLiteral("snackBar.title"))->property("text").toString(),
              QStringLiteral("one"));
    EXPECT_TRUE(item(QStringLiteral("snackBar"))->isVisible());

    WindowsDesktopIntegration* desktop = app()->desktop();
    ASSERT_NE(desktop, nullptr);
    VpnPhaseProvider& phase = container.get<VpnPhaseProvider>();
    phase.set(VpnPhase::connecting);
    EXPECT_TRUE(desktop->busy());
    phase.set(VpnPhase::idle);
    EXPECT_FALSE(desktop->busy());

    // No server stored: the window comes back with the message instead of a connect.
    spawn(desktop->onTrayMenuItemClick(QStringLiteral("connect")), "test");
    EXPECT_SOON_EQ(shown.size(), 3);
    // The expected text comes from the current language's strings. value(2) gives an empty string
    // when there is no third message, so the check fails without a crash.
    EXPECT_EQ(shown.value(2), AppStrings(CurrentAppLocale::locale()).noServerSelected());
    EXPECT_EQ(phase.value(), VpnPhase::idle);
}

TEST(ForwardedArgumentsTest, RoundTripAndRefusals) {
    // An empty argument must survive as an argument of its own, and non-ASCII text must come back
    // unchanged.
    const std::vector<std::string> arguments = {"", "orvane://x?y=1", "--reset-app-lock", "юникод"};
    EXPECT_EQ(decodeForwardedArguments(encodeForwardedArguments(arguments)), arguments);
    // No arguments is a valid message and gives an empty list, which is not the same as the
    // nullopt of a refusal.
    EXPECT_EQ(decodeForwardedArguments(encodeForwardedArguments({})), std::vector<std::string>{});
    EXPECT_FALSE(decodeForwardedArguments("orvane-arguments 2\n").has_value());
    // The first line is 19 bytes and the three after it make 22. The length is given because the
    // text would otherwise stop at the zero byte. The message is refused because "b" has no zero
    // byte to end it.
    EXPECT_FALSE(decodeForwardedArguments(QByteArray("orvane-arguments 1\na\0b", 22)).has_value());
    // Here the argument is properly ended, so only its bytes are at fault: 0xC3 opens a two-byte
    // UTF-8 character, and 0x28 cannot continue it. 19 + 2 bytes make 21.
    EXPECT_FALSE(decodeForwardedArguments(QByteArray("orvane-arguments 1\n\xc3\x28", 21) +
                                          QByteArray(1, '\0'))
                     .has_value());
    // The argument alone fills the limit, so the first line and the ending byte push the message
    // over it.
    EXPECT_FALSE(decodeForwardedArguments(
                     encodeForwardedArguments({std::string(kForwardedArgumentsLimit, 'a')}))
                     .has_value());
}

// The real program twice on one runtime folder: the second hands over and ends with 0 while the
// first runs on.
TEST(SingleInstanceProgramTest, ASecondStartHandsOverAndExitsZero) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    // Owner-only access, as the XDG rules ask of a runtime folder.
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Keeps the program off the desktop session's bus; the folders below keep it out of the user's
    // own data.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess first;
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(QStringLiteral(ORVANE_PROGRAM_PATH), {});
    ASSERT_TRUE(first.waitForStarted());
    const QString socket = QDir(runtime).filePath(QStringLiteral("orvane-instance"));
    // The socket file shows that the first program has got as far as taking its place; a second
    // one started earlier might become the first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(socket); }, 20000));

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(ORVANE_PROGRAM_PATH), {kSubLink});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    // Asked to end first and killed only if it does not within ten seconds, so no program is left
    // running in the folder when it is removed.
    first.terminate();
    if (!first.waitForFinished(10000)) {
        first.kill();
        first.waitForFinished();
    }
}

}  // namespace
}  // namespace orvane
