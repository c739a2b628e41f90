/*
 * Runs the tool's import command with its xray, json, singbox and clash readers on fixture files
 * and checks the servers printed as one JSON object per line. Successful runs pass --stable, which
 * prints "<id>" in place of the id, so whole lines can be compared with fixed text. Input that a
 * reader refuses or that cannot be read gives exit code 1, and a malformed command line gives 2.
 */
#include <gtest/gtest.h>

#include "tests/support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "tests/support/tool_runner.h"

namespace orvane {
namespace {

using test::runTool;
using test::ToolRun;

// Puts the folder in front of the name: "subscription.yaml" with "clash" becomes
// clash/subscription.yaml, and without a folder the file is taken from xray. The inner call needs
// its test:: prefix, since this function hides the shared one of the same name.
QString fixturePath(const char* name, const char* folder = "xray") {
    return test::fixturePath(QLatin1String(folder) + QLatin1Char('/') + QLatin1String(name));
}

TEST(OrvanetoolImport, XrayPrintsTheWholeConfigurationServer) {
    const ToolRun run =
        runTool({QStringLiteral("import"), QStringLiteral("xray"),
                 fixturePath("root_array_configs.json"), QStringLiteral("--stable")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    // Two servers are expected, and the assertion guards the two index accesses that follow.
    ASSERT_EQ(lines.size(), 2) << run.out.toStdString();
    // The check stops after the prefix of the remark, leaving the long value behind it open; the
    // tail of a line is checked on the second server instead.
    EXPECT_TRUE(lines[0].startsWith(
        QStringLiteral(R"({"id":"<id>","name":"NL Amsterdam","protocol":"vmess",)"
                       R"("address":"nl.example.com","port":443,"transport":"WS · TLS",)"
                       R"("remark":"orvane:xray-full:)")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(R"(","subscribeUrl":null,"sortIndex":0})")));
    EXPECT_EQ(run.err, QString());
}

TEST(OrvanetoolImport, JsonPrintsEveryDocumentsServers) {
    const ToolRun run = runTool({QStringLiteral("import"), QStringLiteral("json"),
                                 fixturePath("pasted_documents.txt"), QStringLiteral("--stable")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << run.out.toStdString();
    // The middle of three lines is compared in full. The adjacent raw literals are joined by the
    // compiler, so the break inside the remark is not part of the value. Note that the name begins
    // with "socks5" while the protocol field reads "socks".
    EXPECT_EQ(
        lines[1],
        QStringLiteral(
            R"({"id":"<id>","name":"socks5-10.0.0.1","protocol":"socks","address":"10.0.0.1",)"
            R"("port":1080,"transport":null,"remark":"orvane:xray-ob:eyJwcm90b2NvbCI6InNvY2tz)"
            R"(Iiwic2V0dGluZ3MiOnsic2VydmVycyI6W3siYWRkcmVzcyI6IjEwLjAuMC4xIiwicG9ydCI6MTA4MH1dfX0=",)"
            R"("subscribeUrl":null,"sortIndex":0})"));
    // The pasted proxy list is not an Xray document.
    const ToolRun xray = runTool(
        {QStringLiteral("import"), QStringLiteral("xray"), fixturePath("pasted_documents.txt")});
    // It is the same file that the json reader has just accepted, so the refusal comes from the
    // choice of reader and not from the file.
    EXPECT_EQ(xray.exitCode, 1);
    EXPECT_EQ(xray.out, QString());
}

TEST(OrvanetoolImport, SingboxAndClashPrintTheirServers) {
    const ToolRun singbox =
        runTool({QStringLiteral("import"), QStringLiteral("singbox"),
                 fixturePath("client_config.json", "singbox"), QStringLiteral("--stable")});
    EXPECT_EQ(singbox.exitCode, 0) << singbox.err.toStdString();
    const QStringList singboxLines = singbox.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(singboxLines.size(), 8) << singbox.out.toStdString();
    // This server has a null remark, unlike the socks and http ones in this file, whose remark
    // carries a value after "orvane:xray-ob:".
    EXPECT_EQ(singboxLines[5], QStringLiteral(R"({"id":"<id>","name":"VMess","protocol":"vmess",)"
                                              R"("address":"vm.example.org","port":443,)"
                                              R"("transport":"WS","remark":null,)"
                                              R"("subscribeUrl":null,"sortIndex":0})"));

    const ToolRun clash =
        runTool({QStringLiteral("import"), QStringLiteral("clash"),
                 fixturePath("subscription.yaml", "clash"), QStringLiteral("--stable")});
    EXPECT_EQ(clash.exitCode, 0) << clash.err.toStdString();
    const QStringList clashLines = clash.out.split(u'\n', Qt::SkipEmptyParts);
    // The count covers the whole fixture, while one line of it is compared in full below.
    ASSERT_EQ(clashLines.size(), 6) << clash.out.toStdString();
    EXPECT_EQ(clashLines[1],
              QStringLiteral(
                  R"({"id":"<id>","name":"Office HTTP","protocol":"http","address":"10.0.0.2",)"
                  R"("port":3128,"transport":null,"remark":"orvane:xray-ob:eyJwcm90b2NvbCI6Imh0)"
                  R"(dHAiLCJzZXR0aW5ncyI6eyJzZXJ2ZXJzIjpbeyJhZGRyZXNzIjoiMTAuMC4wLjIiLCJwb3J0Ijoz)"
                  R"(MTI4fV19fQ==","subscribeUrl":null,"sortIndex":0})"));

    // Each reader refuses the other's document.
    const ToolRun crossed = runTool({QStringLiteral("import"), QStringLiteral("clash"),
                                     fixturePath("client_config.json", "singbox")});
    // A refused document prints no servers, so a caller reading standard output gets nothing
    // partial.
    EXPECT_EQ(crossed.exitCode, 1);
    EXPECT_EQ(crossed.out, QString());
}

TEST(OrvanetoolImport, FailuresAndBadInvocations) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString notUtf8 = dir.filePath(QStringLiteral("latin1.json"));
    {
        // The inner block ends the QFile's life, which flushes and closes it before the tool reads
        // the path.
        QFile file(notUtf8);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The JSON is well formed apart from the single byte E9, which is not valid UTF-8 before a
        // quote. The hex escape ends at the backslash; a following hex digit would have been taken
        // into it.
        file.write("{\"remarks\":\"caf\xe9\"}");
    }
    const ToolRun missing = runTool({QStringLiteral("import"), QStringLiteral("json"),
                                     dir.filePath(QStringLiteral("absent.json"))});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.startsWith(QStringLiteral("cannot read ")))
        << missing.err.toStdString();
    const ToolRun latin1 = runTool({QStringLiteral("import"), QStringLiteral("xray"), notUtf8});
    EXPECT_EQ(latin1.exitCode, 1);
    // Matching the end of the message, newline included, leaves its beginning open.
    EXPECT_TRUE(latin1.err.endsWith(QStringLiteral("is not UTF-8 text\n")))
        << latin1.err.toStdString();

    // No format, no file, an unknown format and a second file. notUtf8 exists and would give code
    // 1 if it were read, so a 2 shows that the arguments are checked first.
    const QList<QStringList> invocations{
        {QStringLiteral("import")},
        {QStringLiteral("import"), QStringLiteral("xray")},
        {QStringLiteral("import"), QStringLiteral("yaml"), notUtf8},
        {QStringLiteral("import"), QStringLiteral("json"), notUtf8, notUtf8},
    };
    for (const QStringList& args : invocations) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const ToolRun run = runTool(args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.contains(QStringLiteral("usage: orvanetool")));
    }
}

}  // namespace
}  // namespace orvane
