/*
 * Runs the tool's build-config command on JSON fixtures and checks the printed configuration and
 * the exit codes. One case supplies the preset, settings, server and bridge together and compares
 * the whole output with a stored file. The other test separates malformed command lines, which
 * exit with 2, from a well-formed one whose file cannot be read, which exits with 1.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QString>
#include <QStringList>

#include "tests/support/fixtures.h"
#include "tests/support/tool_runner.h"

namespace orvane {
namespace {

using test::fixturePath;
using test::readFixtureText;
using test::runTool;
using test::ToolRun;

// Both values are filled in by one arg call: "bridge_fragment_mux" and "preset.json" give the
// fixture xray_config/bridge_fragment_mux/preset.json.
QString caseFile(const char* caseName, const char* file) {
    return fixturePath(QStringLiteral("xray_config/%1/%2").arg(caseName, file));
}

TEST(OrvanetoolBuildConfig, PrintsTheConfigurationOfEveryInput) {
    // Stops here if the program is absent or not executable, so that this shows as its own failure
    // and not as a wrong exit code.
    ASSERT_TRUE(QFileInfo(test::toolPath()).isExecutable());
    const ToolRun run =
        runTool({QStringLiteral("build-config"), QStringLiteral("--preset"),
                 caseFile("bridge_fragment_mux", "preset.json"), QStringLiteral("--settings"),
                 caseFile("bridge_fragment_mux", "settings.json"), QStringLiteral("--server"),
                 caseFile("bridge_fragment_mux", "server.json"), QStringLiteral("--bridge"),
                 caseFile("bridge_fragment_mux", "bridge.json")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The comparison is exact, so key order, indentation and the end of the file count as well.
    EXPECT_EQ(run.out,
              readFixtureText(QStringLiteral("xray_config/bridge_fragment_mux/expected.json")));
}

TEST(OrvanetoolBuildConfig, BadInputs) {
    const QString settings = caseFile("vless_reality_defaults", "settings.json");
    const QString server = caseFile("vless_reality_defaults", "server.json");
    // In order: no options, no --server, --server without its value, --server given twice, and an
    // unknown option after an otherwise complete line.
    const QList<QStringList> usage{
        {QStringLiteral("build-config")},
        {QStringLiteral("build-config"), QStringLiteral("--settings"), settings},
        {QStringLiteral("build-config"), QStringLiteral("--settings"), settings,
         QStringLiteral("--server")},
        {QStringLiteral("build-config"), QStringLiteral("--settings"), settings,
         QStringLiteral("--server"), server, QStringLiteral("--server"), server},
        {QStringLiteral("build-config"), QStringLiteral("--settings"), settings,
         QStringLiteral("--server"), server, QStringLiteral("--other"), server},
    };
    for (const QStringList& args : usage) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const ToolRun run = runTool(args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, QString());
    }
    const ToolRun missing =
        runTool({QStringLiteral("build-config"), QStringLiteral("--settings"), settings,
                 QStringLiteral("--server"), fixturePath(QStringLiteral("xray_config/none.json"))});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("cannot read"))) << missing.err.toStdString();
    EXPECT_EQ(missing.out, QString());
}

}  // namespace
}  // namespace orvane
