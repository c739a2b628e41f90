// The subscription-code page's logic over the container's real stores and a loopback server:
// blank codes, codes that cannot be read or fetched, a good code (spaces and line breaks inside),
// the same code again, paste, and a page closed while its fetch runs.

#include "app/presentation/screens/add_orvane_subscription/add_orvane_subscription_view_model.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <cstdint>
#include <memory>

#include "app/core/utils/base64.h"
#include "app/data/datasources/subscription_local_datasource.h"
#include "app/presentation/providers/appearance/locale_notifier.h"
#include "app/presentation/providers/connection/all_servers_provider.h"
#include "app/presentation/providers/subscriptions/subscription_list_provider.h"
#include "app/presentation/widgets/snack_bar_host.h"
#include "channel/method_channel.h"
#include "channel/vpn_channel_api.h"
#include "tests/app/presentation/providers/subscriptions/subscriptions_fixture.h"
#include "tests/fakes/fake_desktop_services.h"
#include "tests/fakes/fake_local_auth.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/orvane_code.h"

namespace orvane::test {
namespace {

QString codeOf(const QString& url) {
    return orvaneCodeOf(url);
}

// Builds a plain-text subscription body with one share link to a line. The links differ in the
// name after the hash, so the count of names is the count of servers a test expects.
QByteArray links(std::initializer_list<const char*> names) {
    QByteArray body;
    for (const char* name : names) {
        body += QByteArray("vless://11111111-2222-3333-4444-555555555555@198.51.100.7:443#") +
                name + "\n";
    }
    return body;
}

class AddOrvaneSubscriptionViewModelTest : public SubscriptionsFixture {
  protected:
    void SetUp() override {
        SubscriptionsFixture::SetUp();
        settings_.reset();
        ASSERT_TRUE(http_.isListening());
        // The body is read again for each request, so a test can assign body_ between two imports
        // and leave the handler in place.
        http_.setHandler([this](const RecordedRequest&) { return CannedResponse{.body = body_}; });
        container_ = std::make_unique<AppContainer>(PlatformBundle{
            *storage_, protected_, scheduler_, channel_, localAuth_, &clipboard_, nullptr});
        // The titles the tests compare are English, so the language is fixed before the page is
        // created. TearDown puts the process-wide locale back, or later tests would inherit it.
        awaitTask(container_->get<LocaleNotifier>().setLocale(AppLocale(u"en")));
        model_ = AddOrvaneSubscriptionViewModel::create(*container_, {}, nullptr);
    }
    void TearDown() override {
        // The page was created from the container, so it goes first. A test may have deleted it
        // already; the QPointer is null then, and deleting null does nothing.
        delete model_.data();
        container_.reset();
        CurrentAppLocale::setLocale(AppLocale());
        SubscriptionsFixture::TearDown();
    }

    void submit(const QString& code) {
        model_->setCode(code);
        awaitTask(model_->submitCode());
    }
    SnackBarHost& snackBars() { return container_->get<SnackBarHost>(); }
    // Reads the data source rather than the list provider, so an assertion sees what was stored
    // even where a provider still holds an older list.
    std::vector<Subscription> stored() {
        return awaitTask(container_->get<SubscriptionLocalDataSource>().getAll());
    }

    LoopbackHttpServer http_;
    QByteArray body_ = links({"one", "two", "three"});
    MethodChannel channel_{kVpnChannelName};
    FakeLocalAuth localAuth_;
    FakeClipboard clipboard_;
    std::unique_ptr<AppContainer> container_;
    QPointer<AddOrvaneSubscriptionViewModel> model_;
};

TEST_F(AddOrvaneSubscriptionViewModelTest, ABlankCodeAsksForOneAndFetchesNothing) {
    // Three kinds of blank: a null string, ordinary white space, and a byte order mark with a
    // no-break space, which a trim limited to ASCII would leave behind as a code.
    for (const QString& blank : {QString(), u"  \n\t "_qs, u"\uFEFF\u00A0"_qs}) {
        submit(blank);
        EXPECT_TRUE(snackBars().showing());
        EXPECT_TRUE(snackBars().appStyle());
        EXPECT_EQ(snackBars().title(), u"Enter the code");
        EXPECT_FALSE(model_->busy());
        EXPECT_FALSE(model_->flashShown());
    }
    EXPECT_TRUE(http_.requests().empty());
}

TEST_F(AddOrvaneSubscriptionViewModelTest, AGoodCodeImportsTheManagedSubscriptionAndFlashes) {
    SubscriptionListProvider& list = container_->get<SubscriptionListProvider>();
    AllServersProvider& servers = container_->get<AllServersProvider>();
    // Reading the empty list first gives the provider a value that the import must replace; the
    // generations taken next are the baseline for that.
    ASSERT_TRUE(awaitTask(list.get()).empty());
    const auto listGeneration = list.generation();
    const auto serversGeneration = servers.generation();

    // Pasted split over lines and spaced out: the decoder drops the white space.
    QString code = codeOf(http_.url(u"/sub"_qs));
    // The later position is filled first, so both offsets count in the untouched code: the break
    // follows its tenth character and the space its fourth. The space then moves the break along
    // to offset 11.
    code.insert(10, u"\n  "_qs);
    code.insert(4, u' ');
    QSignalSpy states(model_.data(), &AddOrvaneSubscriptionViewModel::stateChanged);
    model_->setCode(code);
    // The task runs up to its first wait before control comes back, so the busy state can be
    // checked here, ahead of the await that finishes the import.
    auto running = model_->submitCode();
    EXPECT_TRUE(model_->busy());
    awaitTask(std::move(running));

    EXPECT_FALSE(model_->busy());
    EXPECT_TRUE(model_->flashShown());
    EXPECT_EQ(model_->importedCount(), 3);
    EXPECT_FALSE(snackBars().showing());
    ASSERT_EQ(http_.requests().size(), 1U);
    EXPECT_EQ(http_.requests().front().target, "/sub");
    const auto subscriptions = stored();
    ASSERT_EQ(subscriptions.size(), 1U);
    EXPECT_EQ(subscriptions.front().name(), u"orvane");
    EXPECT_TRUE(subscriptions.front().orvaneManaged());
    EXPECT_EQ(subscriptions.front().hwidPrivacyMode(), HwidPrivacyMode::real);
    // The shared lists were made stale and read again.
    EXPECT_GT(list.generation(), listGeneration);
    EXPECT_GT(servers.generation(), serversGeneration);
    EXPECT_EQ(awaitTask(list.get()).size(), 1U);
    EXPECT_EQ(awaitTask(servers.get()).size(), 3U);

    // The flash's end moves on to the profiles.
    QSignalSpy going(model_.data(), &AddOrvaneSubscriptionViewModel::goRequested);
    model_->flashFinished();
    ASSERT_EQ(going.count(), 1);
    EXPECT_EQ(going.front().front().toString(), u"/profiles");

    // The same code again replaces the servers and flashes again.
    body_ = links({"four"});
    // The code still has its inserted white space, yet it leads to the same subscription: one
    // stays stored, and its three servers give way to the single new one.
    submit(code);
    EXPECT_TRUE(model_->flashShown());
    EXPECT_EQ(model_->importedCount(), 1);
    EXPECT_EQ(stored().size(), 1U);
    EXPECT_EQ(awaitTask(servers.get()).size(), 1U);
}

TEST_F(AddOrvaneSubscriptionViewModelTest, EveryFailureSaysInvalidCodeAndKeepsTheCode) {
    QString closedUrl;
    {
        // The server picks a port and gives it up at the end of this block. The URL stays well
        // formed, but nothing listens there, so the fetch fails at the connection.
        const LoopbackHttpServer gone;
        closedUrl = gone.url(u"/gone"_qs);
    }
    struct Case {
        const char* what;
        QString code;
        // Empty for the cases that fail before this handler is asked for an answer.
        std::optional<int> status;
    };
    const Case cases[] = {
        {"not a code at all", u"!!!"_qs, std::nullopt},
        {"a code of an ftp URL", codeOf(u"ftp://127.0.0.1/sub"_qs), std::nullopt},
        {"a server that is not there", codeOf(closedUrl), std::nullopt},
        {"a server that answers 500", codeOf(http_.url(u"/sub"_qs)), 500},
        {"a server that answers junk", codeOf(http_.url(u"/sub"_qs)), 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, the message left by the previous case would satisfy the title check even
        // if the current case said nothing.
        snackBars().clearAll();
        http_.setHandler([&c](const RecordedRequest&) {
            return CannedResponse{.status = c.status.value_or(200),
                                  .body = "<html>captive portal</html>"};
        });
        submit(c.code);
        EXPECT_EQ(snackBars().title(), u"Invalid code");
        EXPECT_TRUE(snackBars().appStyle());
        EXPECT_EQ(model_->code(), c.code);
        EXPECT_FALSE(model_->busy());
        EXPECT_FALSE(model_->flashShown());
    }
    EXPECT_TRUE(stored().empty());
}

TEST_F(AddOrvaneSubscriptionViewModelTest, PasteTakesTheTrimmedClipboardWithoutSubmitting) {
    model_->setCode(u"typed"_qs);
    clipboard_.setText(u" \n\t"_qs);
    model_->paste();
    EXPECT_EQ(model_->code(), u"typed");
    // The mark and the outer white space are cut away, while the space between the two words
    // stays.
    clipboard_.setText(u"\uFEFF  ABC DEF\n "_qs);
    model_->paste();
    EXPECT_EQ(model_->code(), u"ABC DEF");
    // Gives pending work a chance to run, so an import started by the paste would show up in the
    // checks below.
    settle();
    EXPECT_FALSE(model_->busy());
    EXPECT_FALSE(snackBars().showing());
    EXPECT_TRUE(http_.requests().empty());
}

TEST_F(AddOrvaneSubscriptionViewModelTest, BackIsRefusedWhileBusyAndAClosedPageShowsNothing) {
    http_.setHandler([this](const RecordedRequest&) {
        // The delay holds the fetch open long enough for the busy checks and for deleting the page
        // in the middle of it.
        return CannedResponse{.body = body_, .headDelay = std::chrono::milliseconds(300)};
    });
    model_->setCode(codeOf(http_.url(u"/sub"_qs)));
    QSignalSpy backs(model_.data(), &AddOrvaneSubscriptionViewModel::backRequested);
    model_->submit();
    ASSERT_TRUE(model_->busy());
    model_->back();
    model_->paste();
    EXPECT_EQ(backs.count(), 0);

    // The page goes while the fetch runs: the import still lands, the page shows nothing.
    delete model_.data();
    // Twice the server's delay, so the answer arrives while the page is gone and a message caused
    // by it would have time to appear.
    QTest::qWait(600);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stored().empty(); }, 5000));
    EXPECT_FALSE(snackBars().showing());
}

}  // namespace
}  // namespace orvane::test
