// The Profiles tab in a real window over real stores, driven by clicks and keys: the add menu,
// a card's menu with rename (typed, Enter) and delete, the manual deletes (each cancelled, then
// confirmed), and a refresh against a loopback subscription server with its 2 s spinner.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

#include "app/data/datasources/subscription_local_datasource.h"
#include "app/domain/repositories/server_repository.h"
#include "app/presentation/app/app_router.h"
#include "app/presentation/app/qml_singletons.h"
#include "app/presentation/providers/connection/all_servers_provider.h"
#include "app/presentation/providers/subscriptions/subscription_list_provider.h"
#include "app/presentation/screens/profiles/profiles_view_model.h"
#include "app/presentation/widgets/snack_bar_host.h"
#include "tests/rig/screen_rig.h"
#include "tests/support/await_task.h"
#include "tests/support/loopback_http_server.h"

namespace orvane::test {
namespace {

using namespace std::chrono_literals;

// Runs the event loop until the predicate holds and returns at once when it does; false means that
// five seconds passed. Stores, menus and the network all finish later than the click that starts
// them, so the tests wait through this.
bool eventually(const std::function<bool()>& predicate) {
    return QTest::qWaitFor(predicate, 5000);
}

const QUrl kProfiles(
    QStringLiteral("qrc:/Orvane/presentation/screens/profiles/ProfilesScreen.qml"));

// The url decides where the server is listed: one equal to a subscription's url puts it on that
// subscription's card, while std::nullopt makes it a manual server. The id ends the name, so "m1"
// becomes "🇳🇱 Amsterdam m1", which the delete message repeats.
ServerProfile server(const QString& id, std::optional<QString> url) {
    return ServerProfile(ServerProfile::Fields{.id = id,
                                               .name = QStringLiteral("🇳🇱 Amsterdam ") + id,
                                               .protocol = QStringLiteral("trojan"),
                                               .address = QStringLiteral("192.0.2.9"),
                                               .port = 443,
                                               .subscribeUrl = std::move(url)});
}

// A test first fills the stores with store(), then calls open(), then clicks. What it checks is
// read both from the page and from the stores, so a change that is only shown or only saved is
// noticed.
class ProfilesScreenTest : public testing::Test {
  protected:
    // The router is given to the engine before a page is loaded, and url_ is set before a test can
    // build a subscription from it.
    void SetUp() override {
        ASSERT_TRUE(http_.isListening());
        http_.setHandler([](const RecordedRequest&) {
            return CannedResponse{
                .body =
                    "trojan://secret@198.51.100.7:443#one\ntrojan://secret@198.51.100.8:443#two\n"};
        });
        url_ = http_.url(u"/sub"_qs);
        rig_.setLook(Look::lightEn);
        setQmlRouter(*rig_.window().engine(), &router_);
    }
    // Call before open(). Each save is finished before the next begins, so the data is complete
    // when this returns.
    void store(std::vector<Subscription> subscriptions, std::vector<ServerProfile> servers) {
        for (auto& s : subscriptions) {
            awaitTask(rig_.container().get<SubscriptionLocalDataSource>().save(std::move(s)));
        }
        awaitTask(rig_.container().get<ServerRepository>().addServers(std::move(servers)));
        // The data went in beneath the providers, so they are told to drop what they may already
        // have read; without this the page could show the earlier, empty lists.
        rig_.container().get<SubscriptionListProvider>().invalidate();
        rig_.container().get<AllServersProvider>().invalidate();
    }
    // The spy is attached before the page loads, so that no navigation is missed. The wait for the
    // state and the settling leave a page that is filled and at rest, ready for clicks.
    void open() {
        model_.reset(ProfilesViewModel::create(rig_.container(), {}, nullptr));
        spy_ = std::make_unique<QSignalSpy>(model_.get(), &ProfilesViewModel::navigateRequested);
        page_ = rig_.load(kProfiles,
                          {{QStringLiteral("viewModel"), QVariant::fromValue(model_.get())}});
        ASSERT_NE(page_, nullptr);
        ASSERT_TRUE(eventually([this] { return model_->state() != u"loading"; }));
        ScreenRig::settle();
    }
    // False for a missing item as well as for a hidden one, which lets the tests wait for a menu
    // to close or a row to be removed with the same call.
    bool shown(const QString& name) const {
        QQuickItem* found = rig_.item(name);
        return found != nullptr && found->isVisible();
    }
    // Reads the store anew each time, so it can be polled until a change has been written.
    std::vector<Subscription> stored() {
        return awaitTask(rig_.container().get<SubscriptionLocalDataSource>().getAll());
    }
    QStringList storedServerIds() {
        QStringList out;
        for (const auto& s : awaitTask(rig_.container().get<ServerRepository>().getAllServers())) {
            out.append(s.id());
        }
        return out;
    }
    // Clicks the named control of the open dialog and waits for the dialog to go.
    void answer(const QString& button) {
        // An assertion that fails here ends only this helper, not the test that called it. The
        // button's name goes into the message to show which answer was being given.
        ASSERT_TRUE(eventually([&] { return shown(button); })) << button.toStdString();
        ScreenRig::settle();
        ASSERT_TRUE(rig_.click(button)) << button.toStdString();
        // The next step often opens a menu on the same page, so the dialog must be gone before
        // this returns.
        ASSERT_TRUE(eventually([&] { return !shown(button); }));
    }

    LoopbackHttpServer http_;
    QString url_;
    // The engine in rig_ holds a pointer to it, so it is declared earlier and outlives the rig.
    AppRouter router_{appRouteTable(), {[] { return true; }, [](const QString&) {}}};
    // Made before the window and gone after it: the page binds to them until it goes.
    std::unique_ptr<ProfilesViewModel> model_;
    // Records the paths the page asks to go to, in order. It comes after model_ and so is
    // destroyed before the object it listens to.
    std::unique_ptr<QSignalSpy> spy_;
    ScreenRig rig_;
    QQuickItem* page_ = nullptr;
};

TEST_F(ProfilesScreenTest, TheEmptyViewAndBothAddButtonsOpenTheAddMenu) {
    open();
    EXPECT_TRUE(shown(u"profiles.empty"_qs));
    EXPECT_TRUE(shown(u"profiles.fab"_qs));
    EXPECT_FALSE(shown(u"profiles.list"_qs));

    // Three buttons, one menu. The rig loaded the page itself, so it stays in the window after the
    // router has gone to "/add", and the next round can click on it again.
    for (const QString& button :
         {u"profiles.empty.add"_qs, u"profiles.fab"_qs, u"profiles.add"_qs}) {
        SCOPED_TRACE(button.toStdString());
        ASSERT_TRUE(rig_.click(button));
        ASSERT_TRUE(eventually([this] { return shown(u"profiles.add.server"_qs); }));
        // Lets the menu finish opening, so that the click lands on an entry at rest.
        ScreenRig::settle();
        ASSERT_TRUE(rig_.click(u"profiles.add.server"_qs));
        ASSERT_TRUE(eventually([this] { return !shown(u"profiles.add.server"_qs); }));
    }
    // One request for each button: a menu that reacted twice, or not at all, would change the
    // count.
    ASSERT_EQ(spy_->size(), 3);
    EXPECT_EQ(spy_->at(0).at(0), u"/add"_qs);
    EXPECT_EQ(router_.location(), u"/add"_qs);
}

TEST_F(ProfilesScreenTest, RenameTypedAndEnteredThenDeleteCancelledAndConfirmed) {
    // The server carries the same url as the subscription, which is why its row is expected on
    // this card and why deleting the subscription must take it along.
    store({Subscription({.id = u"s1"_qs, .url = url_, .name = u"Provider"_qs, .serverCount = 1})},
          {server(u"a1"_qs, url_)});
    open();
    EXPECT_TRUE(shown(u"profiles.row.a1"_qs));

    ASSERT_TRUE(rig_.click(u"profiles.card.s1.menu"_qs));
    ASSERT_TRUE(eventually([this] { return shown(u"profiles.card.s1.menu.rename"_qs); }));
    EXPECT_TRUE(shown(u"profiles.card.s1.menu.settings"_qs));
    ScreenRig::settle();
    ASSERT_TRUE(rig_.click(u"profiles.card.s1.menu.rename"_qs));
    ASSERT_TRUE(eventually([this] { return shown(u"profiles.rename.field"_qs); }));
    ScreenRig::settle();
    QQuickItem* field = rig_.item(u"profiles.rename.field"_qs);
    // The field has the focus and the current name as soon as it opens, so the user can type
    // straight away.
    EXPECT_TRUE(field->hasActiveFocus());
    EXPECT_EQ(field->property("text").toString(), u"Provider"_qs);
    // Selects the old name, so that the typed text replaces it instead of being added to it.
    QTest::keyClick(&rig_.window(), Qt::Key_A, Qt::ControlModifier);
    // The spaces around the name are there on purpose: both the stored name and the title must
    // come out as "Home VPN".
    ASSERT_TRUE(rig_.type(u"profiles.rename.field"_qs, u"  Home VPN "_qs));
    QTest::keyClick(&rig_.window(), Qt::Key_Return);
    ASSERT_TRUE(
        eventually([this] { return !stored().empty() && stored()[0].name() == u"Home VPN"; }));
    // Waited for separately, because the card is redrawn from the list some time after the store
    // has the name.
    ASSERT_TRUE(eventually([this] {
        return rig_.item(u"profiles.card.s1.title"_qs)->property("text") == u"Home VPN"_qs;
    }));

    // Delete: cancelled keeps everything, confirmed takes the record and its servers.
    for (const QString& button : {u"profiles.dialog.cancel"_qs, u"profiles.dialog.confirm"_qs}) {
        // In the second round this click also proves that the cancel kept the card, since its menu
        // must still be there to open.
        ASSERT_TRUE(rig_.click(u"profiles.card.s1.menu"_qs));
        ASSERT_TRUE(eventually([this] { return shown(u"profiles.card.s1.menu.delete"_qs); }));
        ScreenRig::settle();
        ASSERT_TRUE(rig_.click(u"profiles.card.s1.menu.delete"_qs));
        answer(button);
    }
    ASSERT_TRUE(eventually([this] { return stored().empty(); }));
    EXPECT_TRUE(storedServerIds().isEmpty());
    ASSERT_TRUE(eventually([this] { return shown(u"profiles.empty"_qs); }));
}

TEST_F(ProfilesScreenTest, ManualDeletesAskFirstAndTheSettingsEntryLeads) {
    // The subscription owns no server, so its card is empty and all three servers are manual. The
    // third has a default-constructed url instead of a missing one and still has to go with
    // "delete all".
    store({Subscription({.id = u"s1"_qs, .url = url_, .name = u"Provider"_qs})},
          {server(u"m1"_qs, std::nullopt), server(u"m2"_qs, std::nullopt),
           server(u"m3"_qs, QString())});
    open();
    EXPECT_TRUE(shown(u"profiles.card.s1.empty"_qs));
    ASSERT_TRUE(eventually([this] { return shown(u"profiles.row.m1.delete"_qs); }));

    ASSERT_TRUE(rig_.click(u"profiles.row.m1.delete"_qs));
    answer(u"profiles.dialog.cancel"_qs);
    ASSERT_TRUE(rig_.click(u"profiles.row.m1.delete"_qs));
    answer(u"profiles.dialog.confirm"_qs);
    ASSERT_TRUE(eventually([this] { return !shown(u"profiles.row.m1"_qs); }));
    // Only the confirmed delete took effect, and only on the row that was clicked.
    EXPECT_EQ(storedServerIds(), (QStringList{u"m2"_qs, u"m3"_qs}));
    SnackBarHost& snackBars = rig_.container().get<SnackBarHost>();
    EXPECT_TRUE(snackBars.showing());
    EXPECT_EQ(snackBars.title(), u"Deleted 🇳🇱 Amsterdam m1"_qs);

    ASSERT_TRUE(rig_.click(u"profiles.manual.deleteAll"_qs));
    answer(u"profiles.dialog.cancel"_qs);
    // Still both: the cancelled answer has deleted nothing.
    EXPECT_EQ(storedServerIds().size(), 2);
    ASSERT_TRUE(rig_.click(u"profiles.manual.deleteAll"_qs));
    answer(u"profiles.dialog.confirm"_qs);
    ASSERT_TRUE(eventually([this] { return storedServerIds().isEmpty(); }));
    // With no manual server left, the section disappears along with its header.
    ASSERT_TRUE(eventually([this] { return !shown(u"profiles.manual.header"_qs); }));

    ASSERT_TRUE(rig_.click(u"profiles.card.s1.menu"_qs));
    ASSERT_TRUE(eventually([this] { return shown(u"profiles.card.s1.menu.settings"_qs); }));
    ScreenRig::settle();
    ASSERT_TRUE(rig_.click(u"profiles.card.s1.menu.settings"_qs));
    // The first and only navigation of the test, so none of the deletes made the page go anywhere.
    ASSERT_EQ(spy_->size(), 1);
    EXPECT_EQ(spy_->at(0).at(0), u"/profiles/s1/settings"_qs);
}

TEST_F(ProfilesScreenTest, RefreshShowsTheSpinnerForTwoSecondsAndTheNewServers) {
    // Stored without servers, so the two rows seen later can only come from the refresh.
    store({Subscription({.id = u"s1"_qs, .url = url_, .name = u"Provider"_qs})}, {});
    open();
    ASSERT_TRUE(rig_.click(u"profiles.card.s1.refresh"_qs));
    // Checked straight after the click: the spinner takes the button's place at once, before the
    // server has answered.
    EXPECT_TRUE(shown(u"profiles.card.s1.spinner"_qs));
    EXPECT_FALSE(shown(u"profiles.card.s1.refresh"_qs));

    SnackBarHost& snackBars = rig_.container().get<SnackBarHost>();
    ASSERT_TRUE(eventually([&] { return snackBars.title() == u"Provider updated"; }));
    // The loopback server's body has two links, which become two rows on the card.
    ASSERT_TRUE(eventually([this] { return model_->card(u"s1"_qs)->rowsModel().count() == 2; }));
    // The refresh is done by now, yet the spinner stays: it is held by the rig's clock, which has
    // not been moved.
    EXPECT_TRUE(shown(u"profiles.card.s1.spinner"_qs));

    // Moves the rig's clock past the two seconds instead of sleeping, so the test doesn't have to
    // sit through them.
    rig_.clock().advance(2s);
    QCoreApplication::processEvents();
    ASSERT_TRUE(eventually([this] { return shown(u"profiles.card.s1.refresh"_qs); }));
    EXPECT_FALSE(shown(u"profiles.card.s1.spinner"_qs));
    // One click, one fetch: neither the spinner's end nor the redrawn card asked the server again.
    EXPECT_EQ(http_.requests().size(), 1U);
}

}  // namespace
}  // namespace orvane::test
