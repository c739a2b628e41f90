// The bridges screen's view model over real settings in a private folder, lists that the test
// feeds, and scripted or real TCP probes.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/core/async/spawn.h"
#include "app/core/storage/app_local_storage.h"
#include "app/core/storage/kv_store.h"
#include "app/core/utils/errors.h"
#include "app/l10n/app_locale.h"
#include "app/presentation/screens/bridges/bridges_view_model.h"
#include "tests/fakes/fake_protected_store.h"
#include "tests/fakes/fake_scheduler.h"
#include "tests/fakes/scripted_connection.h"
#include "tests/support/await_task.h"

namespace orvane::test {
namespace {

using namespace std::chrono_literals;

// Drives the view model through its public calls and checks the banner, rows, loading state and
// probe result it presents. A test first prepares the fed lists, the stored settings or the probe
// script, then calls model(), which builds the two list values and the view model on first use.
// Later changes arrive through the settings, the locale, invalidate() or the view model itself.
// Scripted probes and delayed loads run on a fake clock: run() moves it on, while settle() only
// delivers posted events. TearDown takes the objects apart from the view model down to the
// storage.
const QString kAlpha = QStringLiteral("https://alpha.example/sub");

// The fixed port 8443 comes back in the banner subtitle and in the probe checks.
ServerProfile makeServer(const char* id, const char* name, std::optional<QString> url,
                         const char* address) {
    return ServerProfile(ServerProfile::Fields{.id = QString::fromLatin1(id),
                                               .name = QString::fromUtf8(name),
                                               .protocol = QStringLiteral("vless"),
                                               .address = QString::fromLatin1(address),
                                               .port = 8443,
                                               .subscribeUrl = std::move(url)});
}

// A list the test sets; a failure text makes the next load fail.
template <typename T>
struct FedList {
    // Copied by each load, so an edit reaches the view model only after invalidate() starts
    // another one.
    T items;
    // Nothing resets this after a load: every load fails until the test clears it.
    std::optional<QString> failure;
    // When set, each load first waits this long on the clock.
    Scheduler* clock = nullptr;
    std::chrono::milliseconds delay{0};

    // Static with an explicit pointer, so the coroutine frame keeps its own copy of the pointer
    // and depends on no lambda capture after it suspends. The list itself must outlive a load that
    // is still waiting.
    static QCoro::Task<T> load(FedList* self) {
        if (self->clock != nullptr) {
            co_await self->clock->delay(self->delay);
        }
        // Read after the delay, as the items are, so a load reports what the list holds when it
        // ends and not when it began.
        if (self->failure) {
            throw StateError(*self->failure);
        }
        // A copy: QCoro moves from what co_return names.
        T items = self->items;
        co_return items;
    }
};

class BridgesViewModelTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        CurrentAppLocale::setLocale(AppLocale(u"en"));
        // The handler is global and captures this fixture. It only collects the errors; TearDown
        // turns any of them into a test failure.
        setEscapedErrorHandler([this](const std::string& what, const std::string& error) {
            escaped_.push_back(what + ": " + error);
        });
        storage_ = std::make_unique<AppLocalStorage>(storageKeys_,
                                                     dir_.filePath(QStringLiteral("Documents")),
                                                     dir_.filePath(QStringLiteral("program")));
        // Has to finish before settingsBox() is asked for below.
        awaitTask(storage_->initialize());
        settings_ = std::make_unique<AppSettingsNotifier>(storage_->settingsBox(), protected_);
        // Awaited so that a test starts from loaded settings and its own writes do not overlap the
        // first load.
        awaitTask(settings_->loaded());
        locale_ = std::make_unique<LocaleNotifier>();
        awaitTask(locale_->setLocale(AppLocale(u"en")));
        // Two servers share a subscription and one was added by hand, so the closed list consists
        // of two header rows, Alpha and manual.
        serverList_.items = {makeServer("a1", "🇳🇱 Amsterdam", kAlpha, "nl.example"),
                             makeServer("a2", "🇫🇮 Helsinki", kAlpha, "fi.example"),
                             makeServer("m1", "Home", std::nullopt, "203.0.113.7")};
        subscriptionList_.items = {Subscription(
            Subscription::Fields{.id = QStringLiteral("s"), .url = kAlpha, .name = "Alpha"})};
    }

    void TearDown() override {
        // The view model was given references to the four objects reset after it, so it has to go
        // first.
        model_.reset();
        servers_.reset();
        subscriptions_.reset();
        locale_.reset();
        settings_.reset();
        for (const QString& name :
             {store_names::settings, store_names::customPresets, store_names::subscriptions,
              store_names::servers, store_names::deviceParamsPresets}) {
            // Stores are looked up by name, so closing them does not go through storage_. A name
            // with no store behind it is skipped.
            if (auto store = KvStore::find(name)) {
                store->close();
            }
        }
        storage_.reset();
        // Removed before the fixture goes, since the handler captured it.
        setEscapedErrorHandler(nullptr);
        CurrentAppLocale::setLocale(AppLocale());
        // The streamed message is evaluated only when the check fails, so front() is never called
        // on an empty vector.
        EXPECT_TRUE(escaped_.empty()) << escaped_.front();
    }

    // Built on the first call, which gives a test time to change lists and settings beforehand.
    // The argument counts only then: later calls return the same object and ignore it. Null
    // selects the scripted probes.
    BridgesViewModel& model(ConnectionProbes* probes = nullptr) {
        if (!model_) {
            servers_ = std::make_unique<AsyncValue<ServerList>>(
                [this] { return FedList<ServerList>::load(&serverList_); });
            subscriptions_ = std::make_unique<AsyncValue<SubscriptionList>>(
                [this] { return FedList<SubscriptionList>::load(&subscriptionList_); });
            model_ = std::make_unique<BridgesViewModel>(
                BridgesDependencies{*settings_, *servers_, *subscriptions_, *locale_,
                                    probes != nullptr ? *probes : probes_});
        }
        return *model_;
    }

    // Delivers posted events without waiting for real time. Several passes leave room for work
    // that a delivered event posts in its turn.
    static void settle() {
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::sendPostedEvents();
        }
    }
    // Settles first so that work just started reaches its delay before the clock moves. Small
    // steps let a follow-up delay start near its proper time. The span is rounded up to full 10 ms
    // steps: 42ms would advance 50ms.
    void run(std::chrono::milliseconds span) {
        settle();
        for (auto done = 0ms; done < span; done += 10ms) {
            clock_.advance(10ms);
            settle();
        }
    }
    // Writes to the settings directly, past the view model, and thus stands for a change made
    // elsewhere.
    void setBridge(bool enabled, std::optional<QString> id) {
        awaitTask(settings_->updateBridgeEnabled(enabled));
        awaitTask(settings_->updateBridgeServerId(std::move(id)));
    }

    // Each row as "header <key> open|closed" or "server <id>[ chosen][ last]".
    QStringList rowLines() {
        QStringList out;
        // Goes through model(), so calling this first also builds the view model. The rows are
        // read by role, as a view would read them.
        const QAbstractItemModel& rows = *model().rows();
        for (int i = 0; i < rows.rowCount(); ++i) {
            const QModelIndex at = rows.index(i, 0);
            const auto get = [&](BridgeRowModel::Role role) { return rows.data(at, role); };
            if (get(BridgeRowModel::kindRole).toString() == u"header") {
                out.append(QStringLiteral("header %1 %2")
                               .arg(get(BridgeRowModel::keyRole).toString(),
                                    get(BridgeRowModel::openRole).toBool() ? "open" : "closed"));
            } else {
                out.append(QStringLiteral("server ") +
                           get(BridgeRowModel::serverIdRole).toString() +
                           (get(BridgeRowModel::chosenRole).toBool() ? " chosen" : "") +
                           (get(BridgeRowModel::lastRole).toBool() ? " last" : ""));
            }
        }
        return out;
    }

    // Declared first and therefore destroyed last, after everything that keeps files in the
    // folder.
    QTemporaryDir dir_;
    FakeProtectedStore storageKeys_;
    FakeProtectedStore protected_;
    FakeScheduler clock_;
    // Takes the clock by its initializer, so clock_ must stay declared above it.
    ScriptedProbes probes_{clock_};
    std::unique_ptr<AppLocalStorage> storage_;
    std::unique_ptr<AppSettingsNotifier> settings_;
    std::unique_ptr<LocaleNotifier> locale_;
    FedList<ServerList> serverList_;
    FedList<SubscriptionList> subscriptionList_;
    std::unique_ptr<AsyncValue<ServerList>> servers_;
    std::unique_ptr<AsyncValue<SubscriptionList>> subscriptions_;
    std::unique_ptr<BridgesViewModel> model_;
    std::vector<std::string> escaped_;
};

TEST_F(BridgesViewModelTest, TheBannerFollowsTheSwitchAndTheStoredServer) {
    struct Case {
        bool enabled;
        std::optional<QString> id;
        const char* state;
        const char* title;
        const char* subtitle;
    };
    const Case cases[] = {
        {false, std::nullopt, "off", "Upstream bridge disabled",
         "Turn on the switch above and select a server"},
        // Off whatever is chosen.
        {false, QStringLiteral("a2"), "off", "Upstream bridge disabled",
         "Turn on the switch above and select a server"},
        {true, std::nullopt, "noServer", "Bridge enabled — no server selected",
         "Select a server below to activate the bridge"},
        // A deleted server is no bridge.
        {true, QStringLiteral("deleted"), "noServer", "Bridge enabled — no server selected",
         "Select a server below to activate the bridge"},
        {true, QStringLiteral("a2"), "active", "Helsinki", "VLESS · fi.example:8443"},
    };
    // One view model serves all the cases, so each case also checks the change from the state
    // before it.
    BridgesViewModel& vm = model();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        setBridge(c.enabled, c.id);
        EXPECT_EQ(vm.bannerState(), QString::fromLatin1(c.state));
        EXPECT_EQ(vm.bannerTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(vm.bannerSubtitle(), QString::fromUtf8(c.subtitle));
        EXPECT_EQ(vm.switchText(), c.enabled ? QStringLiteral("On") : QStringLiteral("Off"));
        // A flag appears only for an active bridge: a2 is stored in the second case too, but the
        // switch is off there.
        EXPECT_EQ(vm.bannerFlag(), c.id == u"a2" && c.enabled ? QStringLiteral("FI") : QString());
    }
}

TEST_F(BridgesViewModelTest, SwitchingOffKeepsTheChosenServerAndOnAgainMakesItTheBridge) {
    BridgesViewModel& vm = model();
    // Opened only so that the server rows appear in the list checked further down.
    vm.toggleGroup(kAlpha);
    vm.choose(QStringLiteral("a1"));
    // choose() gives nothing to await, so settle() lets the write to the settings finish before
    // they are read.
    settle();
    EXPECT_EQ(settings_->value().bridgeServerId(), QStringLiteral("a1"));
    EXPECT_FALSE(settings_->value().bridgeEnabled()) << "choosing does not change the switch";
    vm.setBridgeEnabled(true);
    settle();
    EXPECT_EQ(vm.bannerState(), u"active");
    vm.setBridgeEnabled(false);
    settle();
    EXPECT_EQ(settings_->value().bridgeServerId(), QStringLiteral("a1"));
    EXPECT_EQ(vm.bannerState(), u"off");
    // The row still shows the choice while off.
    EXPECT_EQ(rowLines(), (QStringList{"header " + kAlpha + " open", "server a1 chosen",
                                       "server a2 last", "header __manual__ closed"}));
    vm.setBridgeEnabled(true);
    settle();
    EXPECT_EQ(vm.bannerTitle(), u"Amsterdam");

    // The cross clears the choice, the switch stays on.
    vm.clearChoice();
    settle();
    EXPECT_EQ(settings_->value().bridgeServerId(), std::nullopt);
    EXPECT_TRUE(settings_->value().bridgeEnabled());
    EXPECT_EQ(vm.bannerState(), u"noServer");
}

TEST_F(BridgesViewModelTest, GroupsStartClosedAndEveryGroupIsOpenWhileAQueryStands) {
    BridgesViewModel& vm = model();
    EXPECT_EQ(rowLines(),
              (QStringList{"header " + kAlpha + " closed", "header __manual__ closed"}));
    EXPECT_TRUE(vm.hasServers());

    vm.setQuery(QStringLiteral("  HeLsInKi "));
    // The query opens the group for display only; the state set by toggling is untouched, as the
    // closed list after clearing the query shows.
    EXPECT_EQ(rowLines(), (QStringList{"header " + kAlpha + " open", "server a2 last"}));
    // "example" occurs in the addresses of a1 and a2 and "home" only in the name of m1, so no
    // single server has both.
    vm.setQuery(QStringLiteral("example home"));
    EXPECT_EQ(rowLines(), QStringList{}) << "both words must occur";
    // Both words fit m1: "203" comes from its address and "home" from its name.
    vm.setQuery(QStringLiteral("203 home"));
    EXPECT_EQ(rowLines(), (QStringList{"header __manual__ open", "server m1 last"}));
    vm.setQuery(QStringLiteral("zzz"));
    EXPECT_TRUE(vm.noResults());
    EXPECT_EQ(vm.noResultsText(), u"No results for your search");
    vm.setQuery(QString());
    EXPECT_FALSE(vm.noResults());
    EXPECT_EQ(rowLines(),
              (QStringList{"header " + kAlpha + " closed", "header __manual__ closed"}));

    // Two toggles cancel out, and the one for Alpha in between does not disturb them.
    vm.toggleGroup(QStringLiteral("__manual__"));
    vm.toggleGroup(kAlpha);
    vm.toggleGroup(QStringLiteral("__manual__"));
    EXPECT_EQ(rowLines(), (QStringList{"header " + kAlpha + " open", "server a1", "server a2 last",
                                       "header __manual__ closed"}));
}

TEST_F(BridgesViewModelTest, OpeningInsertsRowsAndChoosingKeepsTheListInPlace) {
    BridgesViewModel& vm = model();
    QAbstractItemModel& rows = *vm.rows();
    // The spies are attached before the first toggle, so they see every change of the rows in this
    // test.
    QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);

    vm.toggleGroup(kAlpha);
    ASSERT_EQ(inserted.count(), 1);
    // The signal carries the parent, the first and the last row. Alpha's header is row 0, so its
    // two servers become rows 1 and 2 and the manual header moves to row 3.
    EXPECT_EQ(inserted[0][1].toInt(), 1);
    EXPECT_EQ(inserted[0][2].toInt(), 2);

    vm.choose(QStringLiteral("a2"));
    settle();
    // Checked by position: the choice marks the row where it stands, without moving it.
    EXPECT_EQ(rowLines()[2], u"server a2 chosen last");

    vm.toggleGroup(kAlpha);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(resets.count(), 0) << "a reset would throw the list back to its top";
}

TEST_F(BridgesViewModelTest, ChangesElsewhereRedrawAtOnce) {
    BridgesViewModel& vm = model();
    EXPECT_EQ(vm.title(), u"Bridges");
    serverList_.items.push_back(
        makeServer("o1", "Orphan", QStringLiteral("https://gone.example/x"), "192.0.2.1"));
    servers_->invalidate();
    settle();
    // The new server's subscription is not in the list, so its group comes after the manual one,
    // closed like the others.
    EXPECT_EQ(rowLines().last(), u"header https://gone.example/x closed");

    // The locale alone changes here. Titles and rows must follow without a reload of either list.
    awaitTask(locale_->setLocale(AppLocale(u"ru")));
    EXPECT_EQ(vm.title(), u"Мосты");
    // With all groups closed, row 0 is Alpha and row 1 the manual header.
    EXPECT_EQ(vm.rows()->data(vm.rows()->index(1, 0), BridgeRowModel::titleRole).toString(),
              QStringLiteral("Ручные"));
    EXPECT_EQ(vm.switchText(), u"Выкл");

    serverList_.items.clear();
    servers_->invalidate();
    settle();
    // An empty server list has texts of its own, separate from a search that finds nothing.
    EXPECT_FALSE(vm.hasServers());
    EXPECT_EQ(vm.emptyTitle(), u"Нет серверов");
    EXPECT_EQ(vm.emptyHint(), u"Сначала импортируйте профиль в разделе Профили");
}

TEST_F(BridgesViewModelTest, ASpinnerUntilBothListsHaveLoadedAndNoneWhileOneLoadsAgain) {
    // Set before model(), because the first load starts while the view model is being built. The
    // server list has no delay, so the subscriptions alone hold up the page.
    subscriptionList_.clock = &clock_;
    subscriptionList_.delay = 100ms;
    BridgesViewModel& vm = model();
    EXPECT_TRUE(vm.loading());
    EXPECT_EQ(vm.errorText(), QString());
    // Eleven steps of 10 ms, just past the delay of 100 ms.
    run(110ms);
    EXPECT_FALSE(vm.loading());
    EXPECT_EQ(vm.rows()->rowCount(), 2);
    // Reloading keeps the last lists on screen.
    subscriptions_->invalidate();
    EXPECT_FALSE(vm.loading());
    EXPECT_EQ(vm.rows()->rowCount(), 2);
    // Lets the second load finish, so that TearDown does not meet one still waiting on the clock.
    run(110ms);
}

TEST_F(BridgesViewModelTest, AFailedListShowsItsErrorAndTheSwitchStillWorks) {
    // With no clock set the load fails without suspending, so the error is there as soon as
    // model() returns and needs no settle().
    subscriptionList_.failure = QStringLiteral("store unreadable");
    BridgesViewModel& vm = model();
    EXPECT_FALSE(vm.loading());
    EXPECT_EQ(vm.errorText(), u"Error: store unreadable");
    vm.setBridgeEnabled(true);
    settle();
    EXPECT_TRUE(settings_->value().bridgeEnabled());
    EXPECT_TRUE(vm.bridgeEnabled());
}

TEST_F(BridgesViewModelTest, TheTestWaitsSixSecondsForTheBridgeServersPort) {
    setBridge(true, QStringLiteral("a1"));
    BridgesViewModel& vm = model();
    probes_.tcpTime = 42ms;
    vm.testBridge();
    EXPECT_TRUE(vm.testing());
    // The probe has to go out inside testBridge() itself, as no event has been delivered since.
    ASSERT_EQ(probes_.tcpProbes.size(), 1U);
    EXPECT_EQ(probes_.tcpProbes[0].host, u"nl.example");
    EXPECT_EQ(probes_.tcpProbes[0].port, 8443);
    run(50ms);
    EXPECT_FALSE(vm.testing());
    EXPECT_EQ(vm.resultText(), u"42ms");
    EXPECT_EQ(vm.resultTone(), u"fast");

    // A dead port answers when the 6 s are up, and not before.
    probes_.deadPorts = QStringList{QStringLiteral("nl.example:8443")};
    vm.testBridge();
    EXPECT_FALSE(vm.tested()) << "a new test hides the old result";
    // 5990 ms and then 20 ms more close in on the limit of 6000 ms from both sides.
    run(5990ms);
    EXPECT_TRUE(vm.testing());
    run(20ms);
    EXPECT_FALSE(vm.testing());
    EXPECT_EQ(vm.resultText(), u"T/O");
    EXPECT_EQ(vm.resultTone(), u"failed");
}

TEST_F(BridgesViewModelTest, AResultForAServerThatIsNoLongerTheBridgeIsDropped) {
    setBridge(true, QStringLiteral("a1"));
    BridgesViewModel& vm = model();
    probes_.tcpTime = 300ms;

    // Chosen here while the test runs.
    vm.testBridge();
    run(100ms);
    // Comes 100 ms into a probe that takes 300 ms. The spinner must stop at once, before any event
    // is delivered.
    vm.choose(QStringLiteral("a2"));
    EXPECT_FALSE(vm.testing());
    // Takes the clock to 400 ms, past the moment the old answer arrives, to show that it is
    // ignored and not merely late.
    run(300ms);
    EXPECT_FALSE(vm.tested());

    // Changed elsewhere while a result is shown.
    vm.testBridge();
    run(310ms);
    EXPECT_EQ(vm.resultText(), u"300ms");
    EXPECT_EQ(vm.resultTone(), u"slow");
    // A result belongs to the server it was measured for, so a new bridge clears it although no
    // test is running.
    awaitTask(settings_->updateBridgeServerId(QStringLiteral("m1")));
    EXPECT_FALSE(vm.tested());
    EXPECT_EQ(vm.resultText(), QString());

    // Changed elsewhere while the test runs.
    vm.testBridge();
    // The probe for m1 is still out when a1 becomes the bridge; its answer must neither show up
    // nor leave the test running.
    awaitTask(settings_->updateBridgeServerId(QStringLiteral("a1")));
    run(310ms);
    EXPECT_FALSE(vm.tested());
    EXPECT_FALSE(vm.testing());
}

TEST_F(BridgesViewModelTest, AnAnswerAfterThePageClosedChangesNothing) {
    setBridge(true, QStringLiteral("a1"));
    model().testBridge();
    // Destroys the view model while its probe waits on the clock. run() then delivers the answer,
    // and the code that resumes must not touch the destroyed object.
    model_.reset();
    run(50ms);
    EXPECT_EQ(probes_.tcpProbes.size(), 1U);
}

TEST_F(BridgesViewModelTest, TheRealProbeTimesALoopbackServerAndReportsARefusedPort) {
    QTcpServer listening;
    ASSERT_TRUE(listening.listen(QHostAddress::LocalHost));
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    // Read before close(), since a server that is not listening reports port 0. Having just been
    // free to listen on, the port should refuse connections once closed.
    const quint16 closedPort = closed.serverPort();
    closed.close();

    serverList_.items = {ServerProfile(ServerProfile::Fields{.id = "up",
                                                             .name = "Up",
                                                             .protocol = "vless",
                                                             .address = "127.0.0.1",
                                                             .port = listening.serverPort()}),
                         ServerProfile(ServerProfile::Fields{.id = "down",
                                                             .name = "Down",
                                                             .protocol = "vless",
                                                             .address = "127.0.0.1",
                                                             .port = closedPort})};
    PingServiceProbes real;
    setBridge(true, QStringLiteral("up"));
    BridgesViewModel& vm = model(&real);
    vm.testBridge();
    // Real sockets ignore the fake clock, so this waits in real time with the event loop running.
    // 7 s leaves room for the 6 s limit of the probe.
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.tested(); }, 7000));
    EXPECT_TRUE(vm.resultText().endsWith(u"ms")) << vm.resultText().toStdString();
    EXPECT_NE(vm.resultText(), u"T/O");

    vm.choose(QStringLiteral("down"));
    // The test probes whichever server is the bridge, so the stored choice must have reached the
    // banner first; otherwise "up" could be probed again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.bannerTitle() == u"Down"; }, 2000));
    vm.testBridge();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.tested(); }, 7000));
    // A refused connection is shown with the same text as one that never answers.
    EXPECT_EQ(vm.resultText(), u"T/O");
}

}  // namespace
}  // namespace orvane::test
