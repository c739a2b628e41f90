/*
 * Checks the commands that read what a provider hands out: routing links, the fragment of a
 * subscription URL, and codes that stand for a URL. Results go to standard output as one line, and
 * exit code 1 marks input that could not be read. The preset test builds its expected line with
 * the app's own RoutingPreset, while the other tests compare fixed text.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QString>
#include <QStringList>

#include "app/core/utils/base64.h"
#include "app/core/utils/json.h"
#include "app/domain/entities/routing_preset.h"
#include "tests/support/tool_runner.h"

namespace orvane {
namespace {

using test::runTool;
using test::toolPath;
using test::ToolRun;

class OrvanetoolRoutingTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(QFileInfo(toolPath()).isExecutable()) << toolPath().toStdString();
    }
};

TEST_F(OrvanetoolRoutingTest, RoutingPrintsTheActionAndPreset) {
    // The payload is encoded here from readable JSON, so the case can be changed without encoding
    // it by hand.
    const QString link =
        QStringLiteral("happ://routing/onadd/") +
        QString::fromStdString(encodeBase64(R"({"Name":"Ру Rules","ProxySites":["x.com"]})"));
    RoutingPreset::Fields f;
    // The id is made from the name: of "Ру Rules" only the Latin word remains, in lower case,
    // behind the "imported:" prefix.
    f.id = QStringLiteral("imported:rules");
    f.name = QStringLiteral("Ру Rules");
    f.author = QStringLiteral("imported");
    f.proxyDomains = {QStringLiteral("x.com")};
    // Going through toMap keeps this test valid when the preset gains a field with a default. It
    // checks the fields set above and the wrapping around them, not the key names that toMap
    // chooses.
    const QString expected = QStringLiteral("{\"action\":\"onadd\",\"preset\":") +
                             QString::fromStdString(toCompactJson(RoutingPreset(f).toMap())) +
                             QStringLiteral("}\n");

    const ToolRun add = runTool({QStringLiteral("routing"), link});
    EXPECT_EQ(add.exitCode, 0);
    EXPECT_EQ(add.out, expected);

    // Scheme and action are read without regard to case, and the extra "/x" is ignored. Turning
    // routing off carries no preset, so that key is null and not left out.
    const ToolRun off =
        runTool({QStringLiteral("routing"), QStringLiteral("ORVANE://routing/Off/x")});
    EXPECT_EQ(off.exitCode, 0);
    EXPECT_EQ(off.out, QStringLiteral("{\"action\":\"off\",\"preset\":null}\n"));

    // "!!" is not Base64. The word "invalid" goes to standard output, unlike the error of `code`,
    // which goes to the error stream.
    const ToolRun invalid =
        runTool({QStringLiteral("routing"), QStringLiteral("orvane://routing/add/!!")});
    EXPECT_EQ(invalid.exitCode, 1);
    EXPECT_EQ(invalid.out, QStringLiteral("invalid\n"));
}

// The part before "?" is the title, percent-decoded to "Мой"; the rest is read as parameters. `tg`
// fills telegramUrl, and `PROJECT-ID` fills projectId despite its capitals and dash. Fields that
// were not given are printed as null, so a reader finds the same keys every time.
TEST_F(OrvanetoolRoutingTest, FragmentPrintsEveryField) {
    const ToolRun run =
        runTool({QStringLiteral("fragment"),
                 QStringLiteral("https://x.io/s#%D0%9C%D0%BE%D0%B9?tg=@c&PROJECT-ID=p")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out,
              QStringLiteral("{\"title\":\"Мой\",\"serverDescription\":null,\"supportUrl\":null,"
                             "\"websiteUrl\":null,\"telegramUrl\":\"@c\",\"announce\":null,"
                             "\"announceUrl\":null,\"bannerImageUrl\":null,\"iconImageUrl\":null,"
                             "\"projectId\":\"p\"}\n"));
}

TEST_F(OrvanetoolRoutingTest, CodePrintsTheUrlOrTheError) {
    const ToolRun ok =
        runTool({QStringLiteral("code"),
                 QStringLiteral(
                     "mfefemddjbgtmtdzhfwgkr2gorruo6dmjrwu45tckm4xuzcxjexwirzzojnfonbzlfluu2q")});
    EXPECT_EQ(ok.exitCode, 0);
    EXPECT_EQ(ok.out, QStringLiteral("https://example.com/sub?token=abc\n"));

    // The digits 0, 1, 8 and 9 are outside the Base32 alphabet, so nothing is decoded and standard
    // output stays empty.
    const ToolRun bad = runTool({QStringLiteral("code"), QStringLiteral("0189")});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.out, QString());
    EXPECT_EQ(bad.err, QStringLiteral("invalid base32\n"));
}

TEST_F(OrvanetoolRoutingTest, MissingArgumentsPrintUsage) {
    for (const char* command : {"routing", "fragment", "code"}) {
        SCOPED_TRACE(command);
        const ToolRun run = runTool({QString::fromLatin1(command)});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.contains(QStringLiteral("usage: orvanetool"))) << run.err.toStdString();
    }
}

}  // namespace
}  // namespace orvane
