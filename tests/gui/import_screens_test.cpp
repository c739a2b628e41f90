// The subscription-code page and the routing-link page in a real window with the real router:
// typing, pasting and submitting a code against a loopback server, the busy state, the flash
// and where it leads; the question before an outside routing link, its outcomes and failures.

#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/core/async/spawn.h"
#include "app/core/storage/kv_store.h"
#include "app/core/utils/base64.h"
#include "app/presentation/app/app_router.h"
#include "app/presentation/providers/presets/preset_notifier.h"
#include "app/presentation/providers/settings/app_settings_notifier.h"
#include "app/presentation/providers/subscriptions/subscription_datasource_providers.h"
#include "app/presentation/screens/add_orvane_subscription/add_orvane_subscription_view_model.h"
#include "app/presentation/screens/routing_import/routing_import_view_model.h"
#include "app/presentation/widgets/snack_bar_host.h"
#include "tests/rig/screen_rig.h"
#include "tests/support/await_task.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/orvane_code.h"

namespace orvane::test {
namespace {

const QUrl kCodePage = QUrl(QStringLiteral(
    "qrc:/Orvane/presentation/screens/add_orvane_subscription/AddOrvaneSubscriptionScreen.qml"));
const QUrl kRoutingPage =
    QUrl(QStringLiteral("qrc:/Orvane/presentation/screens/routing_import/RoutingImportScreen.qml"));

QString codeOf(const QString& url) {
    return orvaneCodeOf(url);
}

// Only the JSON goes through base64; the action stands in the path as it is. Links without a
// payload, or with a broken one, can't be built here, so the tests write those out by hand.
QString routingLink(const char* action, const QByteArray& json) {
    return QStringLiteral("orvane://routing/%1/").arg(QLatin1String(action)) +
           QString::fromStdString(encodeBase64(json));
}

// The name matters beyond this line: workStored() looks the preset up by it, and the expected
// messages quote it.
const QByteArray kWork = R"({"Name":"Work","GlobalProxy":false,"DirectSites":["corp.example"]})";

// A page with the window's real router, which starts at "/" and has nothing to go back to.
class ImportScreensTest : public testing::Test {
  protected:
    // Derived fixtures must run this first, because router_ is null until useAppRouter() has
    // returned. The look is set before a page loads, since the tests compare whole English texts.
    void SetUp() override {
        rig_.setLook(Look::lightEn);
        router_ = &rig_.useAppRouter();
        // Errors that no caller catches are collected as "what: error" instead of being lost.
        // Tests then expect the list to be empty, or look for an entry by its "what" prefix.
        setEscapedErrorHandler([this](const std::string& what, const std::string& error) {
            escaped_.push_back(what + ": " + error);
        });
    }
    // The handler holds a pointer to this fixture, so it has to be taken away before the fixture
    // is destroyed; otherwise a later error would be written into a dead object.
    void TearDown() override { setEscapedErrorHandler(nullptr); }

    // Passes the view model to the page as its "viewModel" property and hands its ownership to the
    // window, so callers create it without a parent and never delete it. Callers must check the
    // result for null.
    QQuickItem* open(const QUrl& page, QObject* viewModel) {
        // The window keeps the view model until it goes, after the page.
        viewModel->setParent(&rig_.window());
        return rig_.load(page, {{QStringLiteral("viewModel"), QVariant::fromValue(viewModel)}});
    }
    // A missing item counts as not enabled, the same as a disabled one. An item also reads as
    // disabled when something above it is, as isEnabled() gives the effective state.
    bool enabled(const char* name) const {
        QQuickItem* item = rig_.item(QString::fromLatin1(name));
        return item != nullptr && item->isEnabled();
    }
    QString text(const char* name) const {
        QQuickItem* item = rig_.item(QString::fromLatin1(name));
        return item != nullptr ? item->property("text").toString() : QStringLiteral("<none>");
    }
    SnackBarHost& snackBars() { return rig_.container().get<SnackBarHost>(); }

    // Outlives the rig, whose pages call it.
    AppRouter* router_ = nullptr;
    ScreenRig rig_;
    // Destroyed before rig_, as it is declared after it. The handler that appends here is gone by
    // then, because TearDown has already removed it.
    std::vector<std::string> escaped_;
};

// Every test starts with the code page open and a subscription server ready to answer. The rig
// loads the page directly while the router only holds a location, so the tests can watch where the
// page leads without the page being replaced under them.
class AddOrvaneScreenTest : public ImportScreensTest {
  protected:
    // A failed assertion here stops the test body from running, so the tests may use http_,
    // router_ and model_ without checking them again.
    void SetUp() override {
        ImportScreensTest::SetUp();
        ASSERT_TRUE(http_.isListening());
        // Two links in the body are what the flash later counts as "2 servers". The 400 ms before
        // the answer keep the fetch running long enough for the busy state to be checked after the
        // click.
        http_.respond(CannedResponse{
            .body = "vless://11111111-2222-3333-4444-555555555555@198.51.100.7:443#one\n"
                    "vless://11111111-2222-3333-4444-555555555555@198.51.100.8:443#two\n",
            .headDelay = std::chrono::milliseconds(400)});
        router_->go(QStringLiteral("/add-orvane"));
        model_ = AddOrvaneSubscriptionViewModel::create(rig_.container(), {}, nullptr);
        ASSERT_NE(open(kCodePage, model_), nullptr);
    }

    LoopbackHttpServer http_;
    // Borrowed: open() gives it to the window. It therefore outlives the page, even when a test
    // deletes the page early.
    AddOrvaneSubscriptionViewModel* model_ = nullptr;
};

TEST_F(AddOrvaneScreenTest, ACodeTypedInImportsFlashesAndLeadsToTheProfiles) {
    EXPECT_EQ(text("addOrvane.title"), u"Add orvane subscription");
    // The code wraps the loopback server's own address, so submitting it makes the page fetch from
    // http_.
    ASSERT_TRUE(rig_.type(QStringLiteral("addOrvane.code"), codeOf(http_.url(u"/sub"_qs))));
    ASSERT_TRUE(rig_.click(QStringLiteral("addOrvane.submit")));

    // While the fetch runs: back, paste and submit are off, the field still takes typing.
    ASSERT_TRUE(model_->busy());
    EXPECT_FALSE(enabled("addOrvane.back"));
    EXPECT_FALSE(enabled("addOrvane.paste"));
    EXPECT_FALSE(enabled("addOrvane.submit"));
    EXPECT_TRUE(rig_.item(QStringLiteral("addOrvane.spinner"))->isVisible());
    // The size is compared instead of the text, so the check doesn't depend on the code: one typed
    // space must make it exactly one longer while the fetch is still running.
    const qsizetype typedBefore = model_->code().size();
    ASSERT_TRUE(rig_.type(QStringLiteral("addOrvane.code"), u" "_qs));
    EXPECT_EQ(model_->code().size(), typedBefore + 1);

    // The flash covers the page under the app bar, says what came, and only at its end does the
    // page move on.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return rig_.item(u"importSuccessFlash"_qs) != nullptr; }, 5000));
    EXPECT_EQ(text("importSuccessFlash.title"), u"Subscription added");
    EXPECT_EQ(text("importSuccessFlash.count"), u"2 servers");
    // Read while the flash is up: the import has succeeded, but the page has not moved on yet.
    EXPECT_EQ(router_->location(), u"/add-orvane");
    QQuickItem* flash = rig_.item(u"importSuccessFlash"_qs);
    // The title's parent is the bar, and the bar starts at the top of the scene. The flash's top
    // edge must therefore equal the bar's height, leaving neither a gap nor an overlap.
    EXPECT_EQ(flash->mapToScene(QPointF(0, 0)).y(),
              rig_.item(u"addOrvane.title"_qs)->parentItem()->height());
    ASSERT_TRUE(QTest::qWaitFor([&] { return router_->location() == u"/profiles"; }, 5000));
    // Read from the data source itself, so it proves that the subscription was stored and not
    // merely announced.
    const auto stored = awaitTask(rig_.container().get<SubscriptionLocalDataSource>().getAll());
    ASSERT_EQ(stored.size(), 1U);
    EXPECT_EQ(stored.front().name(), u"orvane");
    EXPECT_TRUE(escaped_.empty());
}

// The move to the profiles belongs to the page and its flash, not to the view model, which stays
// alive here. Once the page is gone nothing may navigate on its behalf.
TEST_F(AddOrvaneScreenTest, AFlashWhosePageClosedLeadsNowhere) {
    ASSERT_TRUE(rig_.type(QStringLiteral("addOrvane.code"), codeOf(http_.url(u"/sub"_qs))));
    ASSERT_TRUE(rig_.click(QStringLiteral("addOrvane.submit")));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return rig_.item(u"importSuccessFlash"_qs) != nullptr; }, 5000));
    // The page closes before the flash ends.
    delete rig_.item(u"AddOrvaneSubscriptionScreen"_qs);
    // A plain wait, because the expected result is that nothing happens and there is no condition
    // to poll for.
    QTest::qWait(1200);
    EXPECT_EQ(router_->location(), u"/add-orvane");
}

TEST_F(AddOrvaneScreenTest, BlankAndBadCodesAreToldAndTheCodeStays) {
    // Spaces and a line break only: this has to be treated like an empty field. The message is
    // expected right after the click, with no waiting.
    ASSERT_TRUE(rig_.type(QStringLiteral("addOrvane.code"), u"  \n "_qs));
    ASSERT_TRUE(rig_.click(QStringLiteral("addOrvane.submit")));
    EXPECT_EQ(snackBars().title(), u"Enter the code");

    rig_.clipboard().setText(u"\n  NOT-A-CODE!  \n"_qs);
    ASSERT_TRUE(rig_.click(QStringLiteral("addOrvane.paste")));
    // The pasted text loses the line breaks and spaces around it, and nothing of the blank text
    // typed earlier remains.
    EXPECT_EQ(text("addOrvane.code"), u"NOT-A-CODE!");
    // Pasting only fills the field; the user still has to submit.
    EXPECT_FALSE(model_->busy());
    ASSERT_TRUE(rig_.click(QStringLiteral("addOrvane.submit")));
    // Unlike the blank case, this answer is waited for, as it may come after the click has
    // returned.
    ASSERT_TRUE(QTest::qWaitFor([&] { return snackBars().title() == u"Invalid code"; }, 5000));
    EXPECT_EQ(text("addOrvane.code"), u"NOT-A-CODE!");
    EXPECT_TRUE(enabled("addOrvane.submit"));
    EXPECT_EQ(rig_.item(u"importSuccessFlash"_qs), nullptr);
    // Neither code got as far as the network: both were refused before a request was made.
    EXPECT_TRUE(http_.requests().empty());
}

TEST_F(AddOrvaneScreenTest, BackWithNothingBehindGoesHome) {
    ASSERT_TRUE(rig_.click(QStringLiteral("addOrvane.back")));
    EXPECT_EQ(router_->location(), u"/");
}

// Nothing is opened in SetUp, as each test brings its own link and one of them opens several in
// turn in the same window.
class RoutingImportScreenTest : public ImportScreensTest {
  protected:
    // Opens the page for `link` and waits for its question.
    void openFor(const QString& link) {
        // The link has its own slashes and percent signs, so it is encoded to survive as a single
        // query value. The view model below is given the plain link directly.
        router_->go(QStringLiteral("/import-routing?data=") + encodeQueryValue(link));
        // Compares only the part before the question mark. It also proves that the router has left
        // "/", so a later wait for "/" can't be satisfied by the old location.
        ASSERT_EQ(router_->location().section(u'?', 0, 0), u"/import-routing");
        auto* model = RoutingImportViewModel::create(rig_.container(),
                                                     {{QStringLiteral("data"), link}}, nullptr);
        ASSERT_NE(open(kRoutingPage, model), nullptr);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                QQuickItem* message = rig_.item(u"confirmDialog.message"_qs);
                return message != nullptr && message->isVisible();
            },
            5000));
    }
    AppSettingsNotifier& settings() { return rig_.container().get<AppSettingsNotifier>(); }
    // Asks the notifier, so it sees the presets as the app does and not the stored file.
    bool workStored() {
        PresetNotifier& presets = rig_.container().get<PresetNotifier>();
        for (const RoutingPreset& preset : presets.presets()) {
            if (preset.name() == u"Work") {
                return true;
            }
        }
        return false;
    }
};

TEST_F(RoutingImportScreenTest, ItAsksFirstAndCancelAppliesNothing) {
    openFor(routingLink("onadd", kWork));
    EXPECT_EQ(text("routingImport.title"), u"Routing import");
    EXPECT_EQ(text("routingImport.progress"), u"Applying routing profile…");
    EXPECT_EQ(text("confirmDialog.title"), u"Routing import");
    EXPECT_EQ(text("confirmDialog.message"),
              u"You are applying a routing profile from an external link. It changes which sites "
              u"go through the VPN and which go direct. Make sure you trust the source of the "
              u"link. If unsure, tap Cancel.");
    EXPECT_EQ(text("confirmDialog.confirm"), u"Allow");
    EXPECT_EQ(text("confirmDialog.cancel"), u"Cancel");

    // A tap outside does not close it.
    rig_.clickAt(QPointF(4, 4));
    rig_.clickAt(QPointF(396, 796));
    // Gives a dialog that wrongly reacted to the taps time to start closing before it is looked
    // at.
    QTest::qWait(100);
    ASSERT_NE(rig_.item(u"confirmDialog.message"_qs), nullptr);
    EXPECT_TRUE(rig_.item(u"confirmDialog.message"_qs)->isVisible());

    // The link is an "onadd" one, which would switch presets on if applied, so the setting is
    // compared with its value before the cancel.
    const bool usePresetBefore = settings().value().usePreset();
    ASSERT_TRUE(rig_.click(QStringLiteral("confirmDialog.cancel")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return router_->location() == u"/"; }, 5000));
    EXPECT_FALSE(workStored());
    EXPECT_EQ(settings().value().usePreset(), usePresetBefore);
    EXPECT_FALSE(snackBars().showing());
}

TEST_F(RoutingImportScreenTest, AllowAppliesGoesHomeAndTellsTheOutcome) {
    struct Case {
        const char* name;
        QString link;
        const char* message;
        bool workStored;
        bool usePreset;
    };
    // The cases share one window and its stores, so each starts from what the one before left.
    // "Work" is stored by the first and stays to the end, while usePreset goes false, true, false,
    // and the unreadable link leaves it false. Changing the order changes the expected values.
    const Case cases[] = {
        {"add", routingLink("add", kWork), "Routing profile \"Work\" added", true, false},
        {"onadd", routingLink("onadd", kWork), "Routing profile \"Work\" enabled", true, true},
        {"off", u"orvane://routing/off"_qs, "Routing disabled", true, false},
        {"unreadable", u"orvane://routing/onadd/%%%"_qs, "Could not read the routing link", true,
         false},
    };
    // Starts from off, so that "add" shows it only stores the preset while "onadd" also switches
    // it on.
    awaitTask(settings().updateUsePreset(false));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An older plain snack bar goes when the outcome is shown.
        snackBars().showText(u"older"_qs);
        openFor(c.link);
        ASSERT_TRUE(rig_.click(QStringLiteral("confirmDialog.confirm")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return router_->location() == u"/"; }, 5000));
        EXPECT_EQ(snackBars().title(), QString::fromUtf8(c.message));
        EXPECT_FALSE(snackBars().appStyle());
        EXPECT_TRUE(snackBars().icon().isEmpty());
        // Nothing is queued: the outcome took the older message's place instead of waiting behind
        // it.
        EXPECT_EQ(snackBars().waiting(), 0U);
        EXPECT_EQ(workStored(), c.workStored);
        EXPECT_EQ(settings().value().usePreset(), c.usePreset);
    }
    EXPECT_TRUE(escaped_.empty());
}

// The question is already up when the store is closed, so the failure strikes only while the link
// is being applied. The user must still be taken home and told.
TEST_F(RoutingImportScreenTest, AFailedWriteIsReportedAndShownAtHome) {
    openFor(routingLink("add", kWork));
    // The presets store can no longer be written.
    KvStore::find(store_names::customPresets)->close();
    ASSERT_TRUE(rig_.click(QStringLiteral("confirmDialog.confirm")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return router_->location() == u"/"; }, 5000));
    EXPECT_TRUE(snackBars().title().startsWith(u"Error: ")) << snackBars().title().toStdString();
    // The same failure has to reach the error handler as well as the user. rfind with position 0
    // is a starts-with test, matching the "what" part that SetUp puts first in each entry.
    EXPECT_TRUE(std::any_of(escaped_.begin(), escaped_.end(), [](const std::string& entry) {
        return entry.rfind("RoutingImportViewModel.run", 0) == 0;
    }));
}

}  // namespace
}  // namespace orvane::test
