/*
 * Runs orvanetool's version and mask commands and a series of malformed calls, checking exit code,
 * standard output and standard error. The fixture makes sure the executable exists before each
 * test, and no state passes from one run to the next.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QString>
#include <QStringList>

#include "tests/support/tool_runner.h"

namespace orvane {
namespace {

using test::runTool;
using test::toolPath;
using test::ToolRun;

class OrvanetoolTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(QFileInfo(toolPath()).isExecutable()) << toolPath().toStdString();
    }
};

TEST_F(OrvanetoolTest, VersionPrintsTheLabel) {
    const ToolRun run = runTool({QStringLiteral("version")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, QStringLiteral("1.1.0 (68)\n"));
    EXPECT_EQ(run.err, QString());
}

TEST_F(OrvanetoolTest, MaskPrintsTheTextAsTheLogStoresIt) {
    // The sample joins a link with a capital in its scheme, a non-ASCII letter, a JSON password
    // and a URL with credentials. The link is replaced whole, while the proxy URL keeps its
    // scheme, host and port.
    const ToolRun run =
        runTool({QStringLiteral("mask"), QStringLiteral("Vless://u@h \u00E9 {\"Password\": \"p\"} "
                                                        "http://bob:pw@proxy:8080")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, QStringLiteral("<redacted-link> \u00E9 {\"Password\": \"***\"} "
                                      "http://***@proxy:8080\n"));
}

TEST_F(OrvanetoolTest, BadInvocationsPrintUsageAndExitTwo) {
    // No command, an unknown one, too few arguments and too many.
    const QList<QStringList> invocations{
        {},
        {QStringLiteral("frobnicate")},
        {QStringLiteral("mask")},
        {QStringLiteral("mask"), QStringLiteral("a"), QStringLiteral("b")},
        {QStringLiteral("version"), QStringLiteral("extra")},
    };
    for (const QStringList& args : invocations) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const ToolRun run = runTool(args);
        EXPECT_EQ(run.exitCode, 2);
        // Usage goes to standard error, so a script reading standard output gets nothing.
        EXPECT_EQ(run.out, QString());
        EXPECT_TRUE(run.err.contains(QStringLiteral("usage: orvanetool"))) << run.err.toStdString();
    }
}

}  // namespace
}  // namespace orvane
