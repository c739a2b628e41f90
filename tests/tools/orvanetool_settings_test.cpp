/*
 * Checks the `settings` command over real stores in a private folder. Every call is a separate run
 * of the tool, so a value seen by a later `show` must have reached the disk. `store put` plants
 * raw state below the settings layer, the commands then change it, and the tests compare the
 * printed JSON and, for the password, the store files themselves. Refused changes are checked by
 * comparing `show` before and after.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "app/core/storage/kv_store.h"
#include "app/core/utils/json.h"
#include "tests/support/tool_runner.h"

namespace orvane {
namespace {

using test::runTool;
using test::ToolRun;

class OrvanetoolSettingsTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(QFileInfo(test::toolPath()).isExecutable()) << test::toolPath().toStdString();
    }
    QString home() const { return dir_.path(); }

    // Runs `settings ARGS --store DIR` and gives the settings it printed.
    Json settings(const QStringList& args) {
        const ToolRun run = runTool(QStringList{QStringLiteral("settings")} + args +
                                    QStringList{QStringLiteral("--store"), home()});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.err, QString());
        // Output that does not parse becomes a null Json, so the caller's comparisons fail instead
        // of the helper stopping the test.
        return tryParseUntrustedJson(run.out.trimmed().toStdString()).value_or(Json());
    }
    // Gives the raw bytes of a file in the store folder, or no bytes when it cannot be opened.
    QByteArray file(const QString& name) const {
        QFile f(QDir(home()).filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir_;
};

// A state set up from the shell, the credentials moved out of it, and each change kept across
// runs of the tool.
TEST_F(OrvanetoolSettingsTest, RunsTheHolderOverTheStoresOfTheFolder) {
    // Written straight into the settings store, so the password starts out in the place it is
    // meant to be moved from.
    const ToolRun put = runTool(
        {"store", "put", home(), "settings", "app_settings",
         R"({"socksPort":1234,"activePresetIds":["a"],"proxyUsername":"u","proxyPassword":"pw-9"})"});
    ASSERT_EQ(put.exitCode, 0) << put.err.toStdString();

    Json shown = settings({"show"});
    EXPECT_EQ(shown["socksPort"], 1234);
    EXPECT_EQ(shown["proxyUsername"], "u");
    EXPECT_EQ(shown["proxyPassword"], "pw-9");
    // These checks depend on the `show` above, the first run to load the settings and move the
    // password. It now lies in the protected store and no longer in the settings file, though
    // `show` still prints it with the rest.
    EXPECT_TRUE(file("protected_store.json").contains("pw-9"));
    EXPECT_FALSE(
        file(QFileInfo(KvStore::storeFilePath(home(), "settings")).fileName()).contains("pw-9"));

    // Values are given as JSON, which is why a text such as "pw-10" carries its own quotes while
    // 7000 does not.
    settings({"set", "httpPort", "7000"});
    settings({"set", "proxyPassword", R"("pw-10")"});
    settings({"set", "fragmentLengthMax", "900"});
    settings({"toggle-preset", "b"});
    settings({"patch", R"({"allowLan":true})"});
    shown = settings({"show"});
    EXPECT_EQ(shown["httpPort"], 7000);
    EXPECT_EQ(shown["proxyPassword"], "pw-10");
    // Nothing in this test sets the minimum, so 100 is the tool's own value and setting the
    // maximum left it alone.
    EXPECT_EQ(shown["fragmentLengthMin"], 100);
    EXPECT_EQ(shown["fragmentLengthMax"], 900);
    // Toggling adds "b" to the stored "a"; the list is not replaced.
    EXPECT_EQ(shown["activePresetIds"], Json({"a", "b"}));
    EXPECT_EQ(shown["allowLan"], true);
    EXPECT_EQ(shown["socksPort"], 1234);

    const QString backup = QDir(home()).filePath("backup.json");
    QFile out(backup);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(R"({"dnsPreset":"quad9","proxyUsername":"r"})");
    // Closing writes out the buffered text before the tool reads the file.
    out.close();
    // A restore replaces the settings and does not merge into them: socksPort goes from 1234 to
    // 10808 and the password from "pw-10" to empty, since the backup names neither.
    shown = settings({"restore", backup});
    EXPECT_EQ(shown["dnsPreset"], "quad9");
    EXPECT_EQ(shown["socksPort"], 10808);
    EXPECT_EQ(shown["proxyUsername"], "r");
    EXPECT_EQ(shown["proxyPassword"], "");
    // A fresh run shows the same settings, so the restore was saved and not just printed.
    EXPECT_EQ(settings({"show"}), shown);
}

TEST_F(OrvanetoolSettingsTest, RefusalsExitWithTheMessageAndChangeNothing) {
    ASSERT_EQ(runTool({"store", "put", home(), "settings", "app_settings", R"({"socksPort":1})"})
                  .exitCode,
              0);
    // Taken through `show`, so whatever loading changes in the stores has already happened before
    // the refusals run.
    const Json before = settings({"show"});
    // Commands that are well formed but carry a bad key or value exit with 1 and name the problem;
    // leaving out `--store` is a usage error with 2. The text "1080" is not turned into a number,
    // nor 1 into a boolean.
    const struct {
        const char* what;
        QStringList args;
        int exitCode;
        const char* message;
    } cases[] = {
        {"wrong kind",
         {"settings", "set", "socksPort", R"("1080")", "--store", home()},
         1,
         "socksPort takes an integer, not a text"},
        {"unknown key",
         {"settings", "set", "colour", "1", "--store", home()},
         1,
         "No setting is stored under \"colour\""},
        {"badly typed patch",
         {"settings", "patch", R"({"allowLan":1})", "--store", home()},
         1,
         "allowLan"},
        {"no store", {"settings", "show"}, 2, "usage"},
        {"not JSON", {"store", "put", home(), "settings", "k", "{"}, 1, "orvanetool store: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun run = runTool(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(run.err.contains(QLatin1String(c.message))) << run.err.toStdString();
    }
    // Checked once after all the cases, so a single refused change that was saved would show here.
    EXPECT_EQ(settings({"show"}), before);
}

}  // namespace
}  // namespace orvane
