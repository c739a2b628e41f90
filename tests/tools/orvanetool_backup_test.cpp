/*
 * Runs the tool's backup command on small files written to a temporary folder and compares exit
 * code, standard output and standard error with what is expected. The expected results fall into
 * three groups: 0 with the payload printed, 1 with an error text, and 2 with the usage text.
 * Sealed input is made at run time by the application's own codec, so no sealed fixture has to be
 * kept in step with the format.
 */
#include <gtest/gtest.h>

#include "app/core/storage/backup_codec.h"
#include "tests/support/tool_runner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace orvane {
namespace {

using test::runTool;
using test::ToolRun;

class OrvanetoolBackupTest : public testing::Test {
  protected:
    // The text goes out with its explicit size and in binary mode, so bytes that are not valid
    // UTF-8 reach the disk unchanged. The local QFile closes and flushes on return, which happens
    // before runTool starts because this call is one of its arguments.
    QString write(const char* name, const std::string& text) {
        const QString path = dir_.filePath(QLatin1String(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), static_cast<qsizetype>(text.size()));
        return path;
    }

    QTemporaryDir dir_;
};

TEST_F(OrvanetoolBackupTest, OpenPrintsThePayloadOfSealedAndPlainBackups) {
    const Json payload = parseUntrustedJson(R"({"settings":{"b":1,"a":"Привет"},"servers":[]})");
    const Json envelope = BackupCodec::sealPayload(payload, TimePoint{});
    const std::string plain = R"({"version":1,"settings":{"z":true}})";
    struct Case {
        const char* name;
        std::string fileText;
        std::string printed;
    };
    // The sealed file is written with an indent of 2 yet must print as compact JSON. The plain
    // text is already compact, so one string serves as input and as expected output, version field
    // included.
    const Case cases[] = {
        {"sealed.json", envelope.dump(2), toCompactJson(payload)},
        {"plain.json", plain, plain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run =
            runTool({QStringLiteral("backup"), QStringLiteral("open"), write(c.name, c.fileText)});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, QString::fromStdString(c.printed + "\n"));
        EXPECT_EQ(run.err, QString());
    }
}

TEST_F(OrvanetoolBackupTest, OpenPrintsTheErrorTextAndFails) {
    // keyless is copied after mac was overwritten, so both cases carry the same mac and differ in
    // the key alone.
    Json tampered = BackupCodec::sealPayload(Json::object(), TimePoint{});
    tampered["mac"] = "AAAAAAAAAAAAAAAAAAAAAA==";
    Json keyless = tampered;
    keyless["key"] = "";
    struct Case {
        const char* name;
        std::string fileText;
        QString error;
    };
    // A case with a null error asks for some message on standard error without fixing its wording;
    // the others are compared exactly, with the closing newline. In the last one the byte E9 is
    // followed by a quote, which makes the text invalid UTF-8.
    const Case cases[] = {
        {"list.json", "[1]", QStringLiteral("Некорректный формат")},
        {"v3.json", R"({"version":3})", QStringLiteral("Неподдерживаемая версия: 3")},
        {"keyless.json", keyless.dump(), QStringLiteral("Missing backup encryption key")},
        {"tampered.json", tampered.dump(), QString()},
        {"latin1.json", "{\"version\":1,\"settings\":\"\xE9\"}", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run =
            runTool({QStringLiteral("backup"), QStringLiteral("open"), write(c.name, c.fileText)});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, QString());
        EXPECT_FALSE(run.err.trimmed().isEmpty());
        if (!c.error.isEmpty()) {
            EXPECT_EQ(run.err, c.error + QLatin1Char('\n'));
        }
    }

    const ToolRun missing = runTool({QStringLiteral("backup"), QStringLiteral("open"),
                                     dir_.filePath(QStringLiteral("absent.json"))});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("absent.json"))) << missing.err.toStdString();
}

TEST_F(OrvanetoolBackupTest, OtherArgumentsPrintUsage) {
    // Too few arguments, an unknown subcommand and one file too many. None of the files named here
    // exists, yet the code is 2 and not 1, so the arguments are judged before a file is opened.
    for (const QStringList& args :
         QList<QStringList>{{QStringLiteral("backup")},
                            {QStringLiteral("backup"), QStringLiteral("open")},
                            {QStringLiteral("backup"), QStringLiteral("seal"), QStringLiteral("f")},
                            {QStringLiteral("backup"), QStringLiteral("open"), QStringLiteral("a"),
                             QStringLiteral("b")}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const ToolRun run = runTool(args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.contains(QStringLiteral("usage: orvanetool")));
    }
}

}  // namespace
}  // namespace orvane
