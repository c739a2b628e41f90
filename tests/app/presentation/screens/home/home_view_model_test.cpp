// The Home page's connection panel without a window: its look and tap in every state, the snack
// bars of failed connects, and the same panel over the real connection holders.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "app/core/storage/kv_store.h"
#include "app/l10n/app_locale.h"
#include "app/presentation/providers/appearance/locale_notifier.h"
#include "app/presentation/screens/home/home_view_model.h"
#include "app/presentation/theme/theme.h"
#include "app/presentation/widgets/snack_bar_host.h"
#include "tests/app/presentation/providers/connection/connection_fixture.h"
#include "tests/fakes/fake_scheduler.h"
#include "tests/fakes/scripted_home_connection.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

// Checks the Home panel on two levels. The first fixture builds the model on a scripted
// connection, a locale notifier and a snack bar host with a fake clock, so a test sets the inputs
// or reports a failure and then reads texts, tones and recorded actions. The last test leaves the
// model out and runs HolderHomeConnection over the holders of ConnectionFixture, moving virtual
// time with run(). SetUp builds the model last because it takes the other objects, and TearDown
// takes it away first.
class HomeViewModelTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        store_ = KvStore::open(KvStoreOptions{store_names::settings, dir_.path(), nullptr});
        locale_ = std::make_unique<LocaleNotifier>();
        // The language is fixed before the model exists, since the tests compare English texts.
        // setLocale is a task, so it is awaited rather than just started.
        test::awaitTask(locale_->setLocale(AppLocale(u"en")));
        model_ = std::make_unique<HomeViewModel>(connection_, snackBars_, *locale_);
    }
    void TearDown() override {
        model_.reset();
        locale_.reset();
        store_->close();
        // The current locale is static state outside the fixture. Without this reset the language
        // of one test would carry over into the next.
        CurrentAppLocale::setLocale(AppLocale());
    }

    // Declared first and so destroyed last: the directory outlives every object that may use files
    // in it.
    QTemporaryDir dir_;
    std::shared_ptr<KvStore> store_;
    test::FakeScheduler clock_;
    Theme theme_;
    // The initializer uses clock_ and theme_, so both have to be declared above it.
    SnackBarHost snackBars_{clock_, theme_};
    std::unique_ptr<LocaleNotifier> locale_;
    test::ScriptedHomeConnection connection_;
    std::unique_ptr<HomeViewModel> model_;
};

// All rows run on one model, so the results must follow the current flags and not the row before.
// Busy is decided first, then a running tunnel, then the selected server: {true, true, false,
// true} gives the busy look and a forced stop, though a tunnel is up.
TEST_F(HomeViewModelTest, LookStatusAndTapFollowThePartsOrder) {
    struct Case {
        const char* name;
        PowerInputs inputs;
        const char* look;
        const char* status;
        const char* tone;
        bool hint;
        // In these rows the pill needs both a missing server and no tunnel. It shows for "busy
        // without a server" and stays away for "connected, selection gone".
        bool pill;
        const char* tap;  // nullptr: nothing
    };
    // connected, busy, disconnecting, hasServer
    const Case cases[] = {
        {"connecting",
         {false, true, false, true},
         "busy",
         "Connecting...",
         "busy",
         true,
         false,
         "forceStop"},
        // The statistics still report the old tunnel while a connect replaces it: busy wins.
        {"connecting over a tunnel",
         {true, true, false, true},
         "busy",
         "Connecting...",
         "busy",
         true,
         false,
         "forceStop"},
        {"disconnecting",
         {true, true, true, true},
         "busy",
         "Disconnecting...",
         "busy",
         true,
         false,
         "forceStop"},
        {"busy without a server",
         {false, true, false, false},
         "busy",
         "Connecting...",
         "busy",
         true,
         true,
         "forceStop"},
        {"connected",
         {true, false, false, true},
         "connected",
         "Connected",
         "good",
         false,
         false,
         "disconnect"},
        // The selection may be gone while the tunnel runs: it still disconnects, no pill.
        {"connected, selection gone",
         {true, false, false, false},
         "connected",
         "Connected",
         "good",
         false,
         false,
         "disconnect"},
        {"ready",
         {false, false, false, true},
         "ready",
         "Not connected",
         "muted",
         false,
         false,
         "connect"},
        {"no server",
         {false, false, false, false},
         "noServer",
         "Not connected",
         "muted",
         false,
         true,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        connection_.set(c.inputs);
        // The connection keeps recording from row to row; without clearing, the tap of an earlier
        // row would be compared as well.
        connection_.actions.clear();
        EXPECT_EQ(model_->look(), QLatin1String(c.look));
        EXPECT_EQ(model_->spinning(), c.inputs.busy);
        EXPECT_EQ(model_->statusText(), QString::fromUtf8(c.status));
        EXPECT_EQ(model_->statusTone(), QLatin1String(c.tone));
        EXPECT_EQ(model_->hintText(),
                  c.hint ? QStringLiteral("Tap again to force stop") : QString());
        EXPECT_EQ(model_->pillText(), c.pill ? QStringLiteral("Choose a server first") : QString());
        model_->tapPower();
        // The whole list is compared, so a second action from one tap fails too. A null tap
        // expects an empty list.
        EXPECT_EQ(connection_.actions, c.tap ? QStringList{QLatin1String(c.tap)} : QStringList());
    }
}

TEST_F(HomeViewModelTest, RedrawsOnEveryChangeOfTheConnectionAndTheLanguage) {
    // Attached after SetUp, so the switch to English there is not counted.
    QSignalSpy changed(model_.get(), &HomeViewModel::changed);
    connection_.set({.busy = true});
    EXPECT_EQ(changed.count(), 1);
    test::awaitTask(locale_->setLocale(AppLocale(u"ru")));
    // A lower bound, as one language change may raise the signal more than once.
    EXPECT_GE(changed.count(), 2);
    // The connection is still busy from the step above, which is why the connecting text and a
    // non-empty hint are expected.
    EXPECT_EQ(model_->statusText(), QStringLiteral("Подключение…"));
    EXPECT_EQ(model_->hintText(), QStringLiteral("Нажмите ещё раз для принудительной остановки"));
    EXPECT_EQ(model_->addTooltip(), QStringLiteral("Добавить подписку"));
    EXPECT_EQ(model_->addServerLabel(), QStringLiteral("Добавить подписку"));
    test::awaitTask(locale_->setLocale(AppLocale(u"en")));
    EXPECT_EQ(model_->addServerLabel(), QStringLiteral("Add subscription"));
}

TEST_F(HomeViewModelTest, EveryFailureShowsAPlainSnackBarInTurn) {
    snackBars_.showText(QStringLiteral("already there"));
    connection_.fail(
        QStringLiteral("ADMIN_REQUIRED: Run app as Administrator for TUN/xray process."));
    // The code stands in the middle of the text here, so it has to be found anywhere in the
    // message, not only at its start.
    connection_.fail(QStringLiteral("core said VPN_PERMISSION_DENIED here"));
    // Nothing on screen was removed: the failures wait behind it, in order.
    EXPECT_FALSE(snackBars_.appStyle());
    EXPECT_EQ(snackBars_.title(), QStringLiteral("already there"));
    // Three snack bars in all: the one on screen is not counted as waiting.
    EXPECT_EQ(snackBars_.waiting(), 2U);
    // Exactly one duration is enough: the next snack bar is up as soon as the current one ends,
    // with no gap to wait out.
    clock_.advance(SnackBarHost::kPlainDuration);
    EXPECT_EQ(
        snackBars_.title(),
        QStringLiteral(
            "Connection error: ADMIN_REQUIRED: Run app as Administrator for TUN/xray process."));
    clock_.advance(SnackBarHost::kPlainDuration);
    // The permission text alone, without the error.
    EXPECT_EQ(snackBars_.title(), AppStrings(AppLocale(u"en")).vpnPermissionDenied());
}

TEST_F(HomeViewModelTest, TheDialogAndTheMenuLeadWhereThePartSays) {
    QSignalSpy navigated(model_.get(), &HomeViewModel::navigateRequested);
    model_->openHelp();
    model_->addServer();
    model_->addOrvaneSubscription();
    // Stops the test here if a signal is missing, as the lines below index all three.
    ASSERT_EQ(navigated.count(), 3);
    EXPECT_EQ(navigated.at(0).at(0).toString(), QStringLiteral("/settings"));
    EXPECT_EQ(navigated.at(1).at(0).toString(), QStringLiteral("/add"));
    EXPECT_EQ(navigated.at(2).at(0).toString(), QStringLiteral("/add-orvane"));
}

// --- over the real holders ---

const ServerProfile kAlpha =
    test::makeServer("a", "Alpha", QStringLiteral("https://sub.example/x"), 0);

// The base fixture with one server in its repository, the same kAlpha that the test selects and
// later makes fail by its id.
class HolderHomeConnectionTest : public test::ConnectionFixture {
  protected:
    void SetUp() override {
        ConnectionFixture::SetUp();
        serverRepo_.servers = {kAlpha};
    }
};

// One connection object goes through every phase, and each phase starts from the state the last
// one left, so the steps cannot be reordered freely.
TEST_F(HolderHomeConnectionTest, FollowsTheHoldersAndReportsEachFailedConnect) {
    HolderHomeConnection home(notifier(), phase_, *stats_, selection());
    QStringList failures;
    QObject::connect(&home, &HomeConnection::connectFailed,
                     [&](const QString& text) { failures.append(text); });
    run(100ms);
    EXPECT_EQ(home.inputs(), PowerInputs{});

    // No selection: a connect asks nothing of the runner.
    home.connectSelected();
    // Longer than the 2 s settling time, so a connect that was merely delayed would be seen too.
    run(3s);
    EXPECT_TRUE(vpn_.callsOf(QStringLiteral("connect")).empty());

    selection().select(kAlpha);
    EXPECT_TRUE(home.inputs().hasServer);
    home.connectSelected();
    settle();
    EXPECT_TRUE(home.inputs().busy);
    EXPECT_FALSE(home.inputs().disconnecting);
    // Without a fast switch the tunnel settles for 2 s, not 900 ms.
    run(1500ms);
    // At 1.5 s the runner has been asked once but the 2 s are not over, so busy holds. Another
    // second makes 2.5 s and ends it.
    ASSERT_EQ(vpn_.callsOf(QStringLiteral("connect")).size(), 1U);
    EXPECT_TRUE(home.inputs().busy);
    run(1s);
    EXPECT_FALSE(home.inputs().busy);

    VpnStats::Fields up;
    up.connected = true;
    // The connected flag comes from the published statistics, so the test has to send them itself
    // after the connect.
    vpn_.publishStats(VpnStats(up));
    run(100ms);
    EXPECT_TRUE(home.inputs().connected);

    // Gives the disconnect a length, so that its busy state can be observed before the 3 s run
    // outlasts it.
    vpn_.disconnectTime = 1s;
    home.disconnect();
    settle();
    EXPECT_TRUE(home.inputs().busy);
    EXPECT_TRUE(home.inputs().disconnecting);
    run(3s);
    EXPECT_FALSE(home.inputs().busy);

    // Two failed connects in a row: two reports, each with the runner's code and message.
    vpn_.failingServers[kAlpha.id()] = QStringLiteral("Run app as Administrator.");
    home.connectSelected();
    run(3s);
    home.connectSelected();
    run(3s);
    ASSERT_EQ(failures.size(), 2);
    EXPECT_TRUE(failures[0].contains(u"Run app as Administrator."));
    // The second report has the same text as the first and must still arrive, so reports cannot
    // depend on the text changing.
    EXPECT_EQ(failures[0], failures[1]);
    EXPECT_FALSE(home.inputs().busy);

    // A forced stop ends the busy state at once, while the runner is still starting the core.
    vpn_.failingServers.clear();
    // With a 1 s start, the stop at 500 ms falls in the middle of it.
    vpn_.connectTime = 1s;
    home.connectSelected();
    run(500ms);
    ASSERT_TRUE(home.inputs().busy);
    home.forceStop();
    EXPECT_FALSE(home.inputs().busy);
    // Runs well past the end of the 1 s start: its late result must neither bring busy back nor
    // count as a failure.
    run(5s);
    EXPECT_FALSE(home.inputs().busy);
    EXPECT_EQ(failures.size(), 2);
}

}  // namespace
}  // namespace orvane
