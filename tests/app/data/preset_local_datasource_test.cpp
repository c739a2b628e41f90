/*
 * Checks how custom routing presets are saved, listed, looked up and removed, with the store
 * opened directly in a temporary folder. The data source under test is handed no store: it works
 * while the custom presets store is open and fails with StateError once it is closed, so the
 * fixture must open the store before a test uses it. Closing and opening again makes the next read
 * come from the file, and raw puts into the store plant values the data source would not write.
 */
#include "app/data/datasources/preset_local_datasource.h"

#include "app/core/storage/kv_store.h"
#include "app/core/storage/storage_encryption.h"
#include "app/core/utils/errors.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>
#include "tests/support/await_task.h"

namespace orvane {
namespace {

using test::awaitTask;

class PresetLocalDataSourceTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        reopen();
    }
    void TearDown() override {
        // The store is null when SetUp stopped at its assertion, and TearDown runs even then.
        if (store_) {
            store_->close();
        }
    }

    // A new start: what was written must come back from the file.
    void reopen() {
        // The old store is closed before the same name is opened again, so that the new one is
        // filled from the file and not from memory.
        if (store_) {
            store_->close();
        }
        store_ = KvStore::open({store_names::customPresets, dir_.path(), nullptr});
    }

    static std::vector<QString> ids(const std::vector<RoutingPreset>& presets) {
        std::vector<QString> out;
        for (const RoutingPreset& preset : presets) {
            out.push_back(preset.id());
        }
        return out;
    }

    QTemporaryDir dir_;
    std::shared_ptr<KvStore> store_;
    // The same object serves before and after reopen(), without being told about the new store.
    PresetLocalDataSource source_;
};

TEST_F(PresetLocalDataSourceTest, ListsStoredMapsInIdOrderAndSkipsOtherValues) {
    const RoutingPreset telegram = RoutingPreset({.id = "telegram",
                                                  .name = "Telegram override",
                                                  .globalProxy = false,
                                                  .proxyDomainSuffixes = {"t.me"}});
    // Saved out of order on purpose, so that the sorted result cannot come from the order of
    // insertion.
    awaitTask(source_.save(RoutingPreset("b", "B lower")));
    awaitTask(source_.save(telegram));
    awaitTask(source_.save(RoutingPreset("a", "A")));
    awaitTask(source_.save(RoutingPreset("Z", "Z upper")));
    awaitTask(source_.save(RoutingPreset("\u00e9", "e acute")));
    store_->put(QString("junk"), Json("not a preset"));
    store_->put(QString("list"), Json::array({1, 2}));

    reopen();
    const std::vector<RoutingPreset> all = source_.getAll();
    // UTF-16 code units: upper case before lower case, non-ASCII last.
    EXPECT_EQ(ids(all), (std::vector<QString>{"Z", "a", "b", "telegram", "\u00e9"}));
    // Index 3 is "telegram" in the order above. Comparing the whole preset shows that its name,
    // flag and domain list survive the file.
    EXPECT_EQ(all[3], telegram);
}

TEST_F(PresetLocalDataSourceTest, OverridesAreFoundByIdAndAnyValueCountsAsOne) {
    awaitTask(source_.save(RoutingPreset({.id = "ai", .name = "Mine", .directPorts = {"443"}})));
    // A number is not a preset, yet it occupies the key: hasOverride looks at the key alone and
    // says yes, while getOverride needs a map and gives nullopt.
    store_->put(QString("youtube"), Json(5));

    ASSERT_TRUE(source_.getOverride("ai").has_value());
    EXPECT_EQ(source_.getOverride("ai")->directPorts(), QStringList{"443"});
    EXPECT_TRUE(source_.hasOverride("ai"));

    EXPECT_TRUE(source_.hasOverride("youtube"));
    EXPECT_EQ(source_.getOverride("youtube"), std::nullopt);

    EXPECT_FALSE(source_.hasOverride("discord"));
    EXPECT_EQ(source_.getOverride("discord"), std::nullopt);
    EXPECT_FALSE(source_.hasOverride("AI")) << "ids are compared exactly";
}

TEST_F(PresetLocalDataSourceTest, SaveReplacesAndRemoveBringsTheBuiltInBack) {
    awaitTask(source_.save(RoutingPreset("meta", "First")));
    // Same id, different name and blocked domains: the second save must replace the first, leaving
    // one entry whose stored map equals toMap().
    const RoutingPreset second =
        RoutingPreset("meta", "First")
            .copyWith({.name = "Second", .blockDomains = QStringList{"fb.com"}});
    awaitTask(source_.save(second));
    reopen();
    EXPECT_EQ(source_.getAll(), std::vector<RoutingPreset>{second});
    EXPECT_EQ(store_->get(QString("meta")), second.toMap());

    awaitTask(source_.remove("meta"));
    // Removing an id that was never stored is accepted without an error.
    awaitTask(source_.remove("never-stored"));
    reopen();
    EXPECT_FALSE(source_.hasOverride("meta"));
    EXPECT_TRUE(source_.getAll().empty());
}

TEST_F(PresetLocalDataSourceTest, AnUnreadableStoredPresetFailsTheWholeListing) {
    awaitTask(source_.save(RoutingPreset("good", "Good")));
    // Two ways for a map to be unreadable: a list field given as text, and a missing id. Either
    // gives TypeError when looked up, and the listing fails too, though "good" can still be read
    // by its own id.
    store_->put(QString("bad"), Json{{"id", "bad"}, {"directIps", "10.0.0.0/8"}});
    store_->put(QString("no-id"), Json{{"name", "No id"}});
    EXPECT_THROW(source_.getAll(), TypeError);
    EXPECT_THROW(source_.getOverride("bad"), TypeError);
    EXPECT_THROW(source_.getOverride("no-id"), TypeError);
    EXPECT_EQ(source_.getOverride("good")->name(), QString("Good"));
}

TEST_F(PresetLocalDataSourceTest, EveryOperationFailsWhileTheStoreIsClosed) {
    // TearDown closes the store a second time after this test, so close() is called here on a
    // store that is already closed.
    store_->close();
    EXPECT_THROW(source_.getAll(), StateError);
    EXPECT_THROW(source_.getOverride("a"), StateError);
    EXPECT_THROW((void)source_.hasOverride("a"), StateError);
    EXPECT_THROW(awaitTask(source_.save(RoutingPreset("a", "A"))), StateError);
    EXPECT_THROW(awaitTask(source_.remove("a")), StateError);
}

}  // namespace
}  // namespace orvane
