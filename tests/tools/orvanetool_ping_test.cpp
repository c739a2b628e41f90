/*
 * Drives `ping tcp` and `ping tunnel` at one loopback server, whose scripted reply decides whether
 * the tunnel counts as alive, and reads the outcome from the exit code, the printed text and the
 * request the server recorded.
 */
#include "tests/support/loopback_http_server.h"
#include "tests/support/tool_runner.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using test::LoopbackHttpServer;
using test::runToolServing;
using test::ToolRun;

TEST(OrvanetoolPing, TimesServersAndChecksATunnelThroughAProxy) {
    // A loopback HTTP server stands in for the core's HTTP inbound: it answers proxy-form
    // requests like any other.
    LoopbackHttpServer proxy;
    proxy.respond({204});
    const QString port = QString::number(proxy.port());

    const ToolRun tcp = runToolServing({"ping", "tcp", "127.0.0.1", port});
    EXPECT_EQ(tcp.exitCode, 0);
    EXPECT_TRUE(tcp.out.contains(QStringLiteral(" ms"))) << tcp.out.toStdString();

    const ToolRun tunnel =
        runToolServing({"ping", "tunnel", port, "http://example.com/generate_204", "--user", "u",
                        "--password", "p"});
    EXPECT_EQ(tunnel.exitCode, 0);
    EXPECT_TRUE(tunnel.out.endsWith(QStringLiteral("tunnel alive\n"))) << tunnel.out.toStdString();
    // The first recorded request has to be the tunnel check, so the TCP ping before it must not
    // have sent an HTTP request. The target is the full URL, as a proxy expects, and "u" and "p"
    // travel as the Base64 of "u:p".
    ASSERT_FALSE(proxy.requests().empty());
    EXPECT_EQ(proxy.requests().front().target, "http://example.com/generate_204");
    EXPECT_EQ(proxy.requests().front().header("Proxy-Authorization"),
              "Basic " + QByteArray("u:p").toBase64());

    // The server still replies, but a 503 does not count as a live tunnel.
    proxy.respond({503});
    const ToolRun dead = runToolServing({"ping", "tunnel", port, "http://example.com/"});
    EXPECT_EQ(dead.exitCode, 1);
    EXPECT_TRUE(dead.out.contains(QStringLiteral("http://example.com/: no answer")));

    // 70000 is above the highest port, 65535, so this is a bad invocation with exit code 2 and not
    // a failed ping with 1.
    EXPECT_EQ(runToolServing({"ping", "tcp", "127.0.0.1", "70000"}).exitCode, 2);
}

}  // namespace
}  // namespace orvane
