/*
 * Drives the update dialog through a real QML window, from the prompt to a refused installer
 * launch and its dismissal. A fake origin serves a signed file, the service and its notifier sit
 * on top of it, and a page written to a temporary folder binds the dialog to that notifier. Mouse
 * clicks go in through the window, and results are read back both from visible items and from the
 * notifier's own state.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

#include "app/core/services/app_version_service.h"
#include "app/presentation/providers/update/app_update_notifier.h"
#include "channel/method_channel.h"
#include "channel/vpn_channel_api.h"
#include "tests/fakes/fake_scheduler.h"
#include "tests/support/maker_fake.h"
#include "tests/support/signing_key.h"
#include "tools/ui_map/ui_map.h"

namespace orvane {
namespace {

using test::MakerOrigin;

// The dialog reads parent.notifier because a bare notifier there would resolve to the dialog's own
// property and bind it to itself.
constexpr char kPage[] = R"(
import QtQuick
import Orvane

Item {
    width: 400
    height: 600
    required property QtObject notifier
    AppUpdateDialog { notifier: parent.notifier }
}
)";

// The visible item called `name`, below `root`.
// The dialog on the update prompt's holder, over the maker's fake; the runner refuses to start
// anything, so the dialog stays with the runner's message.
TEST(AppUpdateDialogTest, ShowsBothVersionsAndTheFailureAndClosesOnLater) {
    const test::SigningKey maker;
    QTemporaryDir temp;
    test::FakeScheduler scheduler;
    test::MakerFake fake;
    const QByteArray body(4096, 'i');
    // The signature is made over the same 4096 bytes that are served, with the key whose public
    // half the service receives below.
    fake.script(MakerOrigin::web, "GET", "/dl/setup.exe", {.body = body});
    fake.script(MakerOrigin::web, "GET", "/dl/setup.exe.sig", {.body = maker.sign(body)});
    MethodChannel channel{kVpnChannelName};
    // Any method called on this channel gets the same error, whose message is the text expected in
    // the dialog later.
    channel.setMethodCallHandler([](const MethodCall&, MethodResult result) {
        result.error("LAUNCH_FAILED", "Failed to start installer.");
    });
    AppUpdateInstaller installer(channel, {});
    AppUpdateService service(scheduler, fake.hosts(), {maker.publicPem, {}}, &installer,
                             temp.path());
    AppUpdateNotifier notifier(service);

    // Declared after the notifier, so it is destroyed first and the page never outlives the object
    // it points to.
    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    const QString page = temp.filePath(QStringLiteral("UpdatePage.qml"));
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(kPage) > 0);
    file.close();
    // The property is required, so it has to be set before the source is loaded; otherwise the
    // root object would not be created.
    view.setInitialProperties({{QStringLiteral("notifier"), QVariant::fromValue(&notifier)}});
    view.setSource(QUrl::fromLocalFile(page));
    ASSERT_NE(view.rootObject(), nullptr) << view.errors().value(0).toString().toStdString();
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    // The task is held rather than awaited, since the test itself must keep the event loop turning
    // and do the clicking.
    QCoro::Task<> shown = notifier.showAppUpdateDialog(
        {{u"1.3.0"_qs, u"80"_qs, fake.url(MakerOrigin::web, u"/dl/setup.exe"_qs)},
         u"1.2.0 (68)"_qs});
    QQuickItem* overlay = view.contentItem();
    QQuickItem* installed = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return (installed = uimap::findVisibleItem(overlay, u"installedVersion"_qs)) != nullptr;
    }));
    // The installed version appears as passed in, while the offered one is joined from its two
    // parts: "1.3.0" and "80" become "1.3.0+80".
    EXPECT_TRUE(installed->property("text").toString().contains(u"1.2.0 (68)"_qs));
    EXPECT_TRUE(uimap::findVisibleItem(overlay, u"offeredVersion"_qs)
                    ->property("text")
                    .toString()
                    .contains(u"1.3.0+80"_qs));

    // Clicks the middle of the item in scene coordinates, which the window's mouse events use. A
    // failed assertion leaves only this lambda, not the test.
    const auto click = [&](const QString& name) {
        QQuickItem* target = uimap::findVisibleItem(overlay, name);
        ASSERT_NE(target, nullptr) << name.toStdString();
        const QPointF centre =
            target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(&view, Qt::LeftButton, {}, centre.toPoint());
    };
    click(u"updateButton"_qs);
    QQuickItem* error = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (error = uimap::findVisibleItem(overlay, u"updateError"_qs)) != nullptr; },
        10000));
    EXPECT_EQ(error->property("text").toString(), u"Failed to start installer."_qs);
    EXPECT_TRUE(notifier.dialogOpen());

    click(u"laterButton"_qs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notifier.dialogOpen(); }));
    // The item is waited for separately from the notifier's flag, as the flag can change before
    // the dialog has left the screen.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return uimap::findVisibleItem(overlay, u"installedVersion"_qs) == nullptr; }));
}

}  // namespace
}  // namespace orvane
