#pragma once

// Runs the real orvanetool program for the tests of its commands.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

namespace orvane::test {

// The build may name the tool's path; otherwise it sits at its place in the build tree.
inline QString toolPath() {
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

inline ToolRun runTool(const QStringList& args) {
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

// For a tool that talks to a server of the test: the server answers on this thread's event loop,
// so the tool is waited for without blocking it.
inline ToolRun runToolServing(const QStringList& args) {
    QProcess process;
    process.start(toolPath(), args);
    ToolRun run;
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 30000)) {
        process.kill();
        process.waitForFinished(5000);
        ADD_FAILURE() << "orvanetool did not finish";
        return run;
    }
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

}  // namespace orvane::test
