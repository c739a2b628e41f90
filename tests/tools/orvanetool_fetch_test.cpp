/*
 * Runs the tool's fetch command against an HTTP server on the loopback interface that gives canned
 * answers, and checks both what the tool prints and what it sent. The first test covers the
 * printed form and the request headers. The second repeats one command on one store folder while
 * the answer changes, so its steps depend on each other and on their order.
 */
#include "app/core/services/app_version_service.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/tool_runner.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace orvane {
namespace {

using test::CannedResponse;
using test::LoopbackHttpServer;
using test::runToolServing;
using test::ToolRun;

// Two share links, hence two server lines in each successful run below.
const QByteArray kBody =
    "vless://11111111-2222-3333-4444-555555555555@a.example:443#A\n"
    "vless://11111111-2222-3333-4444-555555555555@b.example:443#B\n";

TEST(OrvanetoolFetch, PrintsFormatMetaAndServersWithTheModeHeaders) {
    LoopbackHttpServer http;
    http.respond({.headers = {{"profile-title", "Title"}, {"subscription-userinfo", "total=7"}},
                  .body = kBody});
    const ToolRun run = runToolServing({QStringLiteral("fetch"), http.url(QStringLiteral("/s")),
                                        QStringLiteral("--mode"), QStringLiteral("none"),
                                        QStringLiteral("--stable")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    // Format, meta and two servers make four lines; the assertion stops the test before the
    // indexing below could run past the end.
    ASSERT_EQ(lines.size(), 4) << run.out.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("format share_links"));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("\"title\":\"Title\""))) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("\"total\":7")));
    EXPECT_TRUE(lines[2].contains(QStringLiteral("a.example")));
    EXPECT_TRUE(lines[3].contains(QStringLiteral("b.example")));
    ASSERT_EQ(http.requests().size(), 1u);
    // Mode none must send no x-hwid header at all, not an empty one.
    EXPECT_EQ(http.requests()[0].header("x-hwid"), std::nullopt);
    // The program's own User-Agent, version included.
    QCoro::waitFor(AppVersionService::init());
    // init() has to finish before version() is read. With an empty version the comparison below
    // would accept a bare "orvane/".
    ASSERT_FALSE(AppVersionService::version().isEmpty());
    EXPECT_EQ(http.requests()[0].header("User-Agent"),
              ("orvane/" + AppVersionService::version()).toUtf8());
}

TEST(OrvanetoolFetch, StoresARefreshAndReportsErrorsWithoutTheUrl) {
    LoopbackHttpServer http;
    QTemporaryDir dir;
    const QString url = http.url(QStringLiteral("/s?token=SECRET"));
    // An answer stays in force until the next respond call, so this one serves both the first run
    // and the refresh.
    http.respond({.body = kBody});
    const QStringList args{QStringLiteral("fetch"), url, QStringLiteral("--store"), dir.path()};
    const ToolRun first = runToolServing(args);
    EXPECT_EQ(first.exitCode, 0) << first.err.toStdString();
    // With --store two lines come out, against four in the test above.
    EXPECT_EQ(first.out.count(u'\n'), 2);

    // The same ids come back on a refresh: they were read from the stores of the first run.
    const ToolRun again = runToolServing(args);
    EXPECT_EQ(again.out, first.out);

    http.respond({.status = 500});
    const ToolRun failed = runToolServing(args);
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_TRUE(failed.err.contains(QStringLiteral("HTTP 500"))) << failed.err.toStdString();
    // The token is part of the query, so an error text that quoted the full URL would show it.
    EXPECT_FALSE(failed.err.contains(QStringLiteral("SECRET")));

    // A captive portal's page fails the same way and leaves the stored servers, ids and all.
    http.respond({.body = "<html><body>Sign in to the hotel Wi-Fi</body></html>"});
    const ToolRun portal = runToolServing(args);
    EXPECT_EQ(portal.exitCode, 1);
    EXPECT_TRUE(portal.err.contains(QStringLiteral("web page"))) << portal.err.toStdString();
    EXPECT_EQ(runToolServing({QStringLiteral("fetch"), url}).exitCode, 1) << "without a store too";
    http.respond({.body = kBody});
    // --stable is not passed, so equal output means equal ids: neither the HTTP 500 nor the web
    // page replaced what the first run stored.
    EXPECT_EQ(runToolServing(args).out, first.out);

    // An unknown mode is a usage error, code 2, whereas a failed fetch gives 1.
    EXPECT_EQ(runToolServing(
                  {QStringLiteral("fetch"), url, QStringLiteral("--mode"), QStringLiteral("bogus")})
                  .exitCode,
              2);
}

}  // namespace
}  // namespace orvane
