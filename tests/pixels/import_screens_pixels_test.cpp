// The import pages, the flash and the consent dialog on a real X server, in both themes and both
// languages, kept as screenshots with their item maps; and the colours they promise.

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QTest>

#include <memory>
#include <optional>

#include "app/core/async/spawn.h"
#include "app/presentation/app/app_router.h"
#include "app/presentation/screens/add_orvane_subscription/add_orvane_subscription_view_model.h"
#include "app/presentation/screens/routing_import/routing_import_view_model.h"
#include "app/presentation/theme/theme.h"
#include "app/presentation/widgets/subscription_privacy_dialog.h"
#include "tests/rig/pixel_checks.h"
#include "tests/rig/screen_rig.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/orvane_code.h"

namespace orvane::test {
namespace {

// Walks the import flows in a rig window once per look, by setting input, clicking and waiting for
// items to appear. The fixture opens a page on its view model, the rig settles and shoots, and
// pixels of the returned image are compared with colours worked out from the theme. Items are
// looked up by name, and their rectangles give the places to sample. Each look builds its own view
// model and page, and the tests that open a dialog cancel it before the look ends.
const QUrl kCodePage = QUrl(QStringLiteral(
    "qrc:/Orvane/presentation/screens/add_orvane_subscription/AddOrvaneSubscriptionScreen.qml"));
const QUrl kRoutingPage =
    QUrl(QStringLiteral("qrc:/Orvane/presentation/screens/routing_import/RoutingImportScreen.qml"));

// SetUp puts the router in place before a test body runs, so it is there before open() loads the
// first page.
class ImportScreensPixelsTest : public testing::Test {
  protected:
    void SetUp() override { router_ = &rig_.useAppRouter(); }
    // The tests create their view models without a parent, so the window becomes the owner here
    // and deletes them with itself at the latest. The tests take a null result as a failed load.
    QQuickItem* open(const QUrl& page, QObject* viewModel) {
        viewModel->setParent(&rig_.window());
        return rig_.load(page, {{QStringLiteral("viewModel"), QVariant::fromValue(viewModel)}});
    }

    AppRouter* router_ = nullptr;
    ScreenRig rig_;
};

// The two optionals answer different questions: the outer one stays empty until the coroutine has
// finished, the inner one is empty when the dialog ended without a mode. `out` is a plain pointer
// written after the await, so its target must outlive the coroutine.
QCoro::Task<> askConsent(QQuickItem* view, std::optional<std::optional<HwidPrivacyMode>>* out) {
    *out = co_await requestSubscriptionImportConsent(view);
}

TEST_F(ImportScreensPixelsTest, TheCodePageAndItsFlash) {
    LoopbackHttpServer http;
    http.respond(CannedResponse{
        .body = "vless://11111111-2222-3333-4444-555555555555@198.51.100.7:443#one\n"});
    const Theme& theme = rig_.container().get<Theme>();
    // An ASSERT inside this lambda returns from the lambda alone, not from the test body.
    rig_.forEachLook([&](Look look) {
        SCOPED_TRACE(static_cast<int>(look));
        auto* model = AddOrvaneSubscriptionViewModel::create(rig_.container(), {}, nullptr);
        ASSERT_NE(open(kCodePage, model), nullptr);
        ScreenRig::settle(200);
        rig_.shoot(QStringLiteral("add-orvane"), QStringLiteral("empty"));
        // The code is built from the loopback server's URL at run time, so the import has a local
        // address to fetch from.
        model->setCode(orvaneCodeOf(http.url(QStringLiteral("/sub"))));
        ScreenRig::settle(100);
        rig_.shoot(QStringLiteral("add-orvane"), QStringLiteral("typed"));

        // Mid-flash, then its last frame: the page under the app bar darkened by half.
        ASSERT_TRUE(rig_.click(QStringLiteral("addOrvane.submit")));
        // qWaitFor keeps the event loop running while it polls, so the import can go on in this
        // same thread. The flash item appears only some time after the click, hence the limit of 5
        // s instead of a fixed pause.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return rig_.item(QStringLiteral("importSuccessFlash")) != nullptr; }, 5000));
        ScreenRig::settle(350);
        rig_.shoot(QStringLiteral("add-orvane"), QStringLiteral("flash-mid"));
        ScreenRig::settle(900);
        const QImage done = rig_.shoot(QStringLiteral("add-orvane"), QStringLiteral("flash"));
        const QRect flash = rectOf(rig_, QStringLiteral("importSuccessFlash"));
        ASSERT_TRUE(flash.isValid());
        EXPECT_EQ(flash.top(), theme.appBarHeight());
        // Alpha 128 of 255 is about one half: a white page channel of 255 would come out as 127.
        // The sample lies 4 px inside the flash's upper left corner.
        EXPECT_TRUE(near(done.pixelColor(flash.left() + 4, flash.top() + 4),
                         over(QColor(0, 0, 0, 128), theme.pageBackground())))
            << qPrintable(done.pixelColor(flash.left() + 4, flash.top() + 4).name());
        // Above it, the app bar keeps the page's colour.
        EXPECT_TRUE(near(done.pixelColor(200, 2), theme.pageBackground()));
    });
}

TEST_F(ImportScreensPixelsTest, TheConsentDialog) {
    const Theme& theme = rig_.container().get<Theme>();
    rig_.forEachLook([&](Look look) {
        SCOPED_TRACE(static_cast<int>(look));
        // Over the code page, as a page that asks would be.
        auto* page = AddOrvaneSubscriptionViewModel::create(rig_.container(), {}, nullptr);
        ASSERT_NE(open(kCodePage, page), nullptr);
        std::optional<std::optional<HwidPrivacyMode>> answer;
        // The call returns while the dialog is still open, so the test can go on to find and click
        // it. The answer arrives later through `answer`.
        auto asking = askConsent(rig_.window().rootObject(), &answer);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // The card may not exist yet, or exist and still be hidden, so both are checked
                // before anything is measured.
                QQuickItem* card = rig_.item(QStringLiteral("subscriptionPrivacyDialog.card"));
                return card != nullptr && card->isVisible();
            },
            5000));
        ScreenRig::settle(400);
        const QImage shot = rig_.shoot(QStringLiteral("privacy-dialog"), QStringLiteral("open"));

        const QRect card = rectOf(rig_, QStringLiteral("subscriptionPrivacyDialog.card"));
        EXPECT_EQ(card.width(), 360);
        EXPECT_LE(card.width(), 420);
        // Beside the card, between two of the left edge's lines: the page dimmed by 52 %.
        const QColor dimmed = over(QColor::fromRgbF(0, 0, 0, 0.52F), theme.pageBackground());
        // The window is 400 px wide and the card 360, which leaves 20 px on each side of a centred
        // card; x = 10 falls in the middle of that gap.
        const QPoint beside(10, 420);
        EXPECT_TRUE(near(shot.pixelColor(beside), dimmed, 6))
            << qPrintable(shot.pixelColor(beside).name());
        // Allow is filled with #DC2626.
        const QRect allow = rectOf(rig_, QStringLiteral("subscriptionPrivacyDialog.allow"));
        EXPECT_TRUE(
            near(shot.pixelColor(allow.left() + 6, allow.center().y()), QColor(0xDC, 0x26, 0x26)))
            << qPrintable(shot.pixelColor(allow.left() + 6, allow.center().y()).name());
        // Some red of the waves along the top edge.
        int reddish = 0;
        for (int x = 0; x < 400; ++x) {
            for (int y = 0; y < 30; ++y) {
                const QColor c = shot.pixelColor(x, y);
                // The comparison binds tighter than the conditional, so a pixel adds 1 when its
                // red exceeds both green and blue by more than 8. A grey (120, 120, 120) adds
                // nothing, (140, 125, 125) adds 1.
                reddish += c.red() > c.green() + 8 && c.red() > c.blue() + 8 ? 1 : 0;
            }
        }
        EXPECT_GT(reddish, 0);

        ASSERT_TRUE(rig_.click(QStringLiteral("subscriptionPrivacyDialog.cancel")));
        // Waits for the outer optional, which shows that the coroutine has finished; the check
        // below then reads the inner one, which must be empty after a cancel.
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 5000));
        EXPECT_FALSE(answer->has_value());
        ScreenRig::settle(200);
    });
}

TEST_F(ImportScreensPixelsTest, TheRoutingPageAsking) {
    rig_.forEachLook([&](Look look) {
        SCOPED_TRACE(static_cast<int>(look));
        // The link goes in as the `data` parameter, and the page then asks for confirmation
        // without further input. No pixels are compared in this test: it requires the question to
        // appear and the cancel button to be clickable, and keeps the two pictures.
        auto* model = RoutingImportViewModel::create(
            rig_.container(), {{QStringLiteral("data"), QStringLiteral("orvane://routing/off")}},
            nullptr);
        ASSERT_NE(open(kRoutingPage, model), nullptr);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                QQuickItem* message = rig_.item(QStringLiteral("confirmDialog.message"));
                return message != nullptr && message->isVisible();
            },
            5000));
        ScreenRig::settle(400);
        rig_.shoot(QStringLiteral("routing-import"), QStringLiteral("asking"));
        ASSERT_TRUE(rig_.click(QStringLiteral("confirmDialog.cancel")));
        ScreenRig::settle(300);
        // Taken after the question has been turned down, so it shows the page itself without the
        // dialog's answer pending.
        rig_.shoot(QStringLiteral("routing-import"), QStringLiteral("progress"));
    });
}

}  // namespace
}  // namespace orvane::test
