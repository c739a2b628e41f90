// The add page on a real X server in both themes and both languages — empty, typed, busy, with
// its subscription options open, and under the flash — kept as screenshots with their item maps.

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QTest>

#include <memory>

#include "app/presentation/app/app_router.h"
#include "app/presentation/screens/add_server/add_server_view_model.h"
#include "app/presentation/theme/theme.h"
#include "tests/rig/pixel_checks.h"
#include "tests/rig/screen_rig.h"
#include "tests/support/loopback_http_server.h"

namespace orvane::test {
namespace {

// Walks the add page through one whole import in each look, taking a screenshot at every stage:
// idle, options open, typed, busy and flash. A loopback server answers the subscription request
// late, which holds the busy state long enough to be photographed. The stages depend on each
// other, and a pass ends only when the router has reached the profiles page, from where the next
// one goes back to the add page.
const QUrl kPage =
    QUrl(QStringLiteral("qrc:/Orvane/presentation/screens/add_server/AddServerScreen.qml"));

TEST(AddServerPixelsTest, TheAddPageInItsStates) {
    ScreenRig rig;
    AppRouter& router = rig.useAppRouter();
    LoopbackHttpServer http;
    // Two servers in the body, sent only after 1.5 s. The busy picture is taken about 200 ms after
    // busy() turns true, well inside that delay; a much shorter one would let the import finish
    // first.
    http.respond(CannedResponse{
        .body = "vless://11111111-2222-3333-4444-555555555555@198.51.100.7:443#one\n"
                "vless://11111111-2222-3333-4444-555555555555@198.51.100.8:443#two\n",
        .headDelay = std::chrono::milliseconds(1500)});
    const Theme& theme = rig.container().get<Theme>();

    // An ASSERT that fails in this lambda leaves the lambda only, not the test function.
    rig.forEachLook([&](Look look) {
        SCOPED_TRACE(static_cast<int>(look));
        router.go(QStringLiteral("/add"));
        // A new view model for each look, so no input or busy state is carried over. The window
        // becomes its parent and deletes it at the latest when it goes itself.
        auto* model = AddServerViewModel::create(rig.container(), {}, nullptr);
        model->setParent(&rig.window());
        ASSERT_NE(rig.load(kPage, {{QStringLiteral("viewModel"),
                                    QVariant::fromValue(static_cast<QObject*>(model))}}),
                  nullptr);
        ScreenRig::settle(200);
        rig.shoot(QStringLiteral("add-server"), QStringLiteral("idle"));
        // Five lines at least: the placeholder's three example lines fit without scrolling.
        const QRect input = rectOf(rig, QStringLiteral("addServer.input"));
        // Five lines of 18 make a minimum height of 90.
        EXPECT_GE(input.height(), 5 * 18);

        ASSERT_TRUE(rig.click(QStringLiteral("addServer.advanced")));
        ScreenRig::settle(400);
        rig.shoot(QStringLiteral("add-server"), QStringLiteral("advanced"));
        // The same button closes the options again, so the typed and busy pictures show the page
        // without them.
        ASSERT_TRUE(rig.click(QStringLiteral("addServer.advanced")));
        ScreenRig::settle(400);

        model->setInput(http.url(QStringLiteral("/sub")));
        ScreenRig::settle(100);
        rig.shoot(QStringLiteral("add-server"), QStringLiteral("typed"));
        ASSERT_TRUE(rig.click(QStringLiteral("addServer.submit")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->busy(); }, 2000));
        ScreenRig::settle(200);
        rig.shoot(QStringLiteral("add-server"), QStringLiteral("busy"));

        // The 5 s limit has to cover the rest of the 1.5 s response delay and the import itself.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return rig.item(QStringLiteral("importSuccessFlash")) != nullptr; }, 5000));
        ScreenRig::settle(700);
        rig.shoot(QStringLiteral("add-server"), QStringLiteral("flash"));
        const QRect flash = rectOf(rig, QStringLiteral("importSuccessFlash"));
        ASSERT_TRUE(flash.isValid());
        // The flash starts right at the lower edge of the app bar and does not cover it.
        EXPECT_EQ(flash.top(), theme.appBarHeight());
        ASSERT_TRUE(QTest::qWaitFor([&] { return router.location() == u"/profiles"; }, 5000));
    });
}

}  // namespace
}  // namespace orvane::test
