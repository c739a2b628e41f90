/*
 * Checks the commands that read a link or a server name by their exit code and printed text. Each
 * test hands its arguments to runTool and compares the ToolRun it gets back; no files or state
 * pass between runs. The exit codes tell three outcomes apart: 0 when something was read, 1 with
 * both streams empty when nothing was, and 2 when the number of arguments is wrong.
 */
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "tests/support/tool_runner.h"

namespace orvane {
namespace {

using test::runTool;
using test::ToolRun;

// The input mixes a CRLF ending, an unreadable line and trailing spaces. "junk" is skipped without
// an error or a change of exit code, and both results keep sortIndex 0. The name is decoded from
// the fragment while the remark keeps it percent-encoded, and the address loses its brackets. The
// socks link has no fragment, so its name is made from protocol and host. `--stable` prints `<id>`
// for the id, which makes an exact comparison possible.
TEST(OrvanetoolParse, ParseLinkPrintsOneMapPerReadableLine) {
    const ToolRun run =
        runTool({QStringLiteral("parse-link"),
                 QStringLiteral(
                     "vless://id@[::1]:443?type=ws&security=tls#%F0%9F%87%A9%F0%9F%87%AA%20DE\r\n"
                     "junk\nsocks://10.0.0.1:1080  "),
                 QStringLiteral("--stable")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(
        run.out,
        QStringLiteral(
            R"({"id":"<id>","name":"🇩🇪 DE","protocol":"vless","address":"::1","port":443,)"
            R"("transport":"WS · TLS","remark":"vless://id@[::1]:443?type=ws&security=tls#)"
            R"(%F0%9F%87%A9%F0%9F%87%AA%20DE","subscribeUrl":null,"sortIndex":0})"
            "\n"
            R"({"id":"<id>","name":"SOCKS 10.0.0.1","protocol":"socks","address":"10.0.0.1",)"
            R"("port":1080,"transport":null,"remark":"orvane:xray-ob:eyJwcm90b2NvbCI6InNvY2tz)"
            R"(Iiwic2V0dGluZ3MiOnsic2VydmVycyI6W3siYWRkcmVzcyI6IjEwLjAuMC4xIiwicG9ydCI6MTA4MH1dfX0=",)"
            R"("subscribeUrl":null,"sortIndex":0})"
            "\n"));
    EXPECT_EQ(run.err, QString());
}

// Without `--stable` the id differs from run to run, so only the text around it can be compared:
// the line opens with an id that is not the placeholder. The link has no fragment and is named
// "HY2 h.example" after its protocol and host.
TEST(OrvanetoolParse, ParseLinkKeepsRandomIdsWithoutStable) {
    const ToolRun run = runTool({QStringLiteral("parse-link"), QStringLiteral("hy2://h.example")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.out.startsWith(QStringLiteral(R"({"id":")"))) << run.out.toStdString();
    EXPECT_FALSE(run.out.contains(QStringLiteral("<id>")));
    EXPECT_TRUE(run.out.contains(QStringLiteral(R"("name":"HY2 h.example")")));
}

// Text that was given but holds nothing readable is a quiet failure with exit code 1, unlike a
// missing argument, which gives 2. An unsupported scheme counts as unreadable here, just like
// plain words.
TEST(OrvanetoolParse, CommandsPrintNothingAndFailWhenNothingReads) {
    const QList<QStringList> invocations{
        {QStringLiteral("parse-link"), QStringLiteral("wireguard://x@y:1\nnot a link")},
        {QStringLiteral("parse-link"), QStringLiteral(""), QStringLiteral("--stable")},
        {QStringLiteral("country"), QStringLiteral("Server 1")},
    };
    for (const QStringList& args : invocations) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const ToolRun run = runTool(args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, QString());
        EXPECT_EQ(run.err, QString());
    }
}

// A country is found from its name, also in Russian, or from a flag. A flag is a pair of regional
// indicator letters: strip-flag removes the whole pair and the spaces after it, but leaves a lone
// indicator in place and still exits 0.
TEST(OrvanetoolParse, CountryAndStripFlagPrintTheirResult) {
    struct Case {
        QStringList args;
        QString out;
    };
    const Case cases[] = {
        {{QStringLiteral("country"), QStringLiteral("Швейцария 2")}, QStringLiteral("CH\n")},
        {{QStringLiteral("country"), QStringLiteral("🇯🇵 Tokyo")}, QStringLiteral("JP\n")},
        {{QStringLiteral("strip-flag"), QStringLiteral("🇯🇵  Tokyo")}, QStringLiteral("Tokyo\n")},
        {{QStringLiteral("strip-flag"), QStringLiteral("🇯 Tokyo")}, QStringLiteral("🇯 Tokyo\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const ToolRun run = runTool(c.args);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, c.out);
    }
}

// These commands take exactly one text, so both none and two are refused.
TEST(OrvanetoolParse, BadInvocationsExitTwo) {
    const QList<QStringList> invocations{
        {QStringLiteral("parse-link")},
        {QStringLiteral("parse-link"), QStringLiteral("a"), QStringLiteral("b")},
        {QStringLiteral("country")},
        {QStringLiteral("strip-flag"), QStringLiteral("a"), QStringLiteral("b")},
    };
    for (const QStringList& args : invocations) {
        SCOPED_TRACE(args.join(' ').toStdString());
        EXPECT_EQ(runTool(args).exitCode, 2);
    }
}

}  // namespace
}  // namespace orvane
