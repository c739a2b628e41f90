/*
 * Feeds JSON scripts of timed actions to the tool's connect-script command and checks the events
 * it prints, one JSON object per line. The fixture's run() adds a store folder, starts the tool
 * and parses the lines; summary() then reduces chosen kinds of event to short strings that can be
 * compared as lists. Times are the script's own milliseconds, so a scenario of nearly four minutes
 * needs no such wait. The scripts cover a failover, a stop in the middle of a connect, a failed
 * connect and a server id that is not there.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/core/storage/kv_store.h"
#include "app/core/storage/storage_encryption.h"
#include "app/core/utils/json.h"
#include "tests/support/tool_runner.h"

namespace orvane {
namespace {

using test::runTool;
using test::ToolRun;

// subscribeUrl is a Json and not a C string so that a caller can pass nullptr and get a JSON null.
Json server(const char* id, const char* name, const char* address, Json subscribeUrl) {
    return {{"id", id},           {"name", name}, {"protocol", "vless"},
            {"address", address}, {"port", 443},  {"subscribeUrl", subscribeUrl}};
}

class OrvanetoolConnectScriptTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // Runs the script and gives its events, one JSON map per line.
    std::vector<Json> run(Json script) {
        // The script is a by-value copy, so adding the store path leaves the caller's object
        // alone. The folder lies in dir_, which outlives the run, so a test can open the stores
        // afterwards.
        script["store"] = dir_.filePath(QStringLiteral("stores")).toStdString();
        const QString path = dir_.filePath(QStringLiteral("script.json"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(script.dump()));
        // The file must be flushed before the tool, a separate reader, opens it.
        file.close();
        const ToolRun tool = runTool({QStringLiteral("connect-script"), path});
        EXPECT_EQ(tool.exitCode, 0) << tool.err.toStdString();
        std::vector<Json> events;
        for (const QString& line : tool.out.split(u'\n', Qt::SkipEmptyParts)) {
            // A line that does not parse becomes a null Json and keeps its place in the list.
            events.push_back(tryParseUntrustedJson(line.toStdString()).value_or(Json()));
        }
        return events;
    }

    // "<t> <event> <detail>" of the events of the given kinds.
    static std::vector<std::string> summary(const std::vector<Json>& events,
                                            const std::set<std::string>& kinds) {
        std::vector<std::string> out;
        for (const Json& e : events) {
            const std::string kind = e.value("event", "");
            if (!kinds.contains(kind)) {
                continue;
            }
            // The field used as detail depends on the kind. A call with method "connect" and
            // server "a" at 0 gives "0 call connect a"; one without a server keeps the blank, as
            // in "227000 call disconnect ". The stored selection is dumped as JSON, so its quotes
            // stay: "227000 selected \"b\"". Phase and value events fall through to the last
            // branch.
            std::string detail = kind == "call"
                                     ? e.value("method", "") + " " + e.value("server", "")
                                 : kind == "toast"    ? e.value("text", "")
                                 : kind == "log"      ? e.value("message", "")
                                 : kind == "selected" ? e.value("stored", Json()).dump()
                                                      : e.value("value", "");
            out.push_back(std::to_string(e.value("t", -1)) + " " + kind + " " + detail);
        }
        return out;
    }

    QTemporaryDir dir_;
};

TEST_F(OrvanetoolConnectScriptTest, PrintsAFailoverInVirtualTime) {
    // Alpha and Bravo share a subscription URL, Charlie has none, and each tunnel probe reports a
    // dead tunnel. The expected times fit a check every 45000 ms after the connect settles at
    // 2000: the fourth failure is at 2000 + 4 * 45000 = 182000 and the fifth, which triggers the
    // switch, at 2000 + 5 * 45000 = 227000. The end at 230000 leaves room for the second connect
    // to settle at 227900.
    const Json script = {{"locale", "en"},
                         {"servers",
                          {server("a", "Alpha", "198.51.100.1", "https://s/x"),
                           server("b", "Bravo", "198.51.100.2", "https://s/x"),
                           server("c", "Charlie", "198.51.100.3", nullptr)}},
                         {"probes", {{"tunnelAlive", false}}},
                         {"actions", {{{"at", 0}, {"do", "connect"}, {"server", "a"}}}},
                         {"until", 230000}};
    const std::vector<Json> events = run(script);

    // The list is compared whole, so the order within 227000 matters too: the toast, then the new
    // selection, then the connecting phase.
    EXPECT_EQ(summary(events, {"phase", "toast", "selected"}),
              (std::vector<std::string>{
                  "0 phase connecting", "2000 phase idle",
                  "227000 toast Server unavailable. Switching to \"Bravo\"...",
                  "227000 selected \"b\"", "227000 phase connecting", "227900 phase idle"}));
    // Calls and log lines are searched for single entries, so further ones may appear without
    // failing the test.
    const auto calls = summary(events, {"call"});
    EXPECT_NE(std::find(calls.begin(), calls.end(), "0 call connect a"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "227000 call disconnect "), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "227000 call connect b"), calls.end());
    const auto log = summary(events, {"log"});
    EXPECT_NE(std::find(log.begin(), log.end(), "182000 log Tunnel check failed (4/5)"), log.end());

    // The selection is in the store for the next run.
    auto store =
        KvStore::open({store_names::settings, dir_.filePath(QStringLiteral("stores")), nullptr});
    EXPECT_EQ(store->get(QStringLiteral("last_selected_server_id")), Json("b"));
    store->close();
}

TEST_F(OrvanetoolConnectScriptTest, PrintsAForcedStopMidConnectAndAFailure) {
    // Connecting takes 1000 ms. The stop at 500 therefore lands halfway through the connect to a,
    // whose start still completes at 1000, while the connect to b begins at 3000 and fails at
    // 4000.
    const Json script = {{"servers",
                          {server("a", "Alpha", "198.51.100.1", nullptr),
                           server("b", "Bravo", "198.51.100.2", nullptr)}},
                         {"repository", {{"connectMs", 1000}, {"failing", {{"b", "no adapter"}}}}},
                         {"actions",
                          {{{"at", 0}, {"do", "connect"}, {"server", "a"}},
                           {{"at", 500}, {"do", "forceStop"}},
                           {{"at", 3000}, {"do", "connect"}, {"server", "b"}}}},
                         {"until", 6000}};
    const std::vector<Json> events = run(script);
    EXPECT_EQ(
        summary(events, {"phase", "value"}),
        (std::vector<std::string>{"0 phase connecting", "0 value loading", "500 phase idle",
                                  "500 value data", "3000 phase connecting", "3000 value loading",
                                  "4000 value error", "4000 phase idle"}));
    // The abandoned connect stops the tunnel its late start left behind.
    std::vector<std::string> startsAndStops;
    // The blanks on both sides of the search text matter: " connect " does not occur inside
    // "disconnect", and " disconnect " matches thanks to the trailing blank that summary() leaves
    // when a call has no server.
    for (const std::string& call : summary(events, {"call"})) {
        if (call.find(" connect ") != std::string::npos ||
            call.find(" disconnect ") != std::string::npos) {
            startsAndStops.push_back(call);
        }
    }
    EXPECT_EQ(startsAndStops,
              (std::vector<std::string>{"0 call connect a", "500 call disconnect ",
                                        "1000 call disconnect ", "3000 call connect b"}));
    // The event joins a code with the text the script gave for b, and it must come exactly once:
    // the stopped connect to a ends as data, not as an error.
    const auto errors = std::count_if(events.begin(), events.end(), [](const Json& e) {
        return e.value("event", "") == "value" && e.value("value", "") == "error" &&
               e.value("error", "") == "CONNECT_FAILED: no adapter";
    });
    EXPECT_EQ(errors, 1);
}

TEST_F(OrvanetoolConnectScriptTest, RefusesAScriptThatNamesNoServer) {
    // The script is written by hand because run() expects exit code 0. It has no server list at
    // all, so the id in its action cannot be resolved.
    const QString path = dir_.filePath(QStringLiteral("script.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"actions":[{"at":0,"do":"connect","server":"nope"}]})");
    file.close();
    const ToolRun tool = runTool({QStringLiteral("connect-script"), path});
    EXPECT_EQ(tool.exitCode, 1);
    EXPECT_TRUE(tool.err.contains(u"no server with the id \"nope\"")) << tool.err.toStdString();
}

}  // namespace
}  // namespace orvane
