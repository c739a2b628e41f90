// The device-parameters editor over real stores: the picker, the modes, the hints, "Save as
// preset" and the import's upsert.

#include "app/presentation/widgets/device_params_editor.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <memory>

#include "app/core/platform/native_channel.h"
#include "app/core/services/device_info_service.h"
#include "app/core/storage/kv_store.h"
#include "app/data/datasources/device_params_preset_local_datasource.h"
#include "app/l10n/app_locale.h"
#include "app/presentation/providers/appearance/locale_notifier.h"
#include "app/presentation/providers/subscriptions/device_params_preset_list_provider.h"
#include "app/presentation/state/app_container.h"
#include "app/presentation/widgets/snack_bar_host.h"
#include "channel/method_channel.h"
#include "tests/app/presentation/providers/subscriptions/subscriptions_fixture.h"
#include "tests/fakes/fake_local_auth.h"

namespace orvane::test {
namespace {

using Texts = DeviceParamsForm::Texts;

class DeviceParamsEditorTest : public SubscriptionsFixture {
  protected:
    void SetUp() override {
        SubscriptionsFixture::SetUp();
        settings_.reset();
        container_ = std::make_unique<AppContainer>(
            PlatformBundle{*storage_, protected_, scheduler_, channel_, localAuth_});
        setLanguage(u"en");
    }
    void TearDown() override {
        editor_.reset();
        container_.reset();
        CurrentAppLocale::setLocale(AppLocale());
        SubscriptionsFixture::TearDown();
    }

    void setLanguage(QStringView code) {
        awaitTask(container_->get<LocaleNotifier>().setLocale(AppLocale(code)));
    }

    DeviceParamsPresetLocalDataSource& store() {
        return container_->get<DeviceParamsPresetLocalDataSource>();
    }
    DeviceParamsPresetListProvider& list() {
        return container_->get<DeviceParamsPresetListProvider>();
    }
    std::vector<DeviceParamsPreset> stored() { return awaitTask(store().getAll()); }

    void storePreset(const DeviceParamsPreset& preset) {
        awaitTask(store().save(preset));
        list().invalidate();
        awaitTask(list().get());
    }

    SubscriptionDeviceParamsEditor& makeEditor(bool compact = false) {
        awaitTask(list().get());
        editor_ = std::make_unique<SubscriptionDeviceParamsEditor>(
            form_,
            SubscriptionDeviceParamsEditor::Sources{
                list(),
                store(),
                container_->get<SnackBarHost>(),
                container_->get<LocaleNotifier>(),
                {u"orvane/9.9"_qs, u"Windows"_qs, u"Test OS 12"_qs, u"bench-host"_qs}},
            compact);
        return *editor_;
    }

    static DeviceParamsPreset preset(const QString& id, const QString& name,
                                     HwidPrivacyMode mode = HwidPrivacyMode::real) {
        return DeviceParamsPreset({.id = id,
                                   .name = name,
                                   .userAgent = u"UA/1"_qs,
                                   .deviceOs = u"Linux"_qs,
                                   .hwidMode = mode});
    }

    MethodChannel channel_{kVpnChannelName};
    FakeLocalAuth localAuth_;
    std::unique_ptr<AppContainer> container_;
    DeviceParamsForm form_;
    std::unique_ptr<SubscriptionDeviceParamsEditor> editor_;
};

TEST_F(DeviceParamsEditorTest, PickerListsTheDefaultThenThePresetsAndFollowsTheForm) {
    storePreset(preset(u"b"_qs, u"Second"_qs));
    storePreset(preset(u"a"_qs, u"First"_qs));
    auto& editor = makeEditor();

    const QVariantList entries = editor.presetEntries();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].toMap()["value"].toString(), u"__default__"_qs);
    EXPECT_EQ(entries[0].toMap()["name"].toString(), u"Default (app data)"_qs);
    // The store's order.
    QStringList values;
    for (const QVariant& entry : entries.mid(1)) {
        values << entry.toMap()["value"].toString();
    }
    EXPECT_EQ(values, (QStringList{stored()[0].id(), stored()[1].id()}));

    EXPECT_EQ(editor.presetIndex(), 0);
    form_.setPresetId(stored()[1].id());
    EXPECT_EQ(editor.presetIndex(), 2);
    EXPECT_EQ(editor.presetText(), stored()[1].name());
    // A linked preset that is gone: the picker shows no entry as chosen.
    form_.setPresetId(u"gone"_qs);
    EXPECT_EQ(editor.presetIndex(), -1);
    EXPECT_EQ(editor.presetText(), QString());
}

TEST_F(DeviceParamsEditorTest, PickingLoadsAPresetOrClearsForTheDefault) {
    storePreset(DeviceParamsPreset({.id = u"p"_qs,
                                    .name = u"Phone"_qs,
                                    .hwid = u"HW-1"_qs,
                                    .deviceModel = u"Pixel"_qs,
                                    .hwidMode = HwidPrivacyMode::none}));
    auto& editor = makeEditor();
    form_.setTexts({u"typed"_qs, {}, u"os"_qs, {}, {}});
    EXPECT_FALSE(editor.fieldsShown());

    editor.pickPreset(u"p"_qs);
    EXPECT_EQ(form_.presetId(), u"p"_qs);
    EXPECT_TRUE(editor.fieldsShown());
    // Absent values give empty fields, not the hints.
    EXPECT_EQ(form_.texts(), (Texts{{}, u"HW-1"_qs, {}, {}, u"Pixel"_qs}));
    EXPECT_EQ(form_.mode(), HwidPrivacyMode::none);

    editor.pickPreset(QString());  // no value: nothing happens
    EXPECT_EQ(form_.presetId(), u"p"_qs);

    editor.pickPreset(u"__default__"_qs);
    EXPECT_EQ(form_.presetId(), std::nullopt);
    EXPECT_EQ(form_.texts(), Texts{});
    EXPECT_FALSE(editor.customShown());
    EXPECT_FALSE(editor.fieldsShown());
    EXPECT_EQ(form_.mode(), HwidPrivacyMode::none);  // the default keeps the mode

    // An id no longer listed is linked, its fields left as they are.
    form_.setTexts({u"kept"_qs, {}, {}, {}, {}});
    editor.pickPreset(u"vanished"_qs);
    EXPECT_EQ(form_.presetId(), u"vanished"_qs);
    EXPECT_EQ(form_.texts().userAgent, u"kept"_qs);
    EXPECT_TRUE(editor.fieldsShown());
}

TEST_F(DeviceParamsEditorTest, CustomFieldsOpenWithAPresetOrOnRequestAndCloseOnlyForTheDefault) {
    form_.setPresetId(u"x"_qs);
    EXPECT_TRUE(makeEditor().customShown());

    DeviceParamsForm plain;
    SubscriptionDeviceParamsEditor editor(
        plain,
        {list(), store(), container_->get<SnackBarHost>(), container_->get<LocaleNotifier>(), {}},
        false);
    EXPECT_FALSE(editor.fieldsShown());
    editor.showCustomFields();
    EXPECT_TRUE(editor.fieldsShown());
    editor.pickMode(u"random"_qs);
    editor.pickMode(u"bogus"_qs);
    EXPECT_EQ(plain.mode(), HwidPrivacyMode::random);
    EXPECT_TRUE(editor.fieldsShown());
    editor.pickPreset(u"__default__"_qs);
    EXPECT_FALSE(editor.fieldsShown());
}

TEST_F(DeviceParamsEditorTest, ModesCarryTheirTextsInBothLanguagesAndMarkTheChosenOne) {
    auto& editor = makeEditor(/*compact=*/true);
    form_.setMode(HwidPrivacyMode::random);
    struct Case {
        const char16_t* language;
        QStringList shortLabels;
        QString randomLabel;
        QString description;
    };
    const Case cases[] = {
        {u"en",
         {u"Real"_qs, u"Random"_qs, u"No HWID"_qs},
         u"Random HWID"_qs,
         u"Sends random but valid device data"_qs},
        {u"ru",
         {u"Реальный"_qs, u"Случайный"_qs, u"Без HWID"_qs},
         u"Случайный HWID"_qs,
         u"Передаются случайные, но валидные данные устройства"_qs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.language).toStdString());
        setLanguage(c.language);
        const QVariantList modes = editor.modes();
        ASSERT_EQ(modes.size(), 3);
        QStringList shortLabels;
        QList<bool> selected;
        for (const QVariant& mode : modes) {
            shortLabels << mode.toMap()["shortLabel"].toString();
            selected << mode.toMap()["selected"].toBool();
        }
        EXPECT_EQ(shortLabels, c.shortLabels);
        EXPECT_EQ(selected, (QList<bool>{false, true, false}));
        EXPECT_EQ(modes[1].toMap()["label"].toString(), c.randomLabel);
        EXPECT_EQ(editor.modeDescription(), c.description);
    }
}

TEST_F(DeviceParamsEditorTest, HintsAreWhatAFetchSendsForEmptyFields) {
    auto settingsStore = KvStore::find(store_names::settings);
    ASSERT_TRUE(settingsStore);
    DeviceInfoService service(settingsStore, {u"Test OS 12"_qs, u"bench-host"_qs});
    form_.setPresetId(u"x"_qs);
    SubscriptionDeviceParamsEditor editor(
        form_,
        {list(), store(), container_->get<SnackBarHost>(), container_->get<LocaleNotifier>(),
         service.fetchDefaults()},
        false);

    const HeaderList sent = service.buildSubscriptionHeaders(HwidPrivacyMode::none, std::nullopt);
    QMap<QString, QString> hints;
    for (const QVariant& field : editor.fields()) {
        hints.insert(field.toMap()["label"].toString(), field.toMap()["hint"].toString());
    }
    ASSERT_EQ(hints.size(), 5);
    for (const auto& [name, value] : sent) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(hints.value(name), value);
    }
    EXPECT_EQ(hints.value(u"x-hwid"_qs), u"Empty — uses HWID mode"_qs);
}

TEST_F(DeviceParamsEditorTest, SaveAsPresetStoresTheFormUnderTheGivenNameAndLinksIt) {
    storePreset(preset(u"old"_qs, u"Work"_qs));
    auto& editor = makeEditor();
    form_.setMode(HwidPrivacyMode::random);
    form_.setTexts({u"  UA/2  "_qs, {}, u"   "_qs, u"11"_qs, {}});

    // A blank name stores nothing.
    awaitTask(editor.storeAsPreset(u"   "_qs));
    EXPECT_EQ(stored().size(), 1U);
    EXPECT_FALSE(container_->get<SnackBarHost>().showing());

    // A name another preset has is accepted.
    awaitTask(editor.storeAsPreset(u" Work "_qs));
    const auto all = stored();
    ASSERT_EQ(all.size(), 2U);
    const auto made =
        std::find_if(all.begin(), all.end(), [](const auto& p) { return p.id() != u"old"_qs; });
    ASSERT_NE(made, all.end());
    EXPECT_EQ(made->name(), u"Work"_qs);
    EXPECT_EQ(made->userAgent(), u"UA/2"_qs);
    EXPECT_EQ(made->deviceOs(), std::nullopt);
    EXPECT_EQ(made->osVersion(), u"11"_qs);
    EXPECT_EQ(made->hwid(), std::nullopt);
    EXPECT_EQ(made->hwidMode(), HwidPrivacyMode::random);
    EXPECT_EQ(form_.presetId(), made->id());
    EXPECT_EQ(container_->get<SnackBarHost>().title(), u"Preset \"Work\" saved"_qs);
    // The picker lists it once the list is read again.
    awaitTask(list().get());
    EXPECT_EQ(editor.presetEntries().size(), 3);

    // All fields empty: a preset of the mode alone.
    form_.setTexts({});
    awaitTask(editor.storeAsPreset(u"Bare"_qs));
    const auto bare = awaitTask(store().findById(*form_.presetId()));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->fields(),
              (DeviceParamsPreset::Fields{
                  .id = bare->id(), .name = u"Bare"_qs, .hwidMode = HwidPrivacyMode::random}));
}

TEST_F(DeviceParamsEditorTest, UpsertFromTheImportLinksUpdatesOrCreatesAsNeeded) {
    storePreset(preset(u"p1"_qs, u"Stored"_qs, HwidPrivacyMode::real));
    const TimePoint now{std::chrono::milliseconds(1'700'000'000'123)};
    struct Case {
        const char* name;
        std::optional<QString> presetId;
        bool inUse;
        Texts texts;
        // What comes back: "new" for a newly made preset.
        std::optional<QString> result;
        std::size_t storedAfter;
    };
    const Case cases[] = {
        {"nothing in use", std::nullopt, false, {u"ignored"_qs, {}, {}, {}, {}}, std::nullopt, 1},
        {"in use but all empty", std::nullopt, true, {u"  "_qs, {}, {}, {}, {}}, std::nullopt, 1},
        {"dangling id, all empty", u"gone"_qs, true, {}, u"gone"_qs, 1},
        {"stored id", u"p1"_qs, true, {{}, u"H"_qs, {}, {}, {}}, u"p1"_qs, 1},
        {"dangling id, one field", u"gone"_qs, true, {{}, {}, {}, {}, u"M"_qs}, u"new"_qs, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form_.setTexts(c.texts);
        form_.setMode(HwidPrivacyMode::none);
        const auto result = awaitTask(
            upsertDeviceParamsFromEditor(form_, store(), list(), c.presetId, c.inUse, now));
        const auto all = stored();
        EXPECT_EQ(all.size(), c.storedAfter);
        if (c.result == u"new"_qs) {
            ASSERT_TRUE(result);
            const auto made = awaitTask(store().findById(*result));
            ASSERT_TRUE(made);
            EXPECT_EQ(made->name(), u"Custom 1700000000123"_qs);
            EXPECT_EQ(made->deviceModel(), u"M"_qs);
            EXPECT_EQ(made->hwidMode(), HwidPrivacyMode::none);
        } else {
            EXPECT_EQ(result, c.result);
        }
    }
    // The stored preset was updated in place: the new value and mode, the emptied fields kept.
    const auto updated = awaitTask(store().findById(u"p1"_qs));
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->name(), u"Stored"_qs);
    EXPECT_EQ(updated->hwid(), u"H"_qs);
    EXPECT_EQ(updated->userAgent(), u"UA/1"_qs);
    EXPECT_EQ(updated->deviceOs(), u"Linux"_qs);
    EXPECT_EQ(updated->hwidMode(), HwidPrivacyMode::none);
}

}  // namespace
}  // namespace orvane::test
