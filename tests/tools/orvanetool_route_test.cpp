/*
 * Checks how the tool turns links and paths into places in the app. `deeplink` gives the path a
 * link stands for, or "none"; `route` goes further and prints the resolved location, page,
 * parameters and navigator as one JSON line. The tests compare whole lines, so the order of the
 * JSON keys is part of what they check.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QString>
#include <QStringList>

#include "tests/support/tool_runner.h"

namespace orvane {
namespace {

using namespace Qt::StringLiterals;
using test::runTool;
using test::toolPath;
using test::ToolRun;

class OrvanetoolRouteTest : public testing::Test {
  protected:
    // Checked first so that a tool that was not built is reported by its path and not as a row of
    // odd exit codes.
    void SetUp() override {
        ASSERT_TRUE(QFileInfo(toolPath()).isExecutable()) << toolPath().toStdString();
    }
};

TEST_F(OrvanetoolRouteTest, DeeplinkPrintsThePathOrNone) {
    // The url value keeps its percent-encoding on the way into the path, and the kind of link
    // becomes `mode=sub`.
    const ToolRun sub =
        runTool({u"deeplink"_s, u"orvane://install-sub?url=https%3A%2F%2Fa.b%2Fs"_s});
    EXPECT_EQ(sub.exitCode, 0);
    EXPECT_EQ(sub.out, u"/add?url=https%3A%2F%2Fa.b%2Fs&mode=sub\n");

    // A routing link is passed on whole: all of it, scheme included, is encoded into the `data`
    // value.
    const ToolRun routing = runTool({u"deeplink"_s, u"happ://routing/off/"_s});
    EXPECT_EQ(routing.exitCode, 0);
    EXPECT_EQ(routing.out, u"/import-routing?data=happ%3A%2F%2Frouting%2Foff%2F\n");

    // `%zz` is not a valid percent escape, so the link leads nowhere and the exit code is 1.
    const ToolRun none = runTool({u"deeplink"_s, u"orvane://install-sub?url=%zz"_s});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.out, u"none\n");
}

TEST_F(OrvanetoolRouteTest, RoutePrintsWhereAPathLeads) {
    // Location and parameters differ in encoding: `s%201` stays in the location while the id reads
    // "s 1", and `a+b` becomes "a b". `/servers` shows that a path may resolve to another
    // location. An unknown path is still a result: it gives NotFoundScreen and exit code 0. Under
    // `--held` only the add link waits, rewritten as an install-config link with its url encoded;
    // `/more/log` opens at once and "queued" is null. The "queued" key is printed only with
    // `--held`.
    const std::vector<std::pair<QStringList, QString>> cases = {
        {{u"/servers"_s},
         uR"({"location":"/profiles","page":"ProfilesScreen","parameters":{},"navigator":"branch 1"})"_s},
        {{u"/profiles/s%201/settings"_s},
         uR"({"location":"/profiles/s%201/settings","page":"SubscriptionSettingsScreen","parameters":{"id":"s 1"},"navigator":"root"})"_s},
        {{u"orvane://install-config?url=a+b"_s},
         uR"({"location":"/add?url=a+b&mode=config","page":"AddServerScreen","parameters":{"url":"a b","mode":"config"},"navigator":"root"})"_s},
        {{u"/more/presets/new"_s},
         uR"({"location":"/more/presets/new","page":"PresetEditScreen","parameters":{"id":null},"navigator":"root"})"_s},
        {{u"/nowhere"_s},
         uR"({"location":"/nowhere","page":"NotFoundScreen","parameters":{"location":"/nowhere","error":"no route for /nowhere"},"navigator":"root"})"_s},
        // Held: the link waits and the router shows the first tab.
        {{u"/add?url=https://a.b/s&mode=config"_s, u"--held"_s},
         uR"({"location":"/","page":"HomeScreen","parameters":{},"navigator":"branch 0","queued":"orvane://install-config?url=https%3A%2F%2Fa.b%2Fs"})"_s},
        {{u"--held"_s, u"/more/log"_s},
         uR"({"location":"/more/log","page":"LogScreen","parameters":{},"navigator":"root","queued":null})"_s},
    };
    for (const auto& [args, json] : cases) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        const ToolRun run = runTool(QStringList{u"route"_s} + args);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, json + u'\n');
    }
}

// `--held` is an option and does not stand in for the path, so it fails alone; two paths are
// refused as well.
TEST_F(OrvanetoolRouteTest, WrongArgumentsPrintUsage) {
    for (const QStringList& args :
         {QStringList{u"deeplink"_s}, QStringList{u"route"_s}, QStringList{u"route"_s, u"--held"_s},
          QStringList{u"route"_s, u"/"_s, u"/more"_s}}) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        const ToolRun run = runTool(args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.contains(u"usage: orvanetool"_s)) << run.err.toStdString();
    }
}

}  // namespace
}  // namespace orvane
