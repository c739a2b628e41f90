/*
 * Checks the list of routing presets that a user sees, which is built from a fixed set of built-in
 * presets and the entries of a store on disk. A stored entry with a built-in id takes that
 * preset's place, and other stored presets follow the built-ins. The fixture opens the store
 * before a notifier is built, because the notifier reads it on construction; saving and resetting
 * then write to the store, rebuild the list and announce it. Failed writes, damaged entries and a
 * restart are covered too. The last test needs no store and covers merging several presets into
 * one.
 */
#include "app/presentation/providers/presets/preset_notifier.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/core/storage/kv_store.h"
#include "app/core/storage/storage_encryption.h"
#include "app/core/utils/errors.h"
#include "app/presentation/providers/presets/built_in_presets.h"
#include "tests/support/await_task.h"

namespace orvane {
namespace {

using test::awaitTask;

// The order is part of the contract. The tests index the list by it: telegram is 2, youtube 3,
// discord 4 and ai 6.
const std::vector<QString> kBuiltInIds{"orvane_ru", "ru_no_vpn", "telegram", "youtube",
                                       "discord",   "meta",      "ai",       "global_proxy"};

std::vector<QString> idsOf(const std::vector<RoutingPreset>& presets) {
    std::vector<QString> ids;
    for (const RoutingPreset& preset : presets) {
        ids.push_back(preset.id());
    }
    return ids;
}

// The custom ids are appended as given and not sorted here, so a caller must pass them in the
// order the list is expected to have.
std::vector<QString> withBuiltIns(std::vector<QString> custom) {
    std::vector<QString> ids = kBuiltInIds;
    ids.insert(ids.end(), custom.begin(), custom.end());
    return ids;
}

const RoutingPreset& builtIn(const QString& id) {
    for (const RoutingPreset& preset : builtInPresets()) {
        if (preset.id() == id) {
            return preset;
        }
    }
    // A mistyped id stops the test here instead of letting it go on with some other preset.
    throw std::logic_error("no such built-in preset");
}

// The real "custom_presets" store in a private folder; reopen() is a restart.
class PresetNotifierTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        reopen();
    }
    void TearDown() override { store_->close(); }

    void reopen() {
        // There is no store yet when SetUp calls this. On later calls the old store is closed
        // before the same folder is opened again.
        if (store_) {
            store_->close();
        }
        store_ = KvStore::open({store_names::customPresets, dir_.path(), nullptr});
    }

    QTemporaryDir dir_;
    std::shared_ptr<KvStore> store_;
    // It is made without being handed a store, so the fixture has to have the "custom_presets"
    // store open before a notifier uses it.
    PresetLocalDataSource dataSource_;
};

TEST(BuiltInPresetsTest, EightPresetsWithTheirFlagsAndListSizes) {
    struct Expected {
        QString id;
        QString name;
        bool globalProxy;
        // Sizes of the lists that are not empty, by stored key.
        std::map<std::string, qsizetype> sizes;
    };
    const std::vector<Expected> expected{
        {"orvane_ru",
         "Набор orvane (РФ)",
         false,
         {{"directDomainSuffixes", 3},
          {"proxyDomainSuffixes", 53},
          {"proxyDomainKeywords", 14},
          {"proxyIps", 7}}},
        {"ru_no_vpn", ".RU без VPN", true, {{"directDomainSuffixes", 3}}},
        {"telegram",
         "Telegram",
         false,
         {{"proxyDomains", 3}, {"proxyDomainSuffixes", 2}, {"proxyDomainKeywords", 1}}},
        {"youtube", "YouTube", false, {{"proxyDomainSuffixes", 4}, {"proxyDomainKeywords", 3}}},
        {"discord", "Discord", false, {{"proxyDomainSuffixes", 3}, {"proxyDomainKeywords", 1}}},
        {"meta", "Meta", false, {{"proxyDomainSuffixes", 6}, {"proxyDomainKeywords", 3}}},
        {"ai", "AI сервисы", false, {{"proxyDomainSuffixes", 9}, {"proxyDomainKeywords", 7}}},
        {"global_proxy", "Глобальный прокси", true, {}},
    };
    const std::vector<RoutingPreset>& presets = builtInPresets();
    ASSERT_EQ(idsOf(presets), kBuiltInIds);
    // The assertion above fixed the number and order of the presets, so the same index is valid
    // for the expected entries, which are listed in that order.
    for (std::size_t i = 0; i < presets.size(); ++i) {
        const RoutingPreset& preset = presets[i];
        SCOPED_TRACE(preset.id().toStdString());
        EXPECT_EQ(preset.name(), expected[i].name);
        EXPECT_FALSE(preset.description().isEmpty());
        EXPECT_EQ(preset.author(), u"orvane");
        EXPECT_EQ(preset.globalProxy(), expected[i].globalProxy);
        EXPECT_TRUE(preset.bypassLan());
        // The table pairs each stored key with a pointer to a member of Fields, so the checks
        // below run over each rule list it names without repeating them by hand.
        for (const auto& [key, list] : RoutingPreset::kRuleLists) {
            const QStringList& entries = preset.fields().*list;
            const auto size = expected[i].sizes.find(key);
            // A key absent from the expected sizes means the list must be empty, so a rule added
            // to an unexpected list fails too.
            EXPECT_EQ(entries.size(), size == expected[i].sizes.end() ? 0 : size->second) << key;
            EXPECT_EQ(QSet<QString>(entries.begin(), entries.end()).size(), entries.size())
                << key << " holds a duplicate";
            for (const QString& entry : entries) {
                // Merging compares texts exactly, so an entry with a capital letter or a stray
                // space would not be recognised as a repeat of the plain one.
                EXPECT_EQ(entry, entry.trimmed().toLower()) << key;
            }
        }
    }
    EXPECT_EQ(presets[0].proxyIps().front(), u"91.108.4.0/22");
    EXPECT_TRUE(presets[0].proxyDomainSuffixes().contains(u"xxx"));
}

TEST_F(PresetNotifierTest, OverridesStandInPlaceAndCustomPresetsFollowInIdOrder) {
    // Copying the built-in's fields keeps the id "telegram", and that id is what makes the stored
    // entry an override and not a custom preset.
    RoutingPreset::Fields mine = builtIn("telegram").fields();
    mine.name = "My Telegram";
    mine.proxyDomainSuffixes.append("telegram.dog");
    // The entries are put straight into the store, before the notifier exists, so the list below
    // comes from its first read.
    store_->put(QStringLiteral("telegram"), RoutingPreset(mine).toMap());
    store_->put(QStringLiteral("imported:work"), RoutingPreset("imported:work", "Work").toMap());
    store_->put(QStringLiteral("Zeta"), RoutingPreset("Zeta", "Z").toMap());
    store_->put(QStringLiteral("imported:home"), RoutingPreset("imported:home", "Home").toMap());
    store_->put(QStringLiteral("discord"), Json("not a map"));
    store_->put(QStringLiteral("junk"), Json(7));

    const PresetNotifier notifier(dataSource_);
    const PresetList& list = notifier.presets();
    // Ids sort by character code, so the capital in "Zeta" puts it before "imported:", and "home"
    // comes before "work". "junk" holds a number and does not appear.
    EXPECT_EQ(idsOf(list), withBuiltIns({"Zeta", "imported:home", "imported:work"}));
    EXPECT_EQ(list[2], RoutingPreset(mine)) << "the override stands third, in the built-in's place";
    EXPECT_EQ(list[4], builtIn("discord")) << "a stored value that is no map changes nothing";

    EXPECT_TRUE(notifier.isModified("telegram"));
    // Modified means that something is stored under the id, even a value the list ignores. That is
    // why "discord" counts as modified although the built-in is shown.
    EXPECT_TRUE(notifier.isModified("discord"));
    EXPECT_TRUE(notifier.isModified("imported:work"));
    EXPECT_FALSE(notifier.isModified("youtube"));
    EXPECT_TRUE(PresetNotifier::isBuiltIn("global_proxy"));
    EXPECT_FALSE(PresetNotifier::isBuiltIn("imported:work"));
    // Ids are compared with case, so "Telegram" is not the built-in "telegram".
    EXPECT_FALSE(PresetNotifier::isBuiltIn("Telegram"));
}

TEST_F(PresetNotifierTest, SaveAndResetRebuildTheListBeforeAnnouncingIt) {
    PresetNotifier notifier(dataSource_);
    std::vector<std::vector<QString>> heard;
    const ListenerHandle handle =
        notifier.listen([&](const AsyncState<PresetList>*, const AsyncState<PresetList>& next) {
            // Takes the ids from the announced state itself, so the list must already be rebuilt
            // when listeners are called.
            heard.push_back(idsOf(*next.data()));
        });

    awaitTask(notifier.save(RoutingPreset("imported:x", "X")));
    RoutingPreset::Fields changed = builtIn("youtube").fields();
    changed.globalProxy = true;
    awaitTask(notifier.save(RoutingPreset(changed)));
    EXPECT_TRUE(notifier.isModified("youtube"));
    EXPECT_TRUE(notifier.presets()[3].globalProxy());

    awaitTask(notifier.resetToDefault("youtube"));
    EXPECT_FALSE(notifier.isModified("youtube"));
    EXPECT_EQ(notifier.presets()[3], builtIn("youtube"));
    // This id has no built-in to fall back on, so resetting it deletes the preset.
    awaitTask(notifier.resetToDefault("imported:x"));

    // Four steps give four announcements. Saving and resetting "youtube" changes a preset in place
    // and leaves the ids alone, so the first three entries are equal; only the last step removes
    // "imported:x".
    const std::vector<std::vector<QString>> expected{withBuiltIns({"imported:x"}),
                                                     withBuiltIns({"imported:x"}),
                                                     withBuiltIns({"imported:x"}), kBuiltInIds};
    EXPECT_EQ(heard, expected);
}

TEST_F(PresetNotifierTest, AFailedWriteLeavesTheListAsItWas) {
    PresetNotifier notifier(dataSource_);
    // Closing the store under the notifier is what makes the next write fail.
    store_->close();
    EXPECT_THROW(awaitTask(notifier.save(RoutingPreset("imported:x", "X"))), StateError);
    // The list changes only after a successful write, so a preset that was not stored is never
    // shown.
    EXPECT_EQ(idsOf(notifier.presets()), kBuiltInIds);
}

// One damaged entry must not take the program down: the list shows an error naming the entry,
// and resetting that id is the repair.
TEST_F(PresetNotifierTest, AnUnreadableStoredPresetMakesTheListAnErrorNamingItsId) {
    // One id overrides a built-in and the other is custom. Each pass repairs its entry at the end,
    // so the second starts with an empty store.
    for (const QString& id : {QStringLiteral("youtube"), QStringLiteral("imported:broken")}) {
        SCOPED_TRACE(id.toStdString());
        // This is a map, so it is not passed over like a number or a text, but its "proxyIps" is a
        // text where a list belongs.
        store_->put(id, Json{{"id", id.toStdString()}, {"proxyIps", "10.0.0.0/8"}});

        PresetNotifier notifier(dataSource_);
        ASSERT_TRUE(notifier.hasError());
        EXPECT_TRUE(notifier.errorText().contains(u'"' + id + u'"'))
            << notifier.errorText().toStdString();
        // There is no partial list to fall back on: while the state is an error, asking for the
        // presets throws.
        EXPECT_THROW((void)notifier.presets(), TypeError);
        // This answer does not depend on the list being readable, so the damaged id can still be
        // recognised and reset.
        EXPECT_TRUE(notifier.isModified(id));

        awaitTask(notifier.resetToDefault(id));
        EXPECT_FALSE(notifier.hasError());
        EXPECT_EQ(idsOf(notifier.presets()), kBuiltInIds);
    }
}

TEST_F(PresetNotifierTest, OverridesAndCustomPresetsSurviveARestart) {
    RoutingPreset::Fields mine = builtIn("ai").fields();
    mine.blockPorts = {"25"};
    {
        // The inner scope ends this notifier before the store is reopened, so what the next one
        // shows can only come from the disk.
        PresetNotifier notifier(dataSource_);
        awaitTask(notifier.save(RoutingPreset(mine)));
        awaitTask(notifier.save(RoutingPreset("imported:home", "Home")));
    }
    reopen();
    const PresetNotifier notifier(dataSource_);
    EXPECT_EQ(idsOf(notifier.presets()), withBuiltIns({"imported:home"}));
    EXPECT_EQ(notifier.presets()[6], RoutingPreset(mine));
}

TEST(PresetMergeTest, MergesFlagsAndListsInOrderKeepingTheFirstOfEachText) {
    const RoutingPreset& telegram = builtIn("telegram");
    const RoutingPreset& youtube = builtIn("youtube");
    const RoutingPreset& orvaneRu = builtIn("orvane_ru");

    // Merging nothing gives a placeholder preset with an id of its own and not an error.
    EXPECT_EQ(PresetNotifier::merge({}), RoutingPreset("__empty__", ""));
    // A single preset passes through with its own id, name and author; the "__merged__" identity
    // appears only from two on.
    EXPECT_EQ(PresetNotifier::merge({youtube}), youtube) << "one preset is itself";

    const RoutingPreset both = PresetNotifier::merge({telegram, youtube});
    EXPECT_EQ(both.id(), u"__merged__");
    EXPECT_EQ(both.name(), u"Merged");
    EXPECT_TRUE(both.description().isEmpty());
    EXPECT_TRUE(both.author().isEmpty());
    EXPECT_FALSE(both.globalProxy());
    // The two presets share no suffix, so the merged list is simply the 2 of the first followed by
    // the 4 of the second.
    EXPECT_EQ(both.proxyDomainSuffixes(),
              telegram.proxyDomainSuffixes() + youtube.proxyDomainSuffixes());
    EXPECT_EQ(both.proxyDomainKeywords(),
              (QStringList{"telegram", "youtube", "ytimg", "googlevideo"}));
    EXPECT_EQ(both.proxyDomains(), telegram.proxyDomains());

    // "googlevideo" is in both. It keeps its place from the first preset and is not appended
    // again, so "ytimg" ends the list although it stands before "googlevideo" in the second.
    const RoutingPreset overlapping = PresetNotifier::merge({orvaneRu, youtube});
    EXPECT_EQ(overlapping.proxyDomainKeywords().count(u"googlevideo"), 1);
    EXPECT_EQ(overlapping.proxyDomainKeywords().indexOf(u"googlevideo"),
              orvaneRu.proxyDomainKeywords().indexOf(u"googlevideo"));
    EXPECT_EQ(overlapping.proxyDomainKeywords().last(), u"ytimg");

    // One preset with the global proxy on is enough to turn it on for the merged one; "telegram"
    // has it off.
    EXPECT_TRUE(PresetNotifier::merge({builtIn("ru_no_vpn"), telegram}).globalProxy());

    // The flag globalProxy is left unset in both on purpose, so its default shows in the merged
    // preset.
    RoutingPreset::Fields upper{.id = "a", .bypassLan = false, .blockDomains = {"Ads.example"}};
    RoutingPreset::Fields lower{.id = "b", .bypassLan = false, .blockDomains = {"ads.example"}};
    const RoutingPreset cased = PresetNotifier::merge({RoutingPreset(upper), RoutingPreset(lower)});
    EXPECT_EQ(cased.blockDomains(), (QStringList{"Ads.example", "ads.example"}))
        << "texts compare exactly";
    EXPECT_FALSE(cased.bypassLan());
    EXPECT_TRUE(cased.globalProxy()) << "both flags default to on";
}

}  // namespace
}  // namespace orvane
