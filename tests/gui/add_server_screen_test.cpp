// The add page in a real window with the real router: typing and pasting share links, a pasted
// subscription URL with the busy state and the flash that hands over to the profiles, the
// subscription options, and outside links answered through the real consent and confirmation
// dialogs.

#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "app/core/async/spawn.h"
#include "app/data/datasources/subscription_local_datasource.h"
#include "app/domain/repositories/server_repository.h"
#include "app/presentation/app/app_router.h"
#include "app/presentation/app/deep_links.h"
#include "app/presentation/providers/connection/repository_providers.h"
#include "app/presentation/providers/subscriptions/subscription_datasource_providers.h"
#include "app/presentation/screens/add_server/add_server_view_model.h"
#include "app/presentation/widgets/snack_bar_host.h"
#include "tests/rig/screen_rig.h"
#include "tests/support/await_task.h"
#include "tests/support/loopback_http_server.h"

namespace orvane::test {
namespace {

const QUrl kPage =
    QUrl(QStringLiteral("qrc:/Orvane/presentation/screens/add_server/AddServerScreen.qml"));

// Two links, one per line, which the flash below counts as "2 servers".
const QByteArray kBody =
    "vless://11111111-2222-3333-4444-555555555555@198.51.100.7:443#one\n"
    "vless://11111111-2222-3333-4444-555555555555@198.51.100.8:443#two\n";

// Each test gets its own rig, router and local HTTP server. open() puts the page on screen, the
// small readers below look items up by object name, and servers() and subscriptions() read back
// what an import stored.
class AddServerScreenTest : public testing::Test {
  protected:
    void SetUp() override {
        rig_.setLook(Look::lightEn);
        router_ = &rig_.useAppRouter();
        // Errors that escape spawned tasks are gathered here and make TearDown fail, so a test
        // need not look for them itself.
        setEscapedErrorHandler([this](const std::string& what, const std::string& error) {
            escaped_.push_back(what + ": " + error);
        });
        ASSERT_TRUE(http_.isListening());
        // The head of the answer is held back 400 ms, which keeps the fetch running long enough
        // for the busy state to be seen and checked.
        http_.respond(CannedResponse{.body = kBody, .headDelay = std::chrono::milliseconds(400)});
    }
    void TearDown() override {
        // The handler captures this fixture and writes to escaped_, so it must be gone before the
        // members are destroyed.
        setEscapedErrorHandler(nullptr);
        // front() is reached only when the check fails, since GoogleTest evaluates the streamed
        // part only then; on an empty list it is not called.
        EXPECT_TRUE(escaped_.empty()) << escaped_.front();
    }

    // The page as the router makes it for `location`.
    void open(const QString& location, const RouteParameters& parameters = {}) {
        // The location and the parameters are set separately: the model gets what `parameters`
        // says, even where the query in the location differs, as "url=x" does below.
        router_->go(location);
        model_ = AddServerViewModel::create(rig_.container(), parameters, nullptr);
        // The window becomes the owner, so model_ is a plain pointer. A second open() in one test
        // points it at a new model and leaves the earlier one to the window.
        model_->setParent(&rig_.window());
        ASSERT_NE(rig_.load(kPage, {{QStringLiteral("viewModel"),
                                     QVariant::fromValue(static_cast<QObject*>(model_))}}),
                  nullptr);
    }
    // An item that is not there reads as disabled, and so does one whose parent item is disabled.
    bool enabled(const char* name) const {
        QQuickItem* item = rig_.item(QString::fromLatin1(name));
        return item != nullptr && item->isEnabled();
    }
    QString text(const char* name) const {
        QQuickItem* item = rig_.item(QString::fromLatin1(name));
        return item != nullptr ? item->property("text").toString() : QStringLiteral("<none>");
    }
    bool shown(const QString& name) const {
        QQuickItem* item = rig_.item(name);
        // isVisible() is false as soon as an ancestor is hidden, so a closed section hides its
        // items here too.
        return item != nullptr && item->isVisible();
    }
    SnackBarHost& snackBars() { return rig_.container().get<SnackBarHost>(); }
    std::vector<ServerProfile> servers() {
        return awaitTask(rig_.container().get<ServerRepository>().getAllServers());
    }
    std::vector<Subscription> subscriptions() {
        return awaitTask(rig_.container().get<SubscriptionLocalDataSource>().getAll());
    }

    AppRouter* router_ = nullptr;
    ScreenRig rig_;
    LoopbackHttpServer http_;
    AddServerViewModel* model_ = nullptr;
    std::vector<std::string> escaped_;
};

TEST_F(AddServerScreenTest, TypedShareLinksImportAndLeadToTheProfiles) {
    open(u"/add"_qs);
    EXPECT_EQ(text("addServer.title"), u"Add Server");
    EXPECT_EQ(rig_.item(u"addServer.input"_qs)->property("placeholderText").toString(),
              model_->placeholder());
    ASSERT_TRUE(rig_.click(u"addServer.submit"_qs));
    EXPECT_EQ(snackBars().title(), u"Paste a link to continue");
    EXPECT_EQ(router_->location(), u"/add");

    ASSERT_TRUE(
        rig_.type(u"addServer.input"_qs,
                  u"vless://11111111-2222-3333-4444-555555555555@198.51.100.9:443#typed"_qs));
    ASSERT_TRUE(rig_.click(u"addServer.submit"_qs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return router_->location() == u"/profiles"; }, 5000));
    EXPECT_EQ(snackBars().title(), u"Imported 1 servers");
    ASSERT_EQ(servers().size(), 1U);
    EXPECT_EQ(servers().front().name(), u"typed");
}

TEST_F(AddServerScreenTest, APastedSubscriptionIsBusyThenFlashesIntoTheProfiles) {
    open(u"/add"_qs);
    // Blanks in front and a line break behind, as copied text often has; the field must then show
    // the bare URL.
    rig_.clipboard().setText(u"  "_qs + http_.url(u"/sub"_qs) + u"\n"_qs);
    ASSERT_TRUE(rig_.click(u"addServer.paste"_qs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model_->busy(); }, 2000));

    // While the fetch runs the field, paste, submit and back are off.
    EXPECT_EQ(text("addServer.input"), http_.url(u"/sub"_qs));
    EXPECT_FALSE(enabled("addServer.input"));
    EXPECT_FALSE(enabled("addServer.paste"));
    EXPECT_FALSE(enabled("addServer.submit"));
    EXPECT_FALSE(enabled("addServer.back"));
    EXPECT_TRUE(shown(u"addServer.spinner"_qs));
    EXPECT_EQ(text("addServer.submitLabel"), u"Importing...");

    ASSERT_TRUE(
        QTest::qWaitFor([&] { return rig_.item(u"importSuccessFlash"_qs) != nullptr; }, 5000));
    EXPECT_EQ(text("importSuccessFlash.title"), u"Subscription added");
    EXPECT_EQ(text("importSuccessFlash.count"), u"2 servers");
    EXPECT_EQ(router_->location(), u"/add");
    QQuickItem* flash = rig_.item(u"importSuccessFlash"_qs);
    // The top edge of the flash must meet the bottom edge of the header, the item that holds the
    // title. With the header at the top of the scene, its height is that edge in scene
    // coordinates.
    EXPECT_EQ(flash->mapToScene(QPointF(0, 0)).y(),
              rig_.item(u"addServer.title"_qs)->parentItem()->height());
    // No click here: the flash goes on to the profiles by itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return router_->location() == u"/profiles"; }, 5000));
    EXPECT_EQ(subscriptions().size(), 1U);
}

TEST_F(AddServerScreenTest, TheSubscriptionOptionsOpenAndTheirModeIsSent) {
    open(u"/add"_qs);
    EXPECT_FALSE(shown(u"deviceParams.pill.none"_qs));
    ASSERT_TRUE(rig_.click(u"addServer.advanced"_qs));
    EXPECT_TRUE(model_->advancedOpen());
    // Gives the arrow time to finish turning; its final angle is compared exactly.
    ScreenRig::settle(300);
    EXPECT_EQ(rig_.item(u"addServer.advancedArrow"_qs)->rotation(), 180);
    ASSERT_TRUE(rig_.click(u"deviceParams.pill.none"_qs));
    EXPECT_EQ(model_->form().mode(), HwidPrivacyMode::none);

    ASSERT_TRUE(rig_.type(u"addServer.input"_qs, http_.url(u"/sub"_qs)));
    ASSERT_TRUE(rig_.click(u"addServer.submit"_qs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model_->flashShown(); }, 5000));
    ASSERT_EQ(subscriptions().size(), 1U);
    EXPECT_EQ(subscriptions().front().hwidPrivacyMode(), HwidPrivacyMode::none);
    ASSERT_FALSE(http_.requests().empty());
    // Mode none must reach the wire: the request carries no x-hwid header.
    EXPECT_FALSE(http_.requests().front().header("x-hwid").has_value());
}

TEST_F(AddServerScreenTest, AnOutsideSubscriptionLinkAsksForConsentFirst) {
    const QString url = http_.url(u"/sub"_qs);
    // The location carries the URL percent-encoded, while the parameters carry it plain.
    open(u"/add?url="_qs + encodeQueryValue(url), {{u"url"_qs, url}});
    EXPECT_EQ(text("addServer.input"), url);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return shown(u"subscriptionPrivacyDialog.allow"_qs); }, 5000));
    // Nothing may be fetched before the user agrees, though the URL already stands in the field.
    EXPECT_TRUE(http_.requests().empty());
    ASSERT_TRUE(rig_.click(u"subscriptionPrivacyDialog.mode.random"_qs));
    ASSERT_TRUE(rig_.click(u"subscriptionPrivacyDialog.allow"_qs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model_->flashShown(); }, 5000));
    ASSERT_EQ(subscriptions().size(), 1U);
    // The mode picked in the dialog is used for this subscription and also ends up in the form.
    EXPECT_EQ(subscriptions().front().hwidPrivacyMode(), HwidPrivacyMode::random);
    EXPECT_EQ(model_->form().mode(), HwidPrivacyMode::random);
}

// Both answers are tried in one test, declined first, so the single server at the end can only
// come from the second link.
TEST_F(AddServerScreenTest, AnOutsideConfigLinkIsConfirmedOrDeclined) {
    const QString link = u"vless://11111111-2222-3333-4444-555555555555@198.51.100.9:443#out"_qs;
    open(u"/add?url=x&mode=config"_qs, {{u"url"_qs, link}, {u"mode"_qs, u"config"_qs}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(u"confirmDialog.confirm"_qs); }, 5000));
    EXPECT_EQ(text("confirmDialog.title"), u"Add server from link");
    EXPECT_EQ(text("confirmDialog.confirm"), u"Allow");
    EXPECT_EQ(text("confirmDialog.cancel"), u"Cancel");
    ASSERT_TRUE(rig_.click(u"confirmDialog.cancel"_qs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return router_->location() == u"/profiles"; }, 5000));
    EXPECT_TRUE(servers().empty());

    // Going back to /add also takes the router off /profiles; otherwise the last wait would end at
    // once on the old location.
    open(u"/add?url=x&mode=config"_qs, {{u"url"_qs, link}, {u"mode"_qs, u"config"_qs}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(u"confirmDialog.confirm"_qs); }, 5000));
    ASSERT_TRUE(rig_.click(u"confirmDialog.confirm"_qs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return router_->location() == u"/profiles"; }, 5000));
    ASSERT_EQ(servers().size(), 1U);
    EXPECT_EQ(servers().front().name(), u"out");
}

}  // namespace
}  // namespace orvane::test
