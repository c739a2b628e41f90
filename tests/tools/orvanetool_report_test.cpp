/*
 * Checks that `report` masks links, prints the error as a log entry and appends it to a crash log.
 * The runs share only the log file, so the second record can follow the first only if the tool
 * appends. The file is read once, after both runs.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "tests/support/tool_runner.h"

namespace orvane {
namespace {

using test::runTool;
using test::ToolRun;

// A file that cannot be opened reads as an empty string, which then fails the pattern match in the
// test.
QString readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(OrvanetoolReportTest, AppendsOneMaskedRecordPerRunAndPrintsTheLogEntry) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The "support" folder is not made here, so the tool has to create it before it can write the
    // log.
    const QString log = dir.filePath(QStringLiteral("support/crash.log"));

    const ToolRun first =
        runTool({QStringLiteral("report"), QStringLiteral("import failed for vless://u@h:1"),
                 QStringLiteral("--stack"), QStringLiteral("task import"),
                 QStringLiteral("--crash-log"), log});
    EXPECT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_EQ(first.out, QStringLiteral("{\"level\":\"error\",\"tag\":\"Crash\",\"message\":"
                                        "\"import failed for <redacted-link>\\ntask import\"}\n"));
    // With no `--stack` the line break after the text stays and the stack part is empty, hence
    // "again\n" in the printed message.
    const ToolRun second = runTool(
        {QStringLiteral("report"), QStringLiteral("again"), QStringLiteral("--crash-log"), log});
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_EQ(second.out,
              QStringLiteral("{\"level\":\"error\",\"tag\":\"Crash\",\"message\":\"again\\n\"}\n"));

    // Times vary, so the pattern fixes only their shape, with six digits after the second. A
    // record is the text, a line break, the stack and two more line breaks; "again" has an empty
    // stack and so ends in three. The anchors make a missing or a third record fail.
    static const QRegularExpression records(QStringLiteral(
        "^\\[\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{6}\\] import failed for "
        "<redacted-link>\\ntask import\\n\\n"
        "\\[\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{6}\\] again\\n\\n\\n$"));
    const QString content = readFile(log);
    EXPECT_TRUE(records.match(content).hasMatch()) << content.toStdString();
}

// The cases are a missing log, a missing text, one text too many and an option without its value.
TEST(OrvanetoolReportTest, WithoutTextOrCrashLogPrintsUsage) {
    const QList<QStringList> invocations{
        {QStringLiteral("report"), QStringLiteral("text")},
        {QStringLiteral("report"), QStringLiteral("--crash-log"), QStringLiteral("/tmp/x")},
        {QStringLiteral("report"), QStringLiteral("a"), QStringLiteral("b"),
         QStringLiteral("--crash-log"), QStringLiteral("/tmp/x")},
        {QStringLiteral("report"), QStringLiteral("a"), QStringLiteral("--crash-log")},
    };
    for (const QStringList& args : invocations) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const ToolRun run = runTool(args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, QString());
    }
}

}  // namespace
}  // namespace orvane
