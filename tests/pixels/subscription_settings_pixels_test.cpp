// The subscription settings page and the compact device-parameters editor on a real X server, in
// both themes and both languages, kept as screenshots with their item maps.

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QTest>

#include "app/data/datasources/device_params_preset_local_datasource.h"
#include "app/data/datasources/subscription_local_datasource.h"
#include "app/presentation/providers/appearance/locale_notifier.h"
#include "app/presentation/providers/subscriptions/device_params_preset_list_provider.h"
#include "app/presentation/providers/subscriptions/subscription_datasource_providers.h"
#include "app/presentation/screens/subscription_settings/subscription_settings_view_model.h"
#include "app/presentation/theme/theme.h"
#include "app/presentation/widgets/device_params_editor.h"
#include "app/presentation/widgets/snack_bar_host.h"
#include "tests/rig/pixel_checks.h"
#include "tests/rig/screen_rig.h"
#include "tests/support/await_task.h"

namespace orvane::test {
namespace {

// Gives both tests the same starting data: one subscription "s1" and one preset "p-work". Both are
// written straight to the data sources, so the preset list provider has to be told separately.
// Call it before a view model or an editor is made, since the tests look these ids up by name.
void seed(ScreenRig& rig) {
    awaitTask(rig.container().get<SubscriptionLocalDataSource>().save(Subscription(
        {.id = u"s1"_qs, .url = u"https://example.test/sub"_qs, .name = u"Nebula"_qs})));
    awaitTask(rig.container().get<DeviceParamsPresetLocalDataSource>().save(
        DeviceParamsPreset({.id = u"p-work"_qs,
                            .name = u"Work laptop"_qs,
                            .userAgent = u"UA/work"_qs,
                            .hwidMode = HwidPrivacyMode::random})));
    // Drops a list the provider may already have read, so that the get() below reads the store
    // again and finds "p-work". Waiting for it here means the preset can be picked at once.
    rig.container().get<DeviceParamsPresetListProvider>().invalidate();
    awaitTask(rig.container().get<DeviceParamsPresetListProvider>().get());
}

TEST(SubscriptionSettingsPixelsTest, ThePageInEveryLook) {
    ScreenRig rig;
    seed(rig);
    // The id has to be the one seed() stored.
    auto* vm = SubscriptionSettingsViewModel::create(rig.container(), {{u"id"_qs, u"s1"_qs}},
                                                     &rig.window());
    // The page is loaded only once the subscription has been read, so the first layout already
    // shows its data.
    awaitTask(vm->loaded());
    ASSERT_NE(rig.load(QUrl(QStringLiteral("qrc:/Orvane/presentation/screens/"
                                           "subscription_settings/SubscriptionSettingsScreen.qml")),
                       {{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(vm)}}),
              nullptr);
    // Kept as a reference and asked for primary() inside the loop, because the colour to compare
    // with changes between the light and dark looks.
    const Theme& theme = rig.container().get<Theme>();

    rig.forEachLook([&](Look look) {
        SCOPED_TRACE(static_cast<int>(look));
        // The page is shared by all four looks and the step below leaves "p-work" chosen. Preset
        // and mode are therefore set back first, or the second look would begin in another state
        // than the first.
        vm->deviceEditor()->pickPreset(u"__default__"_qs);
        vm->deviceEditor()->pickMode(u"real"_qs);
        ScreenRig::settle(150);
        const QImage plain =
            rig.shoot(QStringLiteral("subscription-settings"), QStringLiteral("default"));

        // The chosen mode's radio marker is drawn in the primary colour.
        const QRect chosen = rectOf(rig, QStringLiteral("deviceParams.mode.real"));
        // A fatal check inside the lambda leaves only this look's step; forEachLook() still goes
        // on to the next look.
        ASSERT_TRUE(chosen.isValid());
        // The sample point is 26 px in from the row's left edge and halfway down it: a row
        // starting at x 16 is read at x 42. The comparison is exact, without the tolerance of
        // near(), so the point must stay clear of blended edge pixels.
        const QPoint dot(chosen.x() + 16 + 10, chosen.center().y());
        EXPECT_EQ(plain.pixelColor(dot).rgb(), theme.primary().rgb());
        // The body keeps 16 px on each side.
        const QRect picker = rectOf(rig, QStringLiteral("deviceParams.presetPicker"));
        EXPECT_EQ(picker.x(), 16);
        // 400 is the width the rig gives its window, so the picker is 368 px wide and ends at x
        // 384.
        EXPECT_EQ(picker.width(), 400 - 32);

        vm->deviceEditor()->pickPreset(u"p-work"_qs);
        ScreenRig::settle(150);
        rig.shoot(QStringLiteral("subscription-settings"), QStringLiteral("preset"));

        vm->deviceEditor()->saveAsPreset(rig.item(QStringLiteral("subscriptionSettings.body")));
        // Gives the dialog time to open before its name field is looked up and the picture is
        // taken.
        ScreenRig::settle(400);
        ASSERT_NE(rig.item(QStringLiteral("savePresetDialog.name")), nullptr);
        rig.shoot(QStringLiteral("subscription-settings"), QStringLiteral("save-as-preset"));
        // Cancelling stores no new preset and clears the window for the next look. The wait after
        // it lets the dialog go before the theme and language change.
        ASSERT_TRUE(rig.click(QStringLiteral("savePresetDialog.cancel")));
        ScreenRig::settle(400);
    });
}

TEST(SubscriptionSettingsPixelsTest, TheCompactEditorInEveryLook) {
    ScreenRig rig;
    seed(rig);
    // Form and editor are declared after the rig, so they are destroyed before it, while the
    // container whose services the editor was given still exists.
    DeviceParamsForm form;
    SubscriptionDeviceParamsEditor editor(
        form,
        {rig.container().get<DeviceParamsPresetListProvider>(),
         rig.container().get<DeviceParamsPresetLocalDataSource>(),
         rig.container().get<SnackBarHost>(), rig.container().get<LocaleNotifier>(),
         rig.container().get<DeviceInfoHolder>().service->fetchDefaults()},
        /*compact=*/true);
    // The host page is a test file read from a directory fixed at build time, while the settings
    // page above comes from the application's resources.
    ASSERT_NE(rig.load(QUrl::fromLocalFile(
                           QStringLiteral(ORVANE_RIG_QML_DIR "/DeviceParamsEditorHost.qml")),
                       {{QStringLiteral("editor"), QVariant::fromValue<QObject*>(&editor)}}),
              nullptr);
    const Theme& theme = rig.container().get<Theme>();

    rig.forEachLook([&](Look look) {
        SCOPED_TRACE(static_cast<int>(look));
        // Picked again in every look, because the step before ended with the custom fields
        // requested.
        editor.pickPreset(u"__default__"_qs);
        editor.pickMode(u"random"_qs);
        ScreenRig::settle(150);
        const QImage shot =
            rig.shoot(QStringLiteral("device-params-compact"), QStringLiteral("default"));
        // The chosen pill is outlined in the primary colour, the others are not.
        const QRect chosen = rectOf(rig, QStringLiteral("deviceParams.pill.random"));
        const QRect other = rectOf(rig, QStringLiteral("deviceParams.pill.real"));
        ASSERT_TRUE(chosen.isValid() && other.isValid());
        // Reads the middle of the pill's top row of pixels, where the outline runs. A pill from x
        // 16 with a width of 100 is read at x 65, away from its rounded corners.
        EXPECT_EQ(shot.pixelColor(chosen.center().x(), chosen.y()).rgb(), theme.primary().rgb());
        // The counterpart of the check above: if every pill had a primary outline, the first check
        // alone would still pass.
        EXPECT_NE(shot.pixelColor(other.center().x(), other.y()).rgb(), theme.primary().rgb());
        EXPECT_EQ(chosen.width(), other.width());

        // Comes after the checks, which read the picture and rectangles of the editor before this
        // call.
        editor.showCustomFields();
        ScreenRig::settle(150);
        rig.shoot(QStringLiteral("device-params-compact"), QStringLiteral("fields"));
    });
}

}  // namespace
}  // namespace orvane::test
