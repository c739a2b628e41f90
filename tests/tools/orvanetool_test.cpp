#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace orvane {
namespace {

// The build may name the tool's path; otherwise it sits at its place in the build tree.
QString toolPath() {
#ifdef ORVANETOOL_PATH
    return QStringLiteral(ORVANETOOL_PATH);
#else
    return QCoreApplication::applicationDirPath() +
           QStringLiteral("/../tools/orvanetool/orvanetool");
#endif
}

struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
};

ToolRun runTool(const QStringList& args) {
    QProcess process;
    process.start(toolPath(), args);
    ToolRun run;
    if (!process.waitForStarted(10000) || !process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
        ADD_FAILURE() << "orvanetool did not run: " << process.errorString().toStdString();
        return run;
    }
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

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
    const ToolRun run =
        runTool({QStringLiteral("mask"), QStringLiteral("Vless://u@h \u00E9 {\"Password\": \"p\"} "
                                                        "http://bob:pw@proxy:8080")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, QStringLiteral("<redacted-link> \u00E9 {\"Password\": \"***\"} "
                                      "http://***@proxy:8080\n"));
}

TEST_F(OrvanetoolTest, BadInvocationsPrintUsageAndExitTwo) {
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
        EXPECT_EQ(run.out, QString());
        EXPECT_TRUE(run.err.contains(QStringLiteral("usage: orvanetool"))) << run.err.toStdString();
    }
}

}  // namespace
}  // namespace orvane
