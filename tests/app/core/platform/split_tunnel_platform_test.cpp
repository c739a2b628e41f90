/*
 * Checks how the list of installed programs for split tunnelling is obtained, from the raw output
 * of a scan to the finished entries. Exit code and bytes go through readInstalledAppsOutput, which
 * turns unusable output into an empty list. The time limit around a scan is driven by a hand-fed
 * promise and a fake clock, with a small coroutine storing the answer for the test to look at. On
 * Linux the real listing runs against a private folder tree, so the environment variables must
 * point there before the listing is asked for.
 */
#include <gtest/gtest.h>

#include "tests/support/fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLocale>
#include <QPromise>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "app/core/platform/split_tunnel_platform.h"
#include "app/core/utils/base64.h"
#include "tests/fakes/fake_scheduler.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

// Builds an expected entry. Leaving out the icon stands for both a JSON null and a missing
// "iconBase64".
SplitTunnelApp app(const QString& path, const QString& name,
                   std::optional<QString> icon = std::nullopt) {
    return SplitTunnelApp({.packageName = path, .appName = name, .iconBase64 = std::move(icon)});
}

TEST(InstalledAppsOutputTest, ReadsEveryShapeOfOutput) {
    struct Case {
        const char* label;
        int exitCode;
        QByteArray output;
        QList<SplitTunnelApp> expected;
    };
    // Elements that are not objects are dropped one by one, but an object with a missing or
    // wrongly typed field that matters discards the whole list:
    // [{"packageName":"C:\\a.exe"},{"appName":"b"}] gives nothing although its first element is
    // good. A missing "appName" is tolerated and becomes an empty name. In the raw strings two
    // backslashes are one JSON escape; the ordinary strings need four for the same text.
    const QList<Case> cases{
        {"array, order kept",
         0,
         R"([{"packageName":"C:\\B\\b.exe","appName":"b","iconBase64":"AAAA","isSystemApp":false},)"
         R"({"packageName":"C:\\A\\a.exe","appName":"a","iconBase64":null,"isSystemApp":false}])",
         {app("C:\\B\\b.exe", "b", "AAAA"), app("C:\\A\\a.exe", "a")}},
        {"single object is a list of one",
         0,
         R"({"packageName":"C:\\A\\a.exe","appName":"a","iconBase64":null,"isSystemApp":false})",
         {app("C:\\A\\a.exe", "a")}},
        {"surrounding blank lines, BOM and CRLF",
         0,
         "\xEF\xBB\xBF\r\n  [{\"packageName\":\"C:\\\\x.exe\"}]\r\n",
         {app("C:\\x.exe", "")}},
        {"non-ASCII names",
         0,
         "[{\"packageName\":\"C:\\\\\xD0\x9F\\\\p.exe\",\"appName\":\"\xD0\x9F\xD1\x80\xD0\xBE\"}]",
         {app(QString::fromUtf8("C:\\\xD0\x9F\\p.exe"),
              QString::fromUtf8("\xD0\x9F\xD1\x80\xD0\xBE"))}},
        {"elements that are not objects are skipped",
         0,
         R"([1,"x",null,[],{"packageName":"C:\\a.exe","appName":"a"}])",
         {app("C:\\a.exe", "a")}},
        {"empty array", 0, "[]", {}},
        {"empty output", 0, "", {}},
        {"blank output", 0, " \r\n\t", {}},
        {"garbage", 0, "Get-ChildItem : Access denied", {}},
        {"truncated JSON", 0, R"([{"packageName":"C:\\a.exe")", {}},
        {"non-zero exit code", 1, R"([{"packageName":"C:\\a.exe"}])", {}},
        {"one object without packageName spoils the list",
         0,
         R"([{"packageName":"C:\\a.exe"},{"appName":"b"}])",
         {}},
        {"packageName of another kind", 0, R"([{"packageName":5}])", {}},
        {"icon of another kind", 0, R"([{"packageName":"C:\\a.exe","iconBase64":7}])", {}},
        {"invalid UTF-8", 0, "[{\"packageName\":\"C:\\\\\xFF.exe\"}]", {}},
        {"a scalar value", 0, "42", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(readInstalledAppsOutput({c.exitCode, c.output}), c.expected);
    }
}

TEST(InstalledAppsOutputTest, WindowsScanRunsTheScriptAsOneArgumentWithoutDoubleQuotes) {
    const QString script = installedAppsScanScript();
    // powershell.exe re-reads its command line; a double quote inside the script would end it.
    EXPECT_FALSE(script.contains(QLatin1Char('"')));
    // PowerShell takes what follows -Command as the command text, so the script has to be the last
    // argument.
    EXPECT_EQ(powerShellArguments(script),
              (QStringList{"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
                           "-Command", script}));
}

// Runs the wait as the application would and records what it answers.
QCoro::Task<> record(QCoro::Task<QList<SplitTunnelApp>> task,
                     std::optional<QList<SplitTunnelApp>>& out) {
    // The result is written through a reference, so the caller's optional has to outlive the
    // coroutine; the tests declare it before the task for that reason.
    out = co_await task;
}

TEST(InstalledAppsLimitTest, AScanThatOverrunsTwentySecondsGivesAnEmptyListAndIsAskedToStop) {
    // The test plays the scan itself: start, addResult and finish on this promise are what a real
    // scan would report through its future.
    QPromise<InstalledAppsScanOutput> scan;
    scan.start();
    test::FakeScheduler scheduler;
    std::optional<QList<SplitTunnelApp>> result;
    // A QCoro task runs at once up to its first suspension, so the wait is already under way
    // before the clock is moved.
    auto waiting = record(awaitInstalledApps(scan.future(), scheduler), result);

    // One millisecond short of the limit. Handling the pending events gives a premature answer the
    // chance to arrive, so the checks below really prove that the wait goes on.
    scheduler.advance(19'999ms);
    QCoreApplication::processEvents();
    EXPECT_FALSE(result.has_value());
    EXPECT_FALSE(scan.isCanceled());

    scheduler.advance(1ms);
    // 19,999 ms plus 1 ms reaches the limit of 20,000 ms on the fake clock. The 5000 here is real
    // time, an upper bound for the event loop to resume the coroutine.
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
    EXPECT_TRUE(result->isEmpty());
    // Cancelling a future is only a request seen on the promise side; the scan has to notice it
    // and end by itself.
    EXPECT_TRUE(scan.isCanceled());

    // The late output changes nothing.
    scan.addResult(InstalledAppsScanOutput{0, R"([{"packageName":"/bin/late"}])"});
    scan.finish();
    // A continuation still tied to the scan would run here and could overwrite the result.
    QCoreApplication::processEvents();
    EXPECT_TRUE(result->isEmpty());
}

TEST(InstalledAppsLimitTest, AScanThatEndsInTimeIsRead) {
    struct Case {
        const char* label;
        InstalledAppsScanOutput output;
        qsizetype count;
    };
    // The failed scan carries a perfectly readable entry, yet its exit code 3 makes the count 0:
    // the same rule as for output read directly.
    const QList<Case> cases{
        {"listing", {0, R"([{"packageName":"/bin/a"},{"packageName":"/bin/b"}])"}, 2},
        {"failed scan", {3, R"([{"packageName":"/bin/a"}])"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QPromise<InstalledAppsScanOutput> scan;
        scan.start();
        test::FakeScheduler scheduler;
        std::optional<QList<SplitTunnelApp>> result;
        auto waiting = record(awaitInstalledApps(scan.future(), scheduler), result);
        // 19 seconds leaves one second of the limit, so the answer must come from the scan and not
        // from the timeout.
        scheduler.advance(19'000ms);
        scan.addResult(c.output);
        scan.finish();
        ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
        EXPECT_EQ(result->size(), c.count);
        // The timer for the limit has to be gone once the scan has answered; otherwise it would
        // stay behind and fire for a wait that is over.
        EXPECT_EQ(scheduler.activeTimers(), 0u);
    }
}

TEST(InstalledAppsLimitTest, AScanWithoutOutputGivesAnEmptyList) {
    QPromise<InstalledAppsScanOutput> scan;
    scan.start();
    // Finished without addResult, and before the wait begins. The future then holds no result, so
    // the waiting code must not take one blindly, and it must cope with a future that is already
    // complete.
    scan.finish();
    test::FakeScheduler scheduler;
    std::optional<QList<SplitTunnelApp>> result;
    auto waiting = record(awaitInstalledApps(scan.future(), scheduler), result);
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
    EXPECT_TRUE(result->isEmpty());
}

#ifdef Q_OS_LINUX

// A copy of the desktop-entry fixture in a private folder, with the programs its entries name,
// set up as the XDG data folders and PATH of this process.
class DesktopEntriesTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        root_ = dir_.path();
        const QDir fixture(test::fixturePath(QStringLiteral("split_tunnel")));
        ASSERT_TRUE(fixture.exists());
        // The fixture is copied instead of used in place because the desktop entries need absolute
        // paths that are known only at run time.
        QDirIterator it(fixture.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString source = it.next();
            const QString target = root_ + "/" + fixture.relativeFilePath(source);
            QDir().mkpath(QFileInfo(target).path());
            QFile in(source);
            ASSERT_TRUE(in.open(QIODevice::ReadOnly));
            QByteArray bytes = in.readAll();
            // Only desktop entries have the placeholder replaced; the other files, such as icons,
            // are copied byte for byte. The path is inserted in the file system's encoding because
            // the files are handled as bytes.
            if (source.endsWith(".desktop")) {
                bytes.replace("@ROOT@", QFile::encodeName(root_));
            }
            QFile out(target);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(bytes);
        }
        // "gamma" and "Gamma" differ only in case and must stay two programs, and "with
        // space/beta" puts a space into the path.
        for (const char* program :
             {"shared", "shared-system", "gone", "with space/beta", "alpha-tool", "zulu", "gamma",
              "Gamma", "helper", "nameless", "vendor-other", "pixie", "broken", "action"}) {
            makeProgram(root_ + "/bin/" + program);
        }
        // The order matters: TearDown reads these back by index.
        saved_ = {qgetenv("XDG_DATA_HOME"), qgetenv("XDG_DATA_DIRS"), qgetenv("PATH")};
        qputenv("XDG_DATA_HOME", QFile::encodeName(root_ + "/home"));
        // The user's data folder ranks above these two, and the earlier system folder ranks above
        // the later one; the tests on hidden and replaced entries rest on that order.
        qputenv("XDG_DATA_DIRS", QFile::encodeName(root_ + "/sys1:" + root_ + "/sys2"));
        // PATH holds nothing but the private folder, so a bare program name cannot resolve to
        // something installed on the machine.
        qputenv("PATH", QFile::encodeName(root_ + "/bin"));
    }

    void TearDown() override {
        qputenv("XDG_DATA_HOME", saved_[0]);
        qputenv("XDG_DATA_DIRS", saved_[1]);
        qputenv("PATH", saved_[2]);
        // The language test replaces the default locale of the whole process, so it is set to C
        // again before the next test.
        QLocale::setDefault(QLocale::c());
    }

    static void makeProgram(const QString& path) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        // A search for executables passes over files without the execute permission, so the
        // content alone would not make this a program.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The listing is a coroutine; waitFor runs an event loop until it completes, which lets the
    // tests read it like an ordinary call.
    static QList<SplitTunnelApp> listing() {
        return QCoro::waitFor(SplitTunnelPlatform::getInstalledApps());
    }

    // Gives a null image for a missing icon, broken Base64 and data that is not PNG alike. The
    // format is named on loading, so an icon in another image format does not pass.
    static QImage iconImage(const SplitTunnelApp& app) {
        if (!app.iconBase64()) {
            return {};
        }
        const std::optional<QByteArray> png = decodeBase64(*app.iconBase64());
        return png ? QImage::fromData(*png, "PNG") : QImage();
    }

    QTemporaryDir dir_;
    QString root_;
    QList<QByteArray> saved_;
};

// Plain character order would put the capitals first and "beta" after "Shared From Home"; here it
// has to stand between "Alpha" and "Gamma".
TEST_F(DesktopEntriesTest, ListsLaunchableEntriesOncePerProgramOrderedByNameIgnoringCase) {
    const QList<SplitTunnelApp> apps = listing();

    QStringList names;
    QStringList paths;
    for (const SplitTunnelApp& a : apps) {
        names.append(a.appName());
        paths.append(a.packageName());
    }
    // Left out: an entry the user's folder hides or replaces, one not shown in menus, a link,
    // missing and relative programs, a blank name, an id taken by a more important folder, a
    // second entry for a program already listed, and a file that is not UTF-8.
    EXPECT_EQ(names, (QStringList{"Alpha", "beta", "Gamma", "Gamma Upper", "Pixie",
                                  "Shared From Home", "zulu"}));
    // Paths are compared in the same order as the names, so each name is tied to its program.
    EXPECT_EQ(paths, (QStringList{root_ + "/bin/alpha-tool", root_ + "/bin/with space/beta",
                                  root_ + "/bin/gamma", root_ + "/bin/Gamma", root_ + "/bin/pixie",
                                  root_ + "/bin/shared", root_ + "/bin/zulu"}));
}

TEST_F(DesktopEntriesTest, IconsAreThirtyTwoPixelPngsFromThemeFoldersPixmapsOrAbsolutePaths) {
    const QList<SplitTunnelApp> apps = listing();
    // The rest of the test picks entries by index, so it stops here if the count is off.
    ASSERT_EQ(apps.size(), 7);
    struct Case {
        qsizetype index;
        const char* label;
        QColor centre;
    };
    // The indexes follow the sorted listing: 0 is "Alpha", 1 "beta", 4 "Pixie" and 6 "zulu". Each
    // source image has its own colour, so the colour tells which file was used.
    const QList<Case> cases{
        {1, "theme PNG: the larger size wins over the smaller one", Qt::red},
        {4, "pixmaps folder", Qt::yellow},
        {6, "scalable SVG", Qt::blue},
        {0, "absolute path, scaled to fit", Qt::green},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QImage icon = iconImage(apps.at(c.index));
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(icon.size(), QSize(32, 32));
        // The 64×32 picture is fitted as 32×16 in the middle of the square, covering rows 8 to 23.
        // Row 16 therefore hits the picture, while row 2, read further down, lies outside it.
        EXPECT_EQ(icon.pixelColor(16, 16), c.centre);
    }
    // 64×32 keeps its shape: transparent above and below.
    EXPECT_EQ(iconImage(apps.at(0)).pixelColor(16, 2).alpha(), 0);
    EXPECT_FALSE(apps.at(2).iconBase64().has_value()) << "no Icon key";
    EXPECT_FALSE(apps.at(3).iconBase64().has_value());
}

TEST_F(DesktopEntriesTest, UsesTheNameOfTheCurrentLanguage) {
    // The locale has to be set before the listing, since the names are chosen while the entries
    // are read.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const QList<SplitTunnelApp> apps = listing();
    QStringList names;
    for (const SplitTunnelApp& a : apps) {
        names.append(a.appName());
    }
    EXPECT_TRUE(names.contains(QString::fromUtf8("Бета")));
    // The translated name must take the place of the plain one, not appear next to it.
    EXPECT_FALSE(names.contains("beta"));
}

TEST_F(DesktopEntriesTest, NoDataFoldersGiveAnEmptyList) {
    // These replace the values from SetUp; TearDown still restores the originals, because they
    // were saved earlier.
    qputenv("XDG_DATA_HOME", QFile::encodeName(root_ + "/nowhere"));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(root_ + "/nowhere-either"));
    EXPECT_TRUE(listing().isEmpty());
}

#endif

}  // namespace
}  // namespace orvane
