/*
 * Exercises routing links end to end: a link goes into the importer, which updates a preset
 * notifier and a settings notifier, and the tests then read both back. A shared fixture builds the
 * importer on those two notifiers and can drop and rebuild them over reopened stores, so
 * expectations can cover what was persisted as well as what is in memory. A table of links checks
 * status, English and Russian messages and the resulting state. Separate tests cover switching off
 * and on, importing the same name twice, a failed preset write and an outcome without a name.
 */
#include "app/presentation/providers/subscriptions/routing_importer.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "app/core/utils/base64.h"
#include "app/data/datasources/preset_local_datasource.h"
#include "tests/app/presentation/providers/subscriptions/subscriptions_fixture.h"

namespace orvane::test {
namespace {

QString link(const char* action, const QByteArray& json) {
    return QStringLiteral("orvane://routing/%1/").arg(QLatin1String(action)) +
           QString::fromStdString(encodeBase64(json));
}

const QByteArray kWork = R"({"Name":"Work","GlobalProxy":false,"DirectSites":["corp.example"]})";
// The id follows from the profile's name: "Work" in the JSON is stored as imported:work. Importing
// that name again therefore hits the same entry.
const QString kWorkId = u"imported:work"_qs;
const QStringList kThreeActive = {u"ru-direct"_qs, u"ads-block"_qs, u"custom:mine"_qs};

class RoutingImporterFixture : public SubscriptionsFixture {
  protected:
    void SetUp() override {
        SubscriptionsFixture::SetUp();
        // Has to follow the base SetUp(), because makeHolders() dereferences settings_.
        makeHolders();
    }
    void TearDown() override {
        // The importer goes before the preset notifier it was built on, and both go before the
        // base class tears down its part.
        importer_.reset();
        presets_.reset();
        SubscriptionsFixture::TearDown();
    }
    void makeHolders() {
        presets_ = std::make_unique<PresetNotifier>(presetSource_);
        importer_ = std::make_unique<RoutingImporter>(*presets_, *settings_);
    }
    // Closes and opens the stores again and reads everything afresh, as a restart does.
    void restart() {
        importer_.reset();
        presets_.reset();
        settings_.reset();
        closeStores();
        // openStores() has to fill settings_ again after the reset above, since makeHolders()
        // dereferences it.
        openStores();
        makeHolders();
    }
    // Waits for both updates, so a test's starting state is in place before it applies a link.
    void prepare(bool usePreset, const QStringList& active) {
        awaitTask(settings_->updateUsePreset(usePreset));
        awaitTask(settings_->updateActivePresetIds(active));
    }
    RoutingImportOutcome apply(const QString& text) {
        return awaitTask(importer_->applyLink(text));
    }
    // Being listed is not enough: the preset must also count as modified, otherwise the result is
    // nullopt. The match is returned as a copy, independent of the notifier's list.
    std::optional<RoutingPreset> stored(const QString& id) const {
        for (const RoutingPreset& preset : presets_->presets()) {
            if (preset.id() == id && presets_->isModified(id)) {
                return preset;
            }
        }
        return std::nullopt;
    }

    // Declared ahead of presets_, which is built from it, so it is destroyed after it.
    PresetLocalDataSource presetSource_;
    std::unique_ptr<PresetNotifier> presets_;
    std::unique_ptr<RoutingImporter> importer_;
};

struct LinkCase {
    const char* name;
    QString link;
    bool usePresetBefore;
    RoutingImportStatus status;
    bool usePresetAfter;
    QStringList activeAfter;
    bool workStored;
    const char* en;
    const char* ru;
};

// Gives GoogleTest the readable case name for failure output, as the generated test names hold
// only an index.
void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.name;
}

class RoutingImporterLinkTest : public RoutingImporterFixture,
                                public testing::WithParamInterface<LinkCase> {};

TEST_P(RoutingImporterLinkTest, ChangesPresetsAndSettingsAsTheActionSays) {
    const LinkCase& c = GetParam();
    prepare(c.usePresetBefore, kThreeActive);
    // Taken after prepare(), so a rejected link can be compared with the full settings map and not
    // just the two preset fields.
    const Json settingsBefore = settings_->value().toMap();

    const RoutingImportOutcome outcome = apply(c.link);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.message(AppStrings(AppLocale(u"en"))), QString::fromUtf8(c.en));
    EXPECT_EQ(outcome.message(AppStrings(AppLocale(u"ru"))), QString::fromUtf8(c.ru));

    // What the stores hold after a restart.
    restart();
    EXPECT_EQ(settings_->value().usePreset(), c.usePresetAfter);
    EXPECT_EQ(settings_->value().activePresetIds(), c.activeAfter);
    const std::optional<RoutingPreset> work = stored(kWorkId);
    // Stops here on a mismatch; when both sides are false, the block below is skipped.
    ASSERT_EQ(work.has_value(), c.workStored);
    if (work) {
        EXPECT_EQ(work->name(), u"Work");
        EXPECT_EQ(work->directDomains(), QStringList{u"corp.example"_qs});
    }
    if (c.status == RoutingImportStatus::invalid) {
        EXPECT_EQ(settings_->value().toMap(), settingsBefore);
    }
}

// Starting flags are chosen so that a change shows: activating cases begin with presets off, and
// "off" begins with them on. The mixed-case link also has leading spaces, but its payload is
// appended unaltered because letter case carries data in Base64. "!!!!" contains no character of
// the Base64 alphabet.
INSTANTIATE_TEST_SUITE_P(
    Links, RoutingImporterLinkTest,
    testing::Values(
        LinkCase{"onadd leaves only the imported preset active", link("onadd", kWork), false,
                 RoutingImportStatus::activated, true, QStringList{kWorkId}, true,
                 "Routing profile \"Work\" enabled", "Профиль роутинга «Work» включён"},
        LinkCase{"add changes no setting", link("add", kWork), false, RoutingImportStatus::added,
                 false, kThreeActive, true, "Routing profile \"Work\" added",
                 "Профиль роутинга «Work» добавлен"},
        LinkCase{"off keeps the active presets", u"orvane://routing/off"_qs, true,
                 RoutingImportStatus::disabled, false, kThreeActive, false, "Routing disabled",
                 "Роутинг отключён"},
        LinkCase{"the other scheme in any case",
                 u"  HAPP://Routing/ONADD/"_qs + QString::fromStdString(encodeBase64(kWork)), false,
                 RoutingImportStatus::activated, true, QStringList{kWorkId}, true,
                 "Routing profile \"Work\" enabled", "Профиль роутинга «Work» включён"},
        LinkCase{"an unreadable payload changes nothing", u"orvane://routing/onadd/!!!!"_qs, true,
                 RoutingImportStatus::invalid, true, kThreeActive, false,
                 "Could not read the routing link", "Не удалось распознать ссылку роутинга"},
        LinkCase{"not a routing link at all", u"vless://x@h:1#n"_qs, false,
                 RoutingImportStatus::invalid, false, kThreeActive, false,
                 "Could not read the routing link", "Не удалось распознать ссылку роутинга"}),
    [](const testing::TestParamInfo<LinkCase>& info) {
        // Test names may not contain spaces, so the index is used: the first case becomes Case0.
        return "Case" + std::to_string(info.index);
    });

TEST_F(RoutingImporterFixture, OffAfterOnaddThenOnAgainRestoresTheImportedPreset) {
    prepare(false, kThreeActive);
    apply(link("onadd", kWork));
    EXPECT_EQ(apply(u"orvane://routing/off"_qs).status, RoutingImportStatus::disabled);
    // Only the flag is set here. The id list must have survived "off", and it holds the imported
    // preset rather than the three ids active before "onadd".
    awaitTask(settings_->updateUsePreset(true));
    EXPECT_EQ(settings_->value().activePresetIds(), QStringList{kWorkId});
}

TEST_F(RoutingImporterFixture, ImportingTheSameNameAgainReplacesTheStoredPreset) {
    prepare(false, {});
    EXPECT_EQ(apply(link("add", kWork)).status, RoutingImportStatus::added);
    const RoutingImportOutcome again =
        apply(link("add", R"({"Name":"Work","DirectSites":["other.example"]})"));
    EXPECT_EQ(again, (RoutingImportOutcome{RoutingImportStatus::added, u"Work"_qs}));
    int copies = 0;
    for (const RoutingPreset& preset : presets_->presets()) {
        copies += preset.id() == kWorkId ? 1 : 0;
    }
    EXPECT_EQ(copies, 1);
    ASSERT_TRUE(stored(kWorkId).has_value());
    EXPECT_EQ(stored(kWorkId)->directDomains(), QStringList{u"other.example"_qs});
    EXPECT_EQ(apply(link("onadd", kWork)).status, RoutingImportStatus::activated);
}

TEST_F(RoutingImporterFixture, AFailedPresetWriteReachesTheCallerBeforeAnySettingChanges) {
    prepare(false, kThreeActive);
    // With the preset store closed, the import's write throws. Settings still at their prepared
    // values show that the preset is written first, so a failure cannot leave an id active without
    // its preset.
    KvStore::find(store_names::customPresets)->close();
    EXPECT_ANY_THROW(apply(link("onadd", kWork)));
    EXPECT_FALSE(settings_->value().usePreset());
    EXPECT_EQ(settings_->value().activePresetIds(), kThreeActive);
}

TEST(RoutingImportOutcomeTest, AnAbsentNameCountsAsEmpty) {
    const AppStrings en(AppLocale(u"en"));
    EXPECT_EQ((RoutingImportOutcome{RoutingImportStatus::added, std::nullopt}).message(en),
              u"Routing profile \"\" added");
    EXPECT_EQ((RoutingImportOutcome{RoutingImportStatus::activated, std::nullopt}).message(en),
              u"Routing profile \"\" enabled");
}

}  // namespace
}  // namespace orvane::test
