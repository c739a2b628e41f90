#include <gtest/gtest.h>

#include "tests/support/tool_runner.h"

namespace orvane::test {
namespace {

TEST(OrvanetoolArgsTest, PrintsTheInitialLinkAndTheSwitches) {
    struct Case {
        QStringList args;
        QString out;
    };
    const std::vector<Case> cases = {
        {{}, R"({"initialLink":null,"resetAppLock":false,"exitAfterReset":false})"},
        // The prefix test is case-sensitive; the first link wins.
        {{"ORVANE://install-sub?url=a", "orvane://install-sub?url=b", "orvane://x"},
         R"({"initialLink":"orvane://install-sub?url=b","resetAppLock":false,"exitAfterReset":false})"},
        // The other client's scheme only with the routing prefix; nothing is trimmed.
        {{"happ://install-sub?url=a", " orvane://x", "happ://routing/off/"},
         R"({"initialLink":"happ://routing/off/","resetAppLock":false,"exitAfterReset":false})"},
        // Switches are trimmed and compared in lower case; a value after "=" is not one.
        {{"  --RESET-App-Lock "},
         R"({"initialLink":null,"resetAppLock":true,"exitAfterReset":false})"},
        {{"--reset-app-lock=1", "/CLEAR-APP-LOCK-exit"},
         R"({"initialLink":null,"resetAppLock":false,"exitAfterReset":false})"},
        {{"/clear-app-lock"}, R"({"initialLink":null,"resetAppLock":true,"exitAfterReset":false})"},
        {{"--reset-app-lock-EXIT\t", "orvane://a"},
         R"({"initialLink":"orvane://a","resetAppLock":true,"exitAfterReset":true})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const ToolRun run = runTool(QStringList{QStringLiteral("args")} + c.args);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.out.trimmed(), c.out);
    }
}

}  // namespace
}  // namespace orvane::test
