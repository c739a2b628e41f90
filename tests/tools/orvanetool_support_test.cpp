// orvanetool support: one command over a store folder, a real session against the maker's fake
// API host, and what a start would resume.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/core/utils/json.h"
#include "tests/support/maker_fake.h"
#include "tests/support/tool_runner.h"

namespace orvane {
namespace {

using test::MakerOrigin;

class OrvanetoolSupportTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    // Only a path: the folder is not created here, so the first tool run starts without a store.
    QString store() const { return dir_.filePath(QStringLiteral("store")); }
    // Reads output that holds one JSON value per line and keeps the order of the lines, which the
    // tests index by position.
    static std::vector<Json> jsonLines(const QString& out) {
        std::vector<Json> lines;
        // The final newline would otherwise give an empty last piece, which is not JSON.
        for (const QString& line : out.split(u'\n', Qt::SkipEmptyParts)) {
            lines.push_back(parseUntrustedJson(line.toStdString()));
        }
        return lines;
    }

    QTemporaryDir dir_;
};

TEST_F(OrvanetoolSupportTest, ExecRunsOneCommandWithinTheScopesGiven) {
    // The id 3 comes back as commandId. The scope list includes settings:write, which the run
    // below lacks.
    const auto patched = test::runTool(
        {u"support"_qs, u"exec"_qs, u"--store"_qs, store(), u"--scopes"_qs,
         u"settings:read,settings:write"_qs,
         uR"({"id":3,"type":"set_settings","payload":{"patch":{"httpPort":18080}}})"_qs});
    ASSERT_EQ(patched.exitCode, 0) << patched.err.toStdString();
    const auto lines = jsonLines(patched.out);
    // Three lines are expected: the command's answer, the change it caused and the settings
    // afterwards. A fatal check guards the indexing below.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(toCompactJson(lines[0]),
              R"({"commandId":3,"status":"done","result":{"applied":["httpPort"]}})");
    EXPECT_EQ(lines[1]["change"]["keys"], Json::array({"httpPort"}));
    EXPECT_EQ(lines[2]["httpPort"], 18080);

    // Same store, but with a scope that does not cover changing settings.
    const auto refused =
        test::runTool({u"support"_qs, u"exec"_qs, u"--store"_qs, store(), u"--scopes"_qs,
                       u"logs:read"_qs, uR"({"id":4,"type":"set_settings"})"_qs});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.out.startsWith(
        uR"({"commandId":4,"status":"error","result":{"error":"scope_not_granted"}})"_qs));
    // The last line still reports the port 18080 from the first run, so the change was kept on
    // disk and the refused command left it alone.
    EXPECT_EQ(jsonLines(refused.out).back()["httpPort"], 18080);
}

TEST_F(OrvanetoolSupportTest, ASessionRunsAgainstTheServiceAndIsResumedLater) {
    test::MakerFake fake;
    ASSERT_TRUE(fake.isListening());
    // The fake signs with its own authority, so the tool must be told to accept that certificate
    // through --ca.
    const QString ca = dir_.filePath(QStringLiteral("ca.pem"));
    QFile caFile(ca);
    ASSERT_TRUE(caFile.open(QIODevice::WriteOnly));
    caFile.write(fake.authority().certificate().toPem());
    // Closing flushes the certificate to disk before the tool opens it.
    caFile.close();
    // Of the two scopes the session asks for below, the service grants just logs:read, and that is
    // what the active state must show.
    fake.script(MakerOrigin::api, "POST", "/api/support/request.php",
                {.body = R"({"ok":true,"appToken":"tk-55","code":"AB12","scopes":["logs:read"]})"});
    fake.script(
        MakerOrigin::api, "GET", "/api/support/poll.php",
        {.body = R"({"ok":true,"status":"active","commands":[{"id":1,"type":"get_logs"}]})"});
    fake.script(MakerOrigin::api, "POST", "/api/support/result.php", {.body = R"({"ok":true})"});

    // The fake lives in this process and has to answer while the tool runs, hence the serving
    // variant of the runner. One poll is enough to fetch the single scripted command.
    const auto session = test::runToolServing(
        {u"support"_qs, u"session"_qs, u"--api"_qs, fake.base(MakerOrigin::api).toString(),
         u"--ca"_qs, ca, u"--store"_qs, store(), u"--scopes"_qs, u"logs:read,settings:read"_qs,
         u"--project"_qs, u"p-1"_qs, u"--polls"_qs, u"1"_qs});
    ASSERT_EQ(session.exitCode, 0) << session.err.toStdString();
    const auto states = jsonLines(session.out);
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[0]["phase"], "requesting");
    EXPECT_EQ(states[1]["phase"], "pending");
    EXPECT_EQ(states[1]["projectId"], "p-1");
    EXPECT_EQ(states[2]["phase"], "active");
    EXPECT_EQ(states[2]["scopes"], Json::array({"logs:read"}));
    // One request opens the session, one polls and one delivers the result of get_logs.
    ASSERT_EQ(fake.requests(MakerOrigin::api).size(), 3u);
    EXPECT_EQ(fake.requests(MakerOrigin::api)[2].target, "/api/support/result.php");

    // A new process with the same store and no service address: what it reports can come only from
    // what the session saved.
    const auto resumed = test::runTool({u"support"_qs, u"restore"_qs, u"--store"_qs, store()});
    ASSERT_EQ(resumed.exitCode, 0);
    const Json report = parseUntrustedJson(resumed.out.trimmed().toStdString());
    // The session had reached active, yet a resumed one begins at pending with its code.
    EXPECT_EQ(report["resumes"]["phase"], "pending");
    EXPECT_EQ(report["resumes"]["code"], "AB12");
    EXPECT_EQ(report["token"], "protected store");
    // The report says where the token is kept and must not print its value.
    EXPECT_FALSE(resumed.out.contains(u"tk-55"_qs));
}

}  // namespace
}  // namespace orvane
