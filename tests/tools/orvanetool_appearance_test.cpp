/*
 * Runs orvanetool as a separate process and checks the output and exit codes of its theme,
 * appearance and presets commands. The fixture's put() seeds stores in a temporary folder, and the
 * tests hand that folder to the tool through --store. What one step writes stays for the later
 * steps of the same test, so their order matters.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <utility>
#include <vector>

#include "app/core/storage/kv_store.h"
#include "app/core/storage/storage_encryption.h"
#include "app/core/utils/json.h"
#include "app/domain/entities/routing_preset.h"
#include "tests/support/tool_runner.h"

namespace orvane {
namespace {

using test::runTool;
using test::toolPath;
using test::ToolRun;

class OrvanetoolAppearanceTest : public testing::Test {
  protected:
    // A failed assertion here makes GoogleTest skip the test body, so a tool that was not built is
    // reported once with its path.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(QFileInfo(toolPath()).isExecutable()) << toolPath().toStdString();
    }

    // Writes the entries into the named store in the folder, closed again for the tool.
    void put(const QString& name, const std::vector<std::pair<QString, Json>>& entries) {
        // Opened without a cipher, matching the tool runs below, which pass no key.
        auto store = KvStore::open({name, dir_.path(), nullptr});
        for (const auto& [key, value] : entries) {
            store->put(key, value);
        }
        store->close();
    }

    QStringList lines(const ToolRun& run) const { return run.out.split(u'\n', Qt::SkipEmptyParts); }

    QTemporaryDir dir_;
};

TEST_F(OrvanetoolAppearanceTest, ThemePrintsEveryRoleOfTheScheme) {
    const ToolRun light = runTool({"theme", "FF0000FF", "light"});
    EXPECT_EQ(light.exitCode, 0);
    EXPECT_EQ(lines(light).size(), 34);
    EXPECT_TRUE(lines(light).contains(u"primary #FF555992"));
    EXPECT_TRUE(lines(light).contains(u"surfaceContainerLowest #FFFFFFFF"));

    // The same blue as above, now with "#" and no alpha: both spellings are accepted.
    const ToolRun dark = runTool({"theme", "#0000FF", "dark"});
    EXPECT_TRUE(lines(dark).contains(u"primary #FFBEC2FF"));

    // Bad arguments end with 2, while unreadable stored data ends with 1 in the presets test.
    EXPECT_EQ(runTool({"theme", "blue", "light"}).exitCode, 2);
    EXPECT_EQ(runTool({"theme", "FF0000FF", "dim"}).exitCode, 2);
}

TEST_F(OrvanetoolAppearanceTest, AppearanceShowPrintsWhatTheHoldersRead) {
    // Nothing is stored yet, so the first run prints the defaults.
    const QStringList args{"appearance", "show", "--store", dir_.path()};
    EXPECT_EQ(runTool(args).out,
              "{\"themeMode\":\"system\",\"accentColor\":\"#FF5C6BC0\",\"locale\":\"ru\","
              "\"onboardingCompleted\":false}\n");

    put(store_names::settings, {{"theme_mode", "dark"},
                                {"accent_color", 0xFF10B981LL},
                                {"app_locale", "en"},
                                {"terms_accepted_version", 2}});
    EXPECT_EQ(runTool(args).out,
              "{\"themeMode\":\"dark\",\"accentColor\":\"#FF10B981\",\"locale\":\"en\","
              "\"onboardingCompleted\":true}\n");

    // Only two keys are overwritten, both with the wrong type: the mode falls back to "system" and
    // the text "2" does not count as accepted terms. The accent colour and locale still come from
    // the previous put().
    put(store_names::settings, {{"theme_mode", true}, {"terms_accepted_version", "2"}});
    const ToolRun wrong = runTool(args);
    EXPECT_EQ(wrong.exitCode, 0);
    EXPECT_EQ(wrong.out,
              "{\"themeMode\":\"system\",\"accentColor\":\"#FF10B981\",\"locale\":\"en\","
              "\"onboardingCompleted\":false}\n");
}

TEST_F(OrvanetoolAppearanceTest, PresetsListMergeAndReset) {
    RoutingPreset::Fields telegram{
        .id = "telegram", .name = "Mine", .globalProxy = false, .proxyDomainSuffixes = {"t.me"}};
    put(store_names::customPresets, {{"telegram", RoutingPreset(telegram).toMap()},
                                     {"imported:a", RoutingPreset("imported:a", "A").toMap()}});
    const QStringList store{"--store", dir_.path()};

    const QStringList listed = lines(runTool(QStringList{"presets", "list"} + store));
    // Eight built-in presets plus "imported:a". The stored "telegram" replaces the built-in one at
    // its place, index 2, and its single suffix gives a ruleCount of 1; the imported preset comes
    // last.
    ASSERT_EQ(listed.size(), 9);
    EXPECT_EQ(listed[2],
              "{\"id\":\"telegram\",\"name\":\"Mine\",\"builtIn\":true,\"modified\":true,"
              "\"globalProxy\":false,\"ruleCount\":1}");
    EXPECT_TRUE(
        listed[8].startsWith("{\"id\":\"imported:a\",\"name\":\"A\",\"builtIn\":false,"
                             "\"modified\":true"));

    // In list order, whatever the order of the ids.
    const ToolRun merged = runTool(QStringList{"presets", "merge", "youtube", "telegram"} + store);
    EXPECT_EQ(merged.exitCode, 0);
    const Json map = Json::parse(merged.out.toStdString());
    EXPECT_EQ(map["id"], "__merged__");
    // "t.me" comes first although youtube was named first, and it is the only Telegram suffix
    // because the stored copy is merged, not the built-in one.
    EXPECT_EQ(map["proxyDomainSuffixes"],
              Json::array({"t.me", "youtube.com", "youtu.be", "ytimg.com", "googlevideo.com"}));

    const ToolRun reset = runTool(QStringList{"presets", "reset", "telegram"} + store);
    EXPECT_EQ(reset.exitCode, 0);
    EXPECT_TRUE(
        lines(reset)[2].contains("\"name\":\"Telegram\",\"builtIn\":true,\"modified\":false"));

    // One entry with a numeric id fails the whole listing, and the error names its key. Resetting
    // by that key must still work on the unreadable entry.
    put(store_names::customPresets, {{"imported:b", Json{{"id", 5}}}});
    const ToolRun broken = runTool(QStringList{"presets", "list"} + store);
    EXPECT_EQ(broken.exitCode, 1);
    EXPECT_TRUE(broken.err.contains("\"imported:b\"")) << broken.err.toStdString();
    EXPECT_EQ(runTool(QStringList{"presets", "reset", "imported:b"} + store).exitCode, 0);
}

}  // namespace
}  // namespace orvane
