// The Profiles tab without a window, over the container's real stores in a private folder and a
// loopback subscription server: which cards it shows and what they hold, and what refresh,
// rename and the three deletes do to the stores, the lists, the selection and the snack bars.

#include "app/presentation/screens/profiles/profiles_view_model.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <optional>
#include <vector>

#include "app/core/async/first_event.h"
#include "app/core/storage/kv_store.h"
#include "app/data/datasources/local_server_datasource.h"
#include "app/data/datasources/subscription_local_datasource.h"
#include "app/presentation/providers/appearance/locale_notifier.h"
#include "app/presentation/providers/subscriptions/subscription_repository_provider.h"
#include "channel/method_channel.h"
#include "channel/vpn_channel_api.h"
#include "tests/app/presentation/providers/subscriptions/subscriptions_fixture.h"
#include "tests/fakes/fake_local_auth.h"
#include "tests/support/loopback_http_server.h"

namespace orvane::test {
namespace {

// An empty name becomes "🇩🇪 Berlin " plus the id, so server("a1", url) is called "🇩🇪 Berlin a1";
// the flag is there for the row test, which expects it split off. The url decides the card: a
// subscription's exact URL puts the server on that card, while std::nullopt or an empty string
// makes it a manual one.
ServerProfile server(const QString& id, std::optional<QString> url, std::int64_t sortIndex = 0,
                     const QString& name = {}) {
    return ServerProfile(
        ServerProfile::Fields{.id = id,
                              .name = name.isEmpty() ? QStringLiteral("🇩🇪 Berlin ") + id : name,
                              .protocol = QStringLiteral("vless"),
                              .address = QStringLiteral("192.0.2.1"),
                              .port = 443,
                              .subscribeUrl = std::move(url),
                              .sortIndex = sortIndex});
}

// Gives a subscription body with one link per line. The links differ only in the name after "#",
// so links({"one", "two"}) stands for two servers at the same address.
QByteArray links(std::initializer_list<const char*> names) {
    QByteArray body;
    for (const char* name : names) {
        body += QByteArray("vless://11111111-2222-3333-4444-555555555555@198.51.100.7:443#") +
                name + "\n";
    }
    return body;
}

// Builds the view model over the container's real lists and stores, and replaces just its dialogs
// and snack bar with callbacks. Those callbacks record what they are given in asked_, renameAsked_
// and snackBars_, and answer from answer_, gate_ and typed_. A test fills the stores with store(),
// calls open(), acts, and then compares the cards with what is stored.
class ProfilesViewModelTest : public SubscriptionsFixture {
  protected:
    void SetUp() override {
        SubscriptionsFixture::SetUp();
        settings_.reset();
        ASSERT_TRUE(http_.isListening());
        // The handler reads status_ and body_ at each request, so a test can change the server's
        // answer after the page is open.
        http_.setHandler([this](const RecordedRequest&) {
            return CannedResponse{.status = status_, .body = body_};
        });
        container_ = std::make_unique<AppContainer>(
            PlatformBundle{*storage_, protected_, scheduler_, channel_, localAuth_});
        // The tests compare English texts, so the language is fixed before a view model exists.
        awaitTask(container_->get<LocaleNotifier>().setLocale(AppLocale(u"en")));
        url_ = http_.url(u"/sub"_qs);
    }
    void TearDown() override {
        // The view model is built from objects that the container owns, so it has to go first.
        vm_.reset();
        container_.reset();
        // The current locale is static and outlives the fixture; without this reset the next test
        // would start in English.
        CurrentAppLocale::setLocale(AppLocale());
        SubscriptionsFixture::TearDown();
    }

    SubscriptionLocalDataSource& subscriptionStore() {
        return container_->get<SubscriptionLocalDataSource>();
    }
    ServerRepository& serverRepository() { return container_->get<ServerRepository>(); }
    SubscriptionListProvider& list() { return container_->get<SubscriptionListProvider>(); }
    AllServersProvider& servers() { return container_->get<AllServersProvider>(); }
    SelectedServerController& selection() { return container_->get<SelectedServerController>(); }

    // Writes straight to the stores, subscriptions first and then all servers in one call. Follow
    // it with open() or reload(), which invalidate both lists, before looking at the cards.
    void store(std::vector<Subscription> subscriptions, std::vector<ServerProfile> list) {
        for (auto& s : subscriptions) {
            awaitTask(subscriptionStore().save(std::move(s)));
        }
        awaitTask(serverRepository().addServers(std::move(list)));
    }
    // count is the number stored with the subscription. It is independent of the servers passed to
    // store(), so the two can differ on purpose.
    Subscription subscription(const QString& id, const QString& url, std::int64_t count = 0,
                              bool managed = false) {
        return Subscription({.id = id,
                             .url = url,
                             .name = QStringLiteral("Provider ") + id,
                             .serverCount = count,
                             .orvaneManaged = managed});
    }
    // Reads both lists again and waits for them.
    void reload() {
        list().invalidate();
        servers().invalidate();
        settleLists();
    }
    void settleLists() {
        // get() throws when the list failed to load. The failure is dropped here because the tests
        // look for it in the view model's state, and each list has its own try block so that a
        // failing first one does not skip the wait for the second.
        try {
            awaitTask(list().get());
        } catch (const std::exception&) {
        }
        try {
            awaitTask(servers().get());
        } catch (const std::exception&) {
        }
        settle();
    }

    // Loads both lists before the view model is built, so its first state already shows what is
    // stored. A second call destroys the earlier view model, and references to it or to its cards
    // must not be used after that.
    ProfilesViewModel& open() {
        reload();
        vm_ = std::make_unique<ProfilesViewModel>(ProfilesDependencies{
            .subscriptions = list(),
            .servers = servers(),
            .selection = selection(),
            .serverRepository = serverRepository(),
            .subscriptionStore = subscriptionStore(),
            .subscriptionRepository =
                [this] { return container_->get<SubscriptionRepositoryProvider>().value(); },
            .clock = scheduler_,
            .locale = container_->get<LocaleNotifier>(),
            .confirm =
                [this](ConfirmDialogContent content) {
                    // The question is recorded before it is answered, so a test can check it while
                    // the gate still holds the answer back.
                    asked_.push_back(content);
                    // Without a gate the answer is ready at once. The gate and the answer are both
                    // passed by value, so a later change of answer_ does not affect a question
                    // that is already open.
                    return gate_ ? gated(gate_, answer_) : reply(answer_);
                },
            .askName =
                [this](RenameDialogRequest::Content content) {
                    renameAsked_.push_back(content);
                    // An unset typed_ stands for a cancelled dialog, while an empty string stands
                    // for one confirmed without text.
                    return replyName(typed_);
                },
            .showSnackBar = [this](const QString& text) { snackBars_.append(text); },
        });
        return *vm_;
    }
    // Static and with its parameter by value, as are the two below: a coroutine keeps copies of
    // such parameters in its own frame, so an answer still pending needs nothing from the fixture.
    static QCoro::Task<std::optional<bool>> reply(std::optional<bool> value) { co_return value; }
    // An answer that waits until the test opens the gate.
    static QCoro::Task<std::optional<bool>> gated(std::shared_ptr<FirstEvent<bool>> gate,
                                                  std::optional<bool> value) {
        co_await *gate;
        co_return value;
    }
    static QCoro::Task<std::optional<QString>> replyName(std::optional<QString> value) {
        co_return value;
    }
    std::vector<Subscription> storedSubscriptions() {
        return awaitTask(subscriptionStore().getAll());
    }
    // Reads the repository and not the list provider, so it shows what was really stored, whatever
    // the page displays. The tests compare the order too.
    QStringList storedServerIds() {
        QStringList out;
        for (const ServerProfile& s : awaitTask(serverRepository().getAllServers())) {
            out.append(s.id());
        }
        return out;
    }
    // The counterpart of storedServerIds(): the ids a card shows, in row order.
    static QStringList rowIds(ProfilesCard& card) {
        QStringList out;
        for (const ServerProfile& s : card.rowsModel().servers()) {
            out.append(s.id());
        }
        return out;
    }
    // Makes the store of `name` refuse to open again: its file becomes a link.
    void breakStore(const QString& name) {
        const auto kv = KvStore::find(name);
        // A failed ASSERT leaves this helper only; the calling test goes on.
        ASSERT_TRUE(kv);
        const QString path = kv->path();
        // The path is read first and the store closed next, so that the following read has to open
        // the file again and meets the link.
        kv->close();
        // QFile::link() does not overwrite an existing file, so the real one has to go before the
        // link can take its path.
        QFile::remove(path);
        ASSERT_TRUE(QFile::link(dir_.filePath(u"elsewhere"_qs), path));
    }

    LoopbackHttpServer http_;
    QByteArray body_ = links({"one", "two"});
    int status_ = 200;
    QString url_;
    // channel_ and localAuth_ are handed to the container through PlatformBundle. They are
    // declared before it so that they are destroyed after it.
    MethodChannel channel_{kVpnChannelName};
    FakeLocalAuth localAuth_;
    std::unique_ptr<AppContainer> container_;
    std::unique_ptr<ProfilesViewModel> vm_;
    // Yes by default. The delete test expects false and std::nullopt to have the same effect:
    // nothing is deleted.
    std::optional<bool> answer_ = true;
    // Null means that questions are answered at once; when set, the answer waits until the test
    // sets the event.
    std::shared_ptr<FirstEvent<bool>> gate_;
    std::optional<QString> typed_;
    // Holds every question in the order asked, including those answered with no.
    std::vector<ConfirmDialogContent> asked_;
    std::vector<RenameDialogRequest::Content> renameAsked_;
    QStringList snackBars_;
};

// One view model goes through all the states, so each step starts from what the one before left in
// the stores.
TEST_F(ProfilesViewModelTest, StatesFollowTheListsAndTheAddButtonComesWithAValue) {
    ProfilesViewModel& vm = open();
    EXPECT_EQ(vm.state(), u"empty");
    EXPECT_TRUE(vm.showAddButton());
    EXPECT_TRUE(vm.cards().isEmpty());
    EXPECT_EQ(vm.manualCard(), nullptr);

    // One manual server alone: only the manual card.
    store({}, {server(u"m1"_qs, std::nullopt)});
    reload();
    EXPECT_EQ(vm.state(), u"list");
    // cards() holds the subscription cards only; the manual card is reached through manual() and
    // manualCard().
    EXPECT_TRUE(vm.cards().isEmpty());
    ASSERT_NE(vm.manual(), nullptr);
    EXPECT_EQ(vm.manual()->title(), u"Manual"_qs);
    EXPECT_EQ(vm.manual()->countText(), u"1 servers"_qs);

    // A failing server list counts as empty: the manual card goes.
    breakStore(store_names::servers);
    reload();
    EXPECT_EQ(vm.state(), u"empty");
    EXPECT_EQ(vm.manualCard(), nullptr);

    // A failing subscription list: the error in place of the list and no add button.
    breakStore(store_names::subscriptions);
    // The server store is still broken from the step above, where the state was "empty". The
    // change to "error" therefore comes from the subscription list alone.
    reload();
    EXPECT_EQ(vm.state(), u"error");
    EXPECT_TRUE(vm.errorText().startsWith(u"Error: "_qs)) << vm.errorText().toStdString();
    EXPECT_FALSE(vm.showAddButton());
}

TEST_F(ProfilesViewModelTest, CardsHoldTheirSubscriptionsServersAndTheManualOnesGoLast) {
    const QString other = u"https://other.example/sub"_qs;
    // Of the seven servers only four are shown: a1 and a3 on card "a", m1 and m2 on the manual
    // card. x1 names a URL without a subscription, s1 has a blank one and a2 has an extra slash,
    // so no card takes them.
    store({subscription(u"a"_qs, url_, 42), subscription(u"b"_qs, other, 3, true)},
          {server(u"a1"_qs, url_, 1), server(u"x1"_qs, u"https://gone.example/sub"_qs, 2),
           server(u"m1"_qs, std::nullopt, 3), server(u"m2"_qs, QString(), 4),
           // Spaces only are not manual, and the URL matches exactly or not at all.
           server(u"s1"_qs, u" "_qs, 5), server(u"a2"_qs, url_ + u"/"_qs, 6),
           server(u"a3"_qs, url_, 7)});
    ProfilesViewModel& vm = open();

    ASSERT_EQ(vm.cards().size(), 2);
    ProfilesCard* a = vm.card(u"a"_qs);
    ProfilesCard* b = vm.card(u"b"_qs);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(rowIds(*a), (QStringList{u"a1"_qs, u"a3"_qs}));
    // The header counts what the subscription stored, not the rows.
    EXPECT_TRUE(a->header().value(u"serverLine"_qs).toString().startsWith(u"42 servers"))
        << a->header().value(u"serverLine"_qs).toString().toStdString();
    EXPECT_TRUE(a->expanded());
    EXPECT_EQ(a->expandTooltip(), u"Hide servers"_qs);
    EXPECT_TRUE(a->emptyText().isEmpty());
    // "b" has a stored count of 3 but no server with its URL; the empty text goes by the rows and
    // not by that count.
    EXPECT_EQ(b->emptyText(), u"No servers. Try refreshing."_qs);
    EXPECT_EQ(rowIds(*vm.manual()), (QStringList{u"m1"_qs, u"m2"_qs}));

    // The menus: all three entries, or only delete for a product-managed subscription.
    auto actions = [](ProfilesCard* card) {
        QStringList out;
        for (const QVariant& entry : card->menuEntries()) {
            out.append(entry.toMap().value(u"action"_qs).toString());
        }
        return out;
    };
    EXPECT_EQ(actions(a), (QStringList{u"settings"_qs, u"rename"_qs, u"delete"_qs}));
    EXPECT_EQ(a->menuEntries().at(0).toMap().value(u"label"_qs), u"Subscription settings"_qs);
    EXPECT_TRUE(a->menuEntries().at(2).toMap().value(u"danger"_qs).toBool());
    EXPECT_EQ(actions(b), QStringList{u"delete"_qs});

    // A row: name without its flag, transport subtitle, protocol in capitals, last marked.
    ProfilesServerRows& rows = a->rowsModel();
    const QModelIndex first = rows.index(0);
    EXPECT_EQ(rows.data(first, ProfilesServerRows::NameRole), u"Berlin a1"_qs);
    EXPECT_EQ(rows.data(first, ProfilesServerRows::FlagNameRole), u"🇩🇪 Berlin a1"_qs);
    EXPECT_EQ(rows.data(first, ProfilesServerRows::ProtocolRole), u"VLESS"_qs);
    // Only the start is compared, so the rest of the subtitle may change without breaking this
    // test.
    EXPECT_TRUE(rows.data(first, ProfilesServerRows::SubtitleRole).toString().startsWith(u"VLESS"));
    EXPECT_FALSE(rows.data(first, ProfilesServerRows::LastRole).toBool());
    // The mark depends on the position: the card has two rows, a1 and a3, so index 1 is the last.
    EXPECT_TRUE(rows.data(rows.index(1), ProfilesServerRows::LastRole).toBool());
}

TEST_F(ProfilesViewModelTest, AboveNinetySixServersACardScrollsInABoundedBox) {
    struct Case {
        int servers;
        bool overLimit;
    };
    // The two cases sit on either side of the limit: 96 servers still count as within it and 97 do
    // not.
    for (const Case c : {Case{96, false}, Case{97, true}}) {
        SCOPED_TRACE(c.servers);
        std::vector<ServerProfile> list;
        for (int i = 0; i < c.servers; ++i) {
            list.push_back(server(QStringLiteral("s%1").arg(i), url_, i));
        }
        // The second pass stores s0 to s95 again and adds s96. The count of 97 below holds only if
        // servers with known ids are not added a second time.
        store({subscription(u"a"_qs, url_, c.servers)}, std::move(list));
        ProfilesViewModel& vm = open();
        ProfilesCard* a = vm.card(u"a"_qs);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->overLimit(), c.overLimit);
        EXPECT_EQ(a->scrollHint(),
                  c.overLimit ? u"97 servers — scroll the list below"_qs : QString());
        EXPECT_EQ(a->rowsModel().count(), c.servers);
    }
    // The three results fit half of the given height, kept between 220 and 560: half of 300 is 150
    // and rises to 220, half of 800 is 400 and stays, half of 1600 is 800 and drops to 560.
    EXPECT_EQ(profilesOverflowBoxHeight(300), 220);
    EXPECT_EQ(profilesOverflowBoxHeight(800), 400);
    EXPECT_EQ(profilesOverflowBoxHeight(1600), 560);
}

TEST_F(ProfilesViewModelTest, FlagsFollowTheirSubscriptionWhenTheListChanges) {
    store({subscription(u"a"_qs, url_), subscription(u"b"_qs, u"https://b.example/sub"_qs)}, {});
    ProfilesViewModel& vm = open();
    vm.toggle(u"b"_qs);
    ASSERT_FALSE(vm.card(u"b"_qs)->expanded());
    // A QPointer turns null when its object is deleted. If the cards were rebuilt, the comparison
    // below would fail, where a plain pointer could match a new card at the same address.
    QPointer<ProfilesCard> b = vm.card(u"b"_qs);

    // "a" goes: "b" moves to the top and stays closed, as the same object.
    awaitTask(subscriptionStore().remove(u"a"_qs));
    reload();
    ASSERT_EQ(vm.cards().size(), 1);
    EXPECT_EQ(vm.cards().front(), b.data());
    EXPECT_FALSE(b->expanded());
    EXPECT_EQ(b->expandTooltip(), u"Show servers"_qs);
    vm.toggle(u"b"_qs);
    EXPECT_TRUE(b->expanded());
}

TEST_F(ProfilesViewModelTest, RefreshStoresTheNewServersAndTheSpinnerLastsTwoSeconds) {
    store({subscription(u"a"_qs, url_)}, {server(u"old"_qs, url_)});
    ProfilesViewModel& vm = open();
    // Taken after open(), which invalidates the list itself; from here on only the refresh can
    // raise the number.
    const auto listGeneration = list().generation();

    // refresh() returns before the fetch is done, and the spinner must already be on at that
    // point. refreshNow() is the form a test can await.
    vm.refresh(u"a"_qs);
    EXPECT_TRUE(vm.card(u"a"_qs)->refreshing());
    // The fetch is over long before the spinner.
    for (int i = 0; i < 200 && snackBars_.isEmpty(); ++i) {
        QTest::qWait(5);
    }
    settleLists();
    ASSERT_EQ(snackBars_, QStringList{u"Provider a updated"_qs});
    EXPECT_GT(list().generation(), listGeneration);
    // The body holds two links, so a count of 2 shows that they replaced "old"; had they been
    // added to it, there would be three rows.
    EXPECT_EQ(vm.card(u"a"_qs)->rowsModel().count(), 2);
    EXPECT_TRUE(vm.card(u"a"_qs)->refreshing());
    // The spinner is timed by scheduler_, which the view model got as its clock, so the real
    // waiting above did not shorten it. It is still on after 1999 ms and goes off with the next
    // one, at 2000 ms.
    run(1999ms, 1999ms);
    EXPECT_TRUE(vm.card(u"a"_qs)->refreshing());
    run(1ms, 1ms);
    EXPECT_FALSE(vm.card(u"a"_qs)->refreshing());
}

TEST_F(ProfilesViewModelTest, AFailedRefreshSaysWhyAndKeepsTheServers) {
    store({subscription(u"a"_qs, url_, 1)}, {server(u"old"_qs, url_)});
    ProfilesViewModel& vm = open();
    // Set after open(), so that only the refresh meets the error.
    status_ = 503;
    const auto listGeneration = list().generation();
    const auto serversGeneration = servers().generation();

    awaitTask(vm.refreshNow(u"a"_qs));
    ASSERT_EQ(snackBars_.size(), 1);
    EXPECT_TRUE(snackBars_[0].startsWith(u"Refresh failed: "_qs));
    EXPECT_TRUE(snackBars_[0].endsWith(u"HTTP 503"_qs)) << snackBars_[0].toStdString();
    // A failed refresh leaves both generations as they were: neither list is invalidated, so
    // nothing is read again.
    EXPECT_EQ(list().generation(), listGeneration);
    EXPECT_EQ(servers().generation(), serversGeneration);
    EXPECT_EQ(storedServerIds(), QStringList{u"old"_qs});
    // The spinner still ends on time.
    run(2s);
    EXPECT_FALSE(vm.card(u"a"_qs)->refreshing());
}

TEST_F(ProfilesViewModelTest, RenameStoresOnlyANewNonEmptyTrimmedName) {
    store({subscription(u"a"_qs, url_)}, {server(u"a1"_qs, url_)});
    ProfilesViewModel& vm = open();
    struct Case {
        std::optional<QString> typed;
        QString stored;
    };
    // The order matters, since all cases work on the same subscription. The first three must leave
    // "Provider a" in place, and only the last one changes it.
    const Case cases[] = {
        {std::nullopt, u"Provider a"_qs},      // cancelled
        {QString(), u"Provider a"_qs},         // empty (spaces only come trimmed)
        {u"Provider a"_qs, u"Provider a"_qs},  // the same name
        {u"Home VPN"_qs, u"Home VPN"_qs},      // trimmed by the dialog
    };
    for (const Case& c : cases) {
        typed_ = c.typed;
        const auto generation = list().generation();
        awaitTask(vm.renameNow(u"a"_qs));
        settleLists();
        EXPECT_EQ(storedSubscriptions().at(0).name(), c.stored);
        // Only a stored name makes the list stale.
        EXPECT_EQ(list().generation() > generation, c.stored != u"Provider a"_qs);
    }
    ASSERT_FALSE(renameAsked_.empty());
    EXPECT_EQ(renameAsked_[0].title, u"Rename subscription"_qs);
    EXPECT_EQ(renameAsked_[0].label, u"Name"_qs);
    EXPECT_EQ(renameAsked_[0].initialText, u"Provider a"_qs);
    // The next question starts with the stored name.
    typed_.reset();
    awaitTask(vm.renameNow(u"a"_qs));
    EXPECT_EQ(renameAsked_.back().initialText, u"Home VPN"_qs);
    // The servers keep their subscription.
    EXPECT_EQ(rowIds(*vm.card(u"a"_qs)), QStringList{u"a1"_qs});
    EXPECT_TRUE(snackBars_.isEmpty());

    // The dialog trims what it answers.
    RenameDialogRequest request({});
    // U+FEFF is not a space to QChar, so QString::trimmed() alone would leave it at the front of
    // the name.
    request.save(u"  \uFEFFNew name \n"_qs);
    EXPECT_EQ(request.result(), u"New name"_qs);
    RenameDialogRequest cancelled({});
    cancelled.cancel();
    // The first answer counts: a save that comes after the cancel does not change the result.
    cancelled.save(u"late"_qs);
    EXPECT_EQ(cancelled.result(), std::nullopt);
}

TEST_F(ProfilesViewModelTest, DeletingASubscriptionTakesItsServersAndKeepsTheSelection) {
    store({subscription(u"a"_qs, url_), subscription(u"b"_qs, u"https://b.example/sub"_qs)},
          {server(u"a1"_qs, url_), server(u"b1"_qs, u"https://b.example/sub"_qs),
           server(u"m1"_qs, std::nullopt)});
    ProfilesViewModel& vm = open();
    selection().select(server(u"a1"_qs, url_));

    // Neither a no nor a dialog closed without an answer may delete anything. Both questions are
    // still recorded, which is why asked_ holds three entries further down.
    answer_ = false;
    awaitTask(vm.deleteSubscriptionNow(u"a"_qs));
    answer_ = std::nullopt;
    awaitTask(vm.deleteSubscriptionNow(u"a"_qs));
    EXPECT_EQ(storedSubscriptions().size(), 2U);

    answer_ = true;
    awaitTask(vm.deleteSubscriptionNow(u"a"_qs));
    settleLists();
    ASSERT_EQ(asked_.size(), 3U);
    EXPECT_EQ(asked_[0].title, u"Delete \"Provider a\"?"_qs);
    EXPECT_EQ(asked_[0].message, u"This removes the subscription and all its servers."_qs);
    EXPECT_EQ(asked_[0].confirmLabel, u"Delete"_qs);
    EXPECT_EQ(asked_[0].cancelLabel, u"Cancel"_qs);
    ASSERT_EQ(storedSubscriptions().size(), 1U);
    EXPECT_EQ(storedSubscriptions()[0].id(), u"b"_qs);
    // Only a1, which has the URL of "a", goes with it; the server of "b" and the manual one stay.
    EXPECT_EQ(storedServerIds(), (QStringList{u"b1"_qs, u"m1"_qs}));
    EXPECT_EQ(vm.cards().size(), 1);
    EXPECT_TRUE(snackBars_.isEmpty());
}

TEST_F(ProfilesViewModelTest, DeletingManualServersClearsTheirSelection) {
    // m2 has an empty URL where the others have none at all, and it is still treated as manual.
    store({}, {server(u"m1"_qs, std::nullopt, 1), server(u"m2"_qs, QString(), 2),
               server(u"m3"_qs, std::nullopt, 3)});
    ProfilesViewModel& vm = open();
    selection().select(server(u"m1"_qs, std::nullopt, 1));

    awaitTask(vm.deleteManualServerNow(u"m1"_qs));
    settleLists();
    EXPECT_EQ(asked_.back().title, u"Delete server"_qs);
    EXPECT_EQ(asked_.back().message,
              u"Delete manually added server \"🇩🇪 Berlin m1\" (key or JSON)?"_qs);
    // The message uses the full stored name with its flag, unlike the name in a row.
    EXPECT_EQ(snackBars_, QStringList{u"Deleted 🇩🇪 Berlin m1"_qs});
    EXPECT_FALSE(selection().hasSelection());
    EXPECT_EQ(rowIds(*vm.manual()), (QStringList{u"m2"_qs, u"m3"_qs}));

    // All of them: one question with the count, no snack bar, the selection cleared.
    selection().select(server(u"m3"_qs, std::nullopt, 3));
    awaitTask(vm.deleteAllManualServersNow());
    settleLists();
    EXPECT_EQ(asked_.back().title, u"Delete all manual servers?"_qs);
    EXPECT_TRUE(asked_.back().message.startsWith(u"2 manually added servers"_qs));
    // The one message is still that of the single delete above.
    EXPECT_EQ(snackBars_.size(), 1);
    EXPECT_TRUE(storedServerIds().isEmpty());
    EXPECT_FALSE(selection().hasSelection());
    EXPECT_EQ(vm.manualCard(), nullptr);
    EXPECT_EQ(vm.state(), u"empty");

    // A repeated id is dropped and the first place is kept: x, y, x gives x, y.
    EXPECT_EQ(distinctServerIds({server(u"x"_qs, {}), server(u"y"_qs, {}), server(u"x"_qs, {})}),
              (QStringList{u"x"_qs, u"y"_qs}));
}

TEST_F(ProfilesViewModelTest, AStoreFailureStopsTheDeleteAtThatStepAndIsReported) {
    store({subscription(u"a"_qs, url_)}, {server(u"a1"_qs, url_)});
    ProfilesViewModel& vm = open();
    const auto generation = list().generation();
    // Only the subscription store breaks. The servers can still be deleted, so the failure falls
    // between the two steps.
    breakStore(store_names::subscriptions);

    // choose() does not wait for the delete, so the failure has no caller to reach and shows up in
    // escaped_. The loop gives it up to 100 waits of 5 ms.
    vm.choose(u"a"_qs, u"delete"_qs);
    for (int i = 0; i < 100 && escaped_.empty(); ++i) {
        QTest::qWait(5);
    }
    ASSERT_EQ(escaped_.size(), 1U);
    EXPECT_NE(escaped_[0].find("delete subscription in Profiles"), std::string::npos);
    escaped_.clear();
    // The servers went first; the record and the invalidation did not follow.
    EXPECT_TRUE(storedServerIds().isEmpty());
    EXPECT_EQ(list().generation(), generation);
}

TEST_F(ProfilesViewModelTest, SettingsLeadsToTheSubscriptionsPageAndActionsAfterThePageDoNothing) {
    store({subscription(u"a b"_qs, url_)}, {server(u"m1"_qs, std::nullopt)});
    ProfilesViewModel& vm = open();
    QSignalSpy navigations(&vm, &ProfilesViewModel::navigateRequested);
    vm.choose(u"a b"_qs, u"settings"_qs);
    vm.addServer();
    vm.addOrvaneSubscription();
    ASSERT_EQ(navigations.size(), 3);
    // The space in the id is percent-encoded in the path: "a b" becomes "a%20b".
    EXPECT_EQ(navigations[0][0], u"/profiles/a%20b/settings"_qs);
    EXPECT_EQ(navigations[1][0], u"/add"_qs);
    EXPECT_EQ(navigations[2][0], u"/add-orvane"_qs);

    // A page closed while its question is open: the late yes deletes nothing and says nothing.
    gate_ = std::make_shared<FirstEvent<bool>>();
    // Not awaited, because the question stays open until the gate is set. It has been asked by the
    // time the call returns, as the next check shows.
    vm.deleteManualServer(u"m1"_qs);
    ASSERT_EQ(asked_.size(), 1U);
    // The view model goes while its delete is still waiting for the answer. The yes then arrives
    // with no page left, and settle() gives a late delete the chance to show itself before the
    // checks.
    vm_.reset();
    gate_->set(true);
    settle();
    EXPECT_EQ(storedServerIds(), QStringList{u"m1"_qs});
    EXPECT_TRUE(snackBars_.isEmpty());
}

}  // namespace
}  // namespace orvane::test
