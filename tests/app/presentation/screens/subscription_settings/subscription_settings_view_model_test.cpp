// The subscription settings page without a window, over real stores in a private folder and a
// fixed clock: what it loads, what "Save" stores, where it leaves to, and a failing store.

#include "app/presentation/screens/subscription_settings/subscription_settings_view_model.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>

#include <memory>

#include "app/core/platform/native_channel.h"
#include "app/core/storage/kv_store.h"
#include "app/data/datasources/device_params_preset_local_datasource.h"
#include "app/data/datasources/subscription_local_datasource.h"
#include "app/l10n/app_locale.h"
#include "app/presentation/app/app_router.h"
#include "app/presentation/app/app_screens.h"
#include "app/presentation/providers/appearance/locale_notifier.h"
#include "app/presentation/providers/subscriptions/device_params_preset_list_provider.h"
#include "app/presentation/providers/subscriptions/subscription_list_provider.h"
#include "app/presentation/state/app_container.h"
#include "app/presentation/widgets/snack_bar_host.h"
#include "channel/method_channel.h"
#include "tests/app/presentation/providers/subscriptions/subscriptions_fixture.h"
#include "tests/fakes/fake_local_auth.h"

namespace orvane::test {
namespace {

using Texts = DeviceParamsForm::Texts;

// Each test starts with one stored subscription, "s1", that has no preset linked. open() makes the
// page for an id, and the tests then compare its form with what the two stores hold before and
// after a save.
class SubscriptionSettingsTest : public SubscriptionsFixture {
  protected:
    void SetUp() override {
        SubscriptionsFixture::SetUp();
        settings_.reset();
        // 5 March, noon UTC: the same day in every time zone a test machine uses.
        scheduler_.setNow(TimePoint(std::chrono::milliseconds(
            QDateTime(QDate(2026, 3, 5), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch())));
        container_ = std::make_unique<AppContainer>(
            PlatformBundle{*storage_, protected_, scheduler_, channel_, localAuth_});
        awaitTask(container_->get<LocaleNotifier>().setLocale(AppLocale(u"en")));
        router_ = std::make_unique<AppRouter>(
            appRouteTable(), ExternalLinkPolicy{[] { return true; }, [](const QString&) {}});
        // The URL and the count of 7 are there to show later that a save leaves the other fields
        // alone.
        awaitTask(subscriptions().save(Subscription({.id = u"s1"_qs,
                                                     .url = u"https://example.test/sub"_qs,
                                                     .name = u"Provider"_qs,
                                                     .serverCount = 7})));
    }
    void TearDown() override {
        // The view model holds a pointer to the router and was created from the container, so it
        // goes before both.
        vm_.reset();
        router_.reset();
        container_.reset();
        CurrentAppLocale::setLocale(AppLocale());
        SubscriptionsFixture::TearDown();
    }

    SubscriptionLocalDataSource& subscriptions() {
        return container_->get<SubscriptionLocalDataSource>();
    }
    DeviceParamsPresetLocalDataSource& presets() {
        return container_->get<DeviceParamsPresetLocalDataSource>();
    }
    std::vector<DeviceParamsPreset> storedPresets() { return awaitTask(presets().getAll()); }
    // Reads the store on each call, so it shows what a save wrote and not what the page holds.
    Subscription storedSubscription() {
        for (const Subscription& s : awaitTask(subscriptions().getAll())) {
            if (s.id() == u"s1"_qs) {
                return s;
            }
        }
        // An ASSERT cannot be used in a function that returns a value. This marks the test as
        // failed and still lets it return something.
        ADD_FAILURE() << "the subscription is gone";
        return Subscription(Subscription::Fields{});
    }
    // Links a preset id without checking that such a preset exists, which the test of the dangling
    // link relies on.
    void link(std::optional<QString> presetId, HwidPrivacyMode mode = HwidPrivacyMode::real) {
        Subscription::Changes changes{.hwidPrivacyMode = mode};
        if (presetId) {
            changes.deviceParamsPresetId = *presetId;
        } else {
            // An unset id in Changes would look the same as a field left alone, so removing the
            // link has a flag of its own.
            changes.clearDeviceParamsPresetId = true;
        }
        awaitTask(subscriptions().save(storedSubscription().copyWith(changes)));
    }

    // Opens the page for `id` the way the router does, then lets it load.
    SubscriptionSettingsViewModel& open(const QString& id = u"s1"_qs) {
        // Created without a parent, so vm_ owns it. The next open() deletes it, and references
        // from an earlier call end there.
        vm_.reset(SubscriptionSettingsViewModel::create(*container_, {{u"id"_qs, id}}, nullptr));
        awaitTask(vm_->loaded());
        // The router comes after loading has ended. A page whose subscription is missing has no
        // router to leave with until then, and the test of leaving expects it to go without any
        // further call.
        vm_->setRouter(router_.get());
        return *vm_;
    }

    MethodChannel channel_{kVpnChannelName};
    FakeLocalAuth localAuth_;
    std::unique_ptr<AppContainer> container_;
    std::unique_ptr<AppRouter> router_;
    std::unique_ptr<SubscriptionSettingsViewModel> vm_;
};

TEST_F(SubscriptionSettingsTest, LoadTakesTheLinkedPresetAndItsModeOverTheSubscriptions) {
    awaitTask(presets().save(DeviceParamsPreset({.id = u"p"_qs,
                                                 .name = u"Phone"_qs,
                                                 .userAgent = u"UA/7"_qs,
                                                 .deviceModel = u"Pixel"_qs,
                                                 .hwidMode = HwidPrivacyMode::none})));
    // The subscription says random and the preset says none, so the form shows which of the two
    // wins.
    link(u"p"_qs, HwidPrivacyMode::random);
    auto& vm = open();

    EXPECT_FALSE(vm.loading());
    EXPECT_EQ(vm.title(), u"Settings: Provider"_qs);
    EXPECT_EQ(vm.form().mode(), HwidPrivacyMode::none);
    EXPECT_EQ(vm.form().presetId(), u"p"_qs);
    // The texts are given by position: the user agent comes first, the device system third and the
    // device model fifth. Values the preset lacks appear as empty texts.
    EXPECT_EQ(vm.form().texts(), (Texts{u"UA/7"_qs, {}, {}, {}, u"Pixel"_qs}));
    ASSERT_NE(vm.deviceEditor(), nullptr);
    EXPECT_TRUE(vm.deviceEditor()->fieldsShown());

    // Saving writes the preset's mode to both.
    awaitTask(vm.saveNow());
    EXPECT_EQ(storedSubscription().hwidPrivacyMode(), HwidPrivacyMode::none);
    EXPECT_EQ(storedPresets().at(0).hwidMode(), HwidPrivacyMode::none);
}

TEST_F(SubscriptionSettingsTest,
       ADanglingPresetIsKeptEmptyAndReplacedByOneNamedLikeTheSubscription) {
    link(u"gone"_qs, HwidPrivacyMode::random);
    auto& vm = open();
    EXPECT_EQ(vm.form().presetId(), u"gone"_qs);
    EXPECT_EQ(vm.form().texts(), Texts{});
    EXPECT_EQ(vm.form().mode(), HwidPrivacyMode::random);
    // The id is kept in the form, but no entry in the list of presets matches it, hence -1.
    EXPECT_EQ(vm.deviceEditor()->presetIndex(), -1);

    awaitTask(vm.saveNow());
    const auto all = storedPresets();
    ASSERT_EQ(all.size(), 1U);
    // The replacement takes the plain subscription name, without the date that a preset made from
    // custom values gets. It also gets a new id, and the subscription is linked to that one.
    EXPECT_EQ(all[0].name(), u"Provider"_qs);
    EXPECT_NE(all[0].id(), u"gone"_qs);
    EXPECT_EQ(all[0].hwidMode(), HwidPrivacyMode::random);
    EXPECT_EQ(storedSubscription().deviceParamsPresetId(), all[0].id());
}

TEST_F(SubscriptionSettingsTest, SavingCustomValuesMakesOneDatedPresetAndUpdatesItInPlace) {
    auto& vm = open();
    // The spaces around the value are removed on saving, and the empty fields are stored as no
    // value at all.
    vm.form().setTexts({u" UA/custom "_qs, {}, {}, {}, {}});
    awaitTask(vm.saveNow());

    auto all = storedPresets();
    ASSERT_EQ(all.size(), 1U);
    EXPECT_EQ(all[0].name(), u"Provider (5.3)"_qs);
    EXPECT_EQ(all[0].userAgent(), u"UA/custom"_qs);
    EXPECT_EQ(all[0].deviceOs(), std::nullopt);
    const Subscription saved = storedSubscription();
    EXPECT_EQ(saved.deviceParamsPresetId(), all[0].id());
    // Every other field stays as it was.
    EXPECT_EQ(saved.serverCount(), 7);
    EXPECT_EQ(saved.url(), u"https://example.test/sub"_qs);
    EXPECT_EQ(container_->get<SnackBarHost>().title(), u"Subscription settings saved"_qs);

    // Opened again: the same preset, updated in place; an emptied field keeps its value.
    auto& again = open();
    EXPECT_EQ(again.form().texts().userAgent, u"UA/custom"_qs);
    // The emptied user agent does not erase the stored one, while "Linux" fills a field that had
    // no value. After the save the preset holds both.
    again.form().setTexts({u""_qs, {}, u"Linux"_qs, {}, {}});
    again.form().setMode(HwidPrivacyMode::random);
    awaitTask(again.saveNow());
    all = storedPresets();
    ASSERT_EQ(all.size(), 1U);
    EXPECT_EQ(all[0].userAgent(), u"UA/custom"_qs);
    EXPECT_EQ(all[0].deviceOs(), u"Linux"_qs);
    EXPECT_EQ(all[0].hwidMode(), HwidPrivacyMode::random);
    // Opened once more, the form shows the stored user agent and not the empty text it was saved
    // with.
    EXPECT_EQ(open().form().texts().userAgent, u"UA/custom"_qs);
}

TEST_F(SubscriptionSettingsTest, TheDefaultWithEmptyFieldsStoresOnlyTheModeAndUnlinks) {
    awaitTask(presets().save(DeviceParamsPreset({.id = u"p"_qs, .name = u"Phone"_qs})));
    link(u"p"_qs);
    auto& vm = open();
    // The preset "p" has no device values, so the fields are empty once the default is chosen.
    // There is nothing to keep in a preset then, and the mode goes to the subscription alone.
    vm.deviceEditor()->pickPreset(u"__default__"_qs);
    vm.deviceEditor()->pickMode(u"none"_qs);
    awaitTask(vm.saveNow());

    const Subscription saved = storedSubscription();
    EXPECT_EQ(saved.deviceParamsPresetId(), std::nullopt);
    EXPECT_EQ(saved.hwidPrivacyMode(), HwidPrivacyMode::none);
    // The preset is never deleted here.
    ASSERT_EQ(storedPresets().size(), 1U);
    EXPECT_EQ(storedPresets()[0].id(), u"p"_qs);
}

TEST_F(SubscriptionSettingsTest, PageLeavesBackOrToTheProfilesTab) {
    struct Case {
        const char* name;
        QString id;
        bool save;
    };
    const Case cases[] = {{"missing subscription", u"nope"_qs, false},
                          {"empty id", QString(), false},
                          {"after saving", u"s1"_qs, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool fromProfiles : {true, false}) {
            SCOPED_TRACE(fromProfiles ? "pushed over the profiles tab" : "opened by its path");
            // Back to the start before each of the six runs. Otherwise the location left by the
            // run before, already the profiles tab, would satisfy the check at the end.
            router_->go(u"/"_qs);
            if (fromProfiles) {
                router_->go(u"/profiles"_qs);
                // Here the profiles tab lies below the page and going back is enough. Opened by
                // its path there is only "/" behind it, so the page has to go to the tab itself.
                router_->push(u"/profiles/"_qs + c.id + u"/settings"_qs);
            }
            auto& vm = open(c.id);
            // A page that finds no subscription stays in its loading state while it leaves.
            EXPECT_EQ(vm.loading(), !c.save);
            if (c.save) {
                awaitTask(vm.saveNow());
            }
            EXPECT_EQ(router_->location(), u"/profiles"_qs);
        }
    }
}

TEST_F(SubscriptionSettingsTest, AFailingStoreEndsSavingAndReachesTheErrorReport) {
    auto& vm = open();
    vm.form().setTexts({u"UA"_qs, {}, {}, {}, {}});
    // A store file behind a link is refused when the store opens again.
    const auto store = KvStore::find(store_names::deviceParamsPresets);
    ASSERT_TRUE(store);
    const QString path = store->path();
    // Closed first, so that the save has to open the store again and meets the link.
    store->close();
    QFile::remove(path);
    ASSERT_TRUE(QFile::link(dir_.filePath(u"elsewhere"_qs), path));

    bool sawSaving = false;
    // Saving is over again by the time the checks run, so the flag is sampled at every change and
    // stays true once seen.
    QObject::connect(&vm, &SubscriptionSettingsViewModel::changed, &vm,
                     [&] { sawSaving = sawSaving || vm.saving(); });
    // save() is not awaited, so its failure goes to the error report that fills escaped_, where
    // the test can read it.
    vm.save();
    settle();
    EXPECT_TRUE(sawSaving);
    EXPECT_FALSE(vm.saving());
    ASSERT_EQ(escaped_.size(), 1U);
    EXPECT_NE(escaped_[0].find("save subscription settings"), std::string::npos);
    escaped_.clear();
    // Nothing linked, no confirmation, the page stays.
    EXPECT_EQ(storedSubscription().deviceParamsPresetId(), std::nullopt);
    EXPECT_FALSE(container_->get<SnackBarHost>().showing());
}

TEST_F(SubscriptionSettingsTest, PresetValuesLeaveNoPlainTextOnDisk) {
    auto& vm = open();
    vm.form().setTexts({u"UA-needle-4711"_qs, u"HWID-needle-4711"_qs, {}, {}, {}});
    awaitTask(vm.saveNow());
    // Shows that the value was really stored; without this, finding nothing on disk would prove
    // little.
    ASSERT_EQ(storedPresets().at(0).userAgent(), u"UA-needle-4711"_qs);
    closeStores();

    int files = 0;
    // Hidden files and subfolders are included, so a file with a leading dot is searched too.
    QDirIterator it(dir_.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        ++files;
        EXPECT_FALSE(bytes.contains("needle-4711")) << file.fileName().toStdString();
        // Looks for the value in base64 as well. In "UA-needle-4711" the needle follows exactly
        // three bytes, one whole base64 group, so if that value were encoded on its own, the
        // encoded needle would appear in it unchanged.
        EXPECT_FALSE(bytes.contains(QStringLiteral("needle-4711").toUtf8().toBase64()));
    }
    // With no files at all the loop would pass without checking anything.
    EXPECT_GT(files, 0);
}

TEST_F(SubscriptionSettingsTest, TheRouteTableShowsThisPageForItsPath) {
    // Unlike the table in SetUp, this one is built with the screens of the container, which give
    // the route its view model.
    const RouteTable table = appRouteTable(appScreens(*container_));
    const auto route = std::find_if(table.routes.begin(), table.routes.end(), [](const auto& r) {
        return r.page == u"SubscriptionSettingsScreen"_qs;
    });
    ASSERT_NE(route, table.routes.end());
    EXPECT_TRUE(QFile::exists(u":/Orvane/"_qs + route->qmlFile)) << route->qmlFile.toStdString();
    ASSERT_TRUE(route->viewModel);
    QObject owner;
    RouteState state;
    state.pathParameters.insert(u"id"_qs, u"s1"_qs);
    // Takes the same path as a real visit: the route turns the path parameters into its own, and
    // its factory makes the view model from them. The factory gets an owner here, where open()
    // passes none and keeps the object itself.
    auto* made = qobject_cast<SubscriptionSettingsViewModel*>(
        route->viewModel(route->parameters(state), &owner));
    ASSERT_NE(made, nullptr);
    awaitTask(made->loaded());
    EXPECT_EQ(made->subscription()->name(), u"Provider"_qs);
}

}  // namespace
}  // namespace orvane::test
