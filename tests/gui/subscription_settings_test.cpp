// The subscription settings page and the device-parameters editor in a real window, driven as a
// user drives them: pick entries, type, save as preset, save.

#include <gtest/gtest.h>

#include <QTest>

#include <memory>

#include "app/core/async/spawn.h"
#include "app/data/datasources/device_params_preset_local_datasource.h"
#include "app/data/datasources/subscription_local_datasource.h"
#include "app/presentation/app/app_router.h"
#include "app/presentation/app/qml_singletons.h"
#include "app/presentation/providers/appearance/locale_notifier.h"
#include "app/presentation/providers/subscriptions/device_params_preset_list_provider.h"
#include "app/presentation/providers/subscriptions/subscription_datasource_providers.h"
#include "app/presentation/screens/subscription_settings/subscription_settings_view_model.h"
#include "app/presentation/widgets/device_params_editor.h"
#include "app/presentation/widgets/snack_bar_host.h"
#include "tests/rig/screen_rig.h"
#include "tests/support/await_task.h"

namespace orvane::test {
namespace {

const QUrl kPage(QStringLiteral(
    "qrc:/Orvane/presentation/screens/subscription_settings/SubscriptionSettingsScreen.qml"));
// The editor on a bare page, in its compact form.
const QUrl kEditor =
    QUrl::fromLocalFile(QStringLiteral(ORVANE_RIG_QML_DIR "/DeviceParamsEditorHost.qml"));

// Each test starts with one stored subscription, s1, and one stored preset, p-work, with the
// router already on the settings route. The router is declared after the rig and so destroyed
// before it, while the engine that was given its pointer still exists. Errors that escape a task
// are gathered in escaped_ and fail the test in TearDown.
class SubscriptionSettingsGuiTest : public testing::Test {
  protected:
    void SetUp() override {
        // The handler captures the fixture, so TearDown has to remove it before the fixture is
        // destroyed.
        setEscapedErrorHandler([this](const std::string& what, const std::string& error) {
            escaped_.push_back(what + ": " + error);
        });
        rig_.setLook(Look::lightEn);
        awaitTask(subscriptions().save(Subscription(
            {.id = u"s1"_qs, .url = u"https://example.test/sub"_qs, .name = u"Provider"_qs})));
        awaitTask(presets().save(DeviceParamsPreset({.id = u"p-work"_qs,
                                                     .name = u"Work laptop"_qs,
                                                     .userAgent = u"UA/work"_qs,
                                                     .deviceModel = u"ThinkPad"_qs,
                                                     .hwidMode = HwidPrivacyMode::random})));
        // The preset was written straight to the data source, past the provider, so a list that
        // the provider may already hold is dropped.
        rig_.container().get<DeviceParamsPresetListProvider>().invalidate();
        router_ = std::make_unique<AppRouter>(
            appRouteTable(), ExternalLinkPolicy{[] { return true; }, [](const QString&) {}});
        setQmlRouter(*rig_.window().engine(), router_.get());
        // Puts the profiles page under the settings page, which is where the router is expected to
        // be after a save.
        router_->go(u"/profiles"_qs);
        router_->push(u"/profiles/s1/settings"_qs);
    }
    void TearDown() override {
        setEscapedErrorHandler(nullptr);
        // The message is evaluated only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(escaped_.empty()) << escaped_.front();
    }

    SubscriptionLocalDataSource& subscriptions() {
        return rig_.container().get<SubscriptionLocalDataSource>();
    }
    DeviceParamsPresetLocalDataSource& presets() {
        return rig_.container().get<DeviceParamsPresetLocalDataSource>();
    }
    // Reads the data source and not the provider, so the tests see what was really stored.
    std::vector<DeviceParamsPreset> storedPresets() { return awaitTask(presets().getAll()); }
    Subscription storedSubscription() { return awaitTask(subscriptions().getAll()).at(0); }

    // Loads the page directly into the rig; the router is not what shows it. Both the view model
    // and the preset list are awaited first, so the page starts with its data in place. Returns
    // null when the page cannot be loaded, which callers must check.
    SubscriptionSettingsViewModel* openPage() {
        auto* vm = SubscriptionSettingsViewModel::create(rig_.container(), {{u"id"_qs, u"s1"_qs}},
                                                         &rig_.window());
        awaitTask(vm->loaded());
        awaitTask(rig_.container().get<DeviceParamsPresetListProvider>().get());
        if (rig_.load(kPage, {{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(vm)}}) ==
            nullptr) {
            return nullptr;
        }
        ScreenRig::settle(100);
        return vm;
    }

    // Scrolls the page's body as a user would until the named item is in view.
    void reveal(const QString& name) {
        ScreenRig::settle(100);  // the layout settles first
        QQuickItem* body = rig_.item(u"subscriptionSettings.body"_qs);
        QQuickItem* target = rig_.item(name);
        ASSERT_TRUE(body != nullptr && target != nullptr);
        // The item's place is taken relative to the visible body. If its bottom is at 700 and the
        // body is 600 high, contentY grows by 700 - 600 + 8 = 108, which leaves the item 8 above
        // the lower edge. It scrolls only downwards: an item above the visible part stays where it
        // is.
        const QRectF inBody = target->mapRectToItem(body, target->boundingRect());
        if (inBody.bottom() > body->height()) {
            body->setProperty("contentY", body->property("contentY").toReal() + inBody.bottom() -
                                              body->height() + 8);
        }
        ScreenRig::settle(100);
    }

    // Tells whether the item and its parents are shown, not whether it lies within the scrolled
    // area, so a visible item may still need reveal() before a click.
    bool visible(const char* name) const {
        QQuickItem* item = rig_.item(QString::fromLatin1(name));
        return item != nullptr && item->isVisible();
    }

    ScreenRig rig_;
    std::unique_ptr<AppRouter> router_;
    std::vector<std::string> escaped_;
};

TEST_F(SubscriptionSettingsGuiTest, TypePickAndSaveThroughThePage) {
    SubscriptionSettingsViewModel* vm = openPage();
    ASSERT_NE(vm, nullptr);
    EXPECT_EQ(vm->router(), router_.get());

    // The switch opens the fields, and disappears.
    EXPECT_FALSE(visible("deviceParams.field.userAgent"));
    ASSERT_TRUE(rig_.click(u"deviceParams.customSwitch"_qs));
    QTRY_VERIFY(visible("deviceParams.field.userAgent"));
    EXPECT_FALSE(visible("deviceParams.customSwitch"));
    ASSERT_TRUE(rig_.type(u"deviceParams.field.osVersion"_qs, u"Build 7"_qs));
    // Typing reaches the form at once, without a save.
    EXPECT_EQ(vm->form().osVersion(), u"Build 7"_qs);

    // Picking the stored preset loads it: its values and mode.
    ScreenRig::settle(300);
    ASSERT_TRUE(rig_.click(u"deviceParams.presetPicker"_qs));
    ASSERT_TRUE(rig_.click(u"deviceParams.preset.p-work"_qs));
    // The pick may take effect after the click returns, so the test waits for the link before it
    // reads the values that came with it.
    QTRY_COMPARE(vm->form().presetId(), std::optional<QString>(u"p-work"_qs));
    EXPECT_EQ(rig_.item(u"deviceParams.field.userAgent"_qs)->property("text").toString(),
              u"UA/work"_qs);
    EXPECT_EQ(rig_.item(u"deviceParams.presetPicker.text"_qs)->property("text").toString(),
              u"Work laptop"_qs);
    EXPECT_EQ(vm->form().mode(), HwidPrivacyMode::random);

    ASSERT_TRUE(rig_.click(u"deviceParams.mode.none"_qs));
    EXPECT_EQ(vm->form().mode(), HwidPrivacyMode::none);
    ASSERT_TRUE(rig_.type(u"deviceParams.field.hwid"_qs, u"HW-9"_qs));

    ASSERT_TRUE(rig_.click(u"subscriptionSettings.save"_qs));
    // Saving runs on after the click. Waiting for the page to close also makes sure that the reads
    // below see the stored result.
    QTRY_COMPARE(router_->location(), u"/profiles"_qs);
    const Subscription saved = storedSubscription();
    EXPECT_EQ(saved.deviceParamsPresetId(), u"p-work"_qs);
    // The mode picked last wins over the preset's own random mode and is kept in the subscription.
    EXPECT_EQ(saved.hwidPrivacyMode(), HwidPrivacyMode::none);
    const auto all = storedPresets();
    // Still one preset: the typed HW-9 went into the linked preset itself, not into a copy, and
    // the user agent that was not touched is kept.
    ASSERT_EQ(all.size(), 1U);
    EXPECT_EQ(all[0].hwid(), u"HW-9"_qs);
    EXPECT_EQ(all[0].userAgent(), u"UA/work"_qs);
    EXPECT_EQ(rig_.container().get<SnackBarHost>().title(), u"Subscription settings saved"_qs);
}

TEST_F(SubscriptionSettingsGuiTest, SaveAsPresetAsksForANameAndLinksTheNewPreset) {
    SubscriptionSettingsViewModel* vm = openPage();
    ASSERT_NE(vm, nullptr);
    ASSERT_TRUE(rig_.click(u"deviceParams.customSwitch"_qs));
    ASSERT_TRUE(rig_.type(u"deviceParams.field.userAgent"_qs, u"UA/own"_qs));

    // The opened fields make the page longer, so the button may lie below the visible part, where
    // a click would miss it.
    reveal(u"deviceParams.saveAsPreset"_qs);
    ASSERT_TRUE(rig_.click(u"deviceParams.saveAsPreset"_qs));
    QTRY_VERIFY(visible("savePresetDialog.name"));
    ScreenRig::settle(300);
    // Focused at once: typing goes straight into the name.
    EXPECT_TRUE(rig_.item(u"savePresetDialog.name"_qs)->hasActiveFocus());
    for (const char c : std::string("Work laptop")) {
        // The keys go to the window and not to a named field, so the name arrives only if the
        // dialog's field has the focus.
        QTest::keyClick(&rig_.window(), c);
    }
    QTest::keyClick(&rig_.window(), Qt::Key_Return);
    ScreenRig::settle(150);
    EXPECT_TRUE(visible("savePresetDialog.name"));  // Enter does not close it
    // Enter must not save in the background either: p-work is still the only preset.
    EXPECT_EQ(storedPresets().size(), 1U);

    ASSERT_TRUE(rig_.click(u"savePresetDialog.save"_qs));
    QTRY_VERIFY(!visible("savePresetDialog.name"));
    // The preset is stored by a task that may outlast the dialog, so the data source is read again
    // until the second one appears.
    QTRY_COMPARE(storedPresets().size(), 2U);
    ASSERT_TRUE(vm->form().presetId());
    // The form now links the new preset. The id has to be compared, because both presets carry the
    // same name.
    EXPECT_NE(*vm->form().presetId(), u"p-work"_qs);
    const auto made = awaitTask(presets().findById(*vm->form().presetId()));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->name(), u"Work laptop"_qs);  // the same name as another: accepted
    EXPECT_EQ(made->userAgent(), u"UA/own"_qs);
    EXPECT_EQ(rig_.container().get<SnackBarHost>().title(), u"Preset \"Work laptop\" saved"_qs);
    QTRY_COMPARE(rig_.item(u"deviceParams.presetPicker.text"_qs)->property("text").toString(),
                 u"Work laptop"_qs);

    // Cancel stores nothing.
    ASSERT_TRUE(rig_.click(u"deviceParams.saveAsPreset"_qs));
    QTRY_VERIFY(visible("savePresetDialog.cancel"));
    ScreenRig::settle(300);
    ASSERT_TRUE(rig_.click(u"savePresetDialog.cancel"_qs));
    QTRY_VERIFY(!visible("savePresetDialog.cancel"));
    EXPECT_EQ(storedPresets().size(), 2U);
}

TEST_F(SubscriptionSettingsGuiTest, CompactFormPillsAndCustomRow) {
    // The editor works on this form, as the mode check below shows, so the form is declared first
    // and outlives it. There is no page or view model here: the editor gets its services straight
    // from the container.
    DeviceParamsForm form;
    SubscriptionDeviceParamsEditor editor(
        form,
        {rig_.container().get<DeviceParamsPresetListProvider>(), presets(),
         rig_.container().get<SnackBarHost>(), rig_.container().get<LocaleNotifier>(),
         rig_.container().get<DeviceInfoHolder>().service->fetchDefaults()},
        /*compact=*/true);
    ASSERT_NE(
        rig_.load(kEditor, {{QStringLiteral("editor"), QVariant::fromValue<QObject*>(&editor)}}),
        nullptr);
    ScreenRig::settle(100);
    // The compact form has pills in place of the mode entries and a row in place of the switch, so
    // neither of these may show.
    EXPECT_FALSE(visible("deviceParams.mode.real"));
    EXPECT_FALSE(visible("deviceParams.customSwitch"));

    ASSERT_TRUE(rig_.click(u"deviceParams.pill.random"_qs));
    EXPECT_EQ(form.mode(), HwidPrivacyMode::random);
    EXPECT_EQ(rig_.item(u"deviceParams.modeDescription"_qs)->property("text").toString(),
              u"Sends random but valid device data"_qs);

    ASSERT_TRUE(rig_.click(u"deviceParams.customRow"_qs));
    QTRY_VERIFY(visible("deviceParams.field.deviceModel"));
    EXPECT_FALSE(visible("deviceParams.customRow"));
    // Entry 4 of the editor's fields has to be the device model, so a change in their order breaks
    // this check even if the view is right.
    EXPECT_EQ(rig_.item(u"deviceParams.field.deviceModel"_qs)->property("placeholderText"),
              editor.fields().at(4).toMap().value("hint"));
}

}  // namespace
}  // namespace orvane::test
