// The driver over the real program: a first start through the terms with its held link
// opened once they are accepted, the exit switch, and the window driven by item names: clicks,
// typing, the item map and shots. Offscreen unless ORVANE_DRIVE_PLATFORM names the platform the
// program runs on (xcb under Xvfb for the pixels run).

#include <gtest/gtest.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <map>

#include "tests/support/tool_runner.h"

namespace orvane::test {
namespace {

// Runs the driver as a child process and talks to it in lines: send() writes one command to its
// stdin, and the wait methods read one JSON object per line from its stdout. A wait consumes each
// line it reads, matching or not, so waits must follow the order in which the program prints, and
// a line skipped by one wait cannot be found by the next.
class Drive {
  public:
    Drive(const QString& home, const QStringList& arguments) {
        // Starts from the inherited environment so that settings such as the display survive; just
        // the platform and, for offscreen, the Qt Quick backend are overridden.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString platform =
            qEnvironmentVariable("ORVANE_DRIVE_PLATFORM", QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        // Offscreen has no GPU context; a real display renders as the program does for users.
        if (platform.startsWith(QLatin1String("offscreen"))) {
            env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        }
        process_.setProcessEnvironment(env);
        process_.start(QStringLiteral(ORVANE_DRIVE_PATH),
                       QStringList{QStringLiteral("--home"), home} + arguments);
        // ASSERT_TRUE returns from the function it is in and cannot be used in a constructor, so a
        // failed start is recorded and the test goes on to its waits.
        EXPECT_TRUE(process_.waitForStarted(10000));
    }
    // Covers tests that never send "quit" or that leave early on a failed assertion. The tests
    // declare their temporary folder before the Drive, so the process is stopped before that
    // folder is removed.
    ~Drive() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    void send(const QString& line) { process_.write((line + u'\n').toUtf8()); }

    // The first line from now on that `test` accepts; an empty object when none comes in time.
    QJsonObject waitFor(const std::function<bool(const QJsonObject&)>& test) {
        QJsonObject found;
        (void)QTest::qWaitFor(
            [&] {
                // Drains the lines already buffered, then gives the pipe 10 ms to deliver more.
                // When nothing arrives the lambda returns false, which lets qWaitFor run the event
                // loop and check its 20 s limit.
                while (process_.canReadLine() || process_.waitForReadyRead(10)) {
                    // Data may arrive in the middle of a line; the loop then goes round until the
                    // newline is there, so half an object is never parsed.
                    if (!process_.canReadLine()) {
                        continue;
                    }
                    // A line that is not JSON becomes an empty object, which the key and value
                    // tests below pass over.
                    const QJsonObject line = QJsonDocument::fromJson(process_.readLine()).object();
                    if (test(line)) {
                        found = line;
                        return true;
                    }
                }
                return false;
            },
            20000);
        return found;
    }

    // Matches string values only: toString() gives an empty string for a number or a boolean. For
    // those, wait with waitForKey() or a test of your own.
    QJsonObject waitForValue(const QString& key, const QString& value) {
        return waitFor(
            [&](const QJsonObject& line) { return line.value(key).toString() == value; });
    }

    QJsonObject waitForKey(const QString& key) {
        return waitFor([&](const QJsonObject& line) { return line.contains(key); });
    }

    QProcess& process() { return process_; }

  private:
    QProcess process_;
};

TEST(OrvaneDriveTest, FirstStartThroughTheTermsOpensTheHeldLinkAndTheExitSwitchEndsWithZero) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    {
        // The block ends this process before the second one starts on the same home folder.
        Drive drive(home.path(), {QStringLiteral("orvane://install-sub?url=a")});
        QJsonObject line = drive.waitForValue(QStringLiteral("gate"), QStringLiteral("terms"));
        EXPECT_EQ(line.value(QStringLiteral("location")).toString(), "/");
        EXPECT_EQ(line.value(QStringLiteral("pendingLink")).toString(),
                  "orvane://install-sub?url=a");
        drive.send(QStringLiteral("accept"));
        line =
            drive.waitForValue(QStringLiteral("location"), QStringLiteral("/add?url=a&mode=sub"));
        EXPECT_EQ(line.value(QStringLiteral("gate")).toString(), "app");
        EXPECT_FALSE(line.contains(QStringLiteral("pendingLink")));
        drive.send(QStringLiteral("go /more"));
        drive.waitForValue(QStringLiteral("location"), QStringLiteral("/more"));
        drive.send(QStringLiteral("quit"));
        ASSERT_TRUE(drive.process().waitForFinished(10000));
        EXPECT_EQ(drive.process().exitCode(), 0);
    }
    {
        // The exit switch without a lock: nothing to remove, the program still ends with 0.
        Drive drive(home.path(), {QStringLiteral("--auth"), QStringLiteral("allow"),
                                  QStringLiteral("--"), QStringLiteral("--reset-app-lock-exit")});
        const QJsonObject line =
            drive.waitFor([](const QJsonObject& l) { return l.contains(QStringLiteral("exit")); });
        // The default of -1 keeps a missing or non-numeric value from passing as exit code 0.
        EXPECT_EQ(line.value(QStringLiteral("exit")).toInt(-1), 0);
        ASSERT_TRUE(drive.process().waitForFinished(10000));
        EXPECT_EQ(drive.process().exitCode(), 0);
    }
}

// The item map by name; an item named twice keeps its first entry, as click finds it.
std::map<QString, QJsonObject> itemsByName(const QJsonObject& line) {
    std::map<QString, QJsonObject> items;
    for (const QJsonValue& entry : line.value(QStringLiteral("items")).toArray()) {
        items.try_emplace(entry[QStringLiteral("name")].toString(), entry.toObject());
    }
    return items;
}

TEST(OrvaneDriveTest, ClicksNamedItemsListsThemAndShootsTheWindow) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    Drive drive(home.path(), {});
    drive.waitForValue(QStringLiteral("gate"), QStringLiteral("terms"));

    drive.send(QStringLiteral("items"));
    auto items = itemsByName(drive.waitForKey(QStringLiteral("items")));
    ASSERT_TRUE(items.contains(QStringLiteral("rootView")));
    // Compares the whole object, so a field added to or dropped from the item map fails here too.
    // The root's 400 by 800 is the window size that the button bounds and the shot below rely on.
    EXPECT_EQ(items[QStringLiteral("rootView")],
              (QJsonObject{{QStringLiteral("name"), QStringLiteral("rootView")},
                           {QStringLiteral("x"), 0},
                           {QStringLiteral("y"), 0},
                           {QStringLiteral("width"), 400},
                           {QStringLiteral("height"), 800},
                           {QStringLiteral("visible"), true},
                           {QStringLiteral("enabled"), true}}));
    ASSERT_TRUE(items.contains(QStringLiteral("termsAccept")));
    const QJsonObject accept = items[QStringLiteral("termsAccept")];
    EXPECT_TRUE(accept[QStringLiteral("visible")].toBool());
    EXPECT_TRUE(accept[QStringLiteral("enabled")].toBool());
    EXPECT_GT(accept[QStringLiteral("width")].toInt(), 0);
    EXPECT_GT(accept[QStringLiteral("height")].toInt(), 0);
    EXPECT_GE(accept[QStringLiteral("x")].toInt(), 0);
    // The button may touch the right edge, as x 20 with width 380 gives 400, but its bottom edge
    // must stay above 800.
    EXPECT_LE(accept[QStringLiteral("x")].toInt() + accept[QStringLiteral("width")].toInt(), 400);
    EXPECT_GT(accept[QStringLiteral("y")].toInt(), 0);
    EXPECT_LT(accept[QStringLiteral("y")].toInt() + accept[QStringLiteral("height")].toInt(), 800);
    // The pages behind the terms exist but are hidden; so is the empty snack bar.
    ASSERT_TRUE(items.contains(QStringLiteral("appNavigation")));
    EXPECT_FALSE(items[QStringLiteral("appNavigation")][QStringLiteral("visible")].toBool());
    ASSERT_TRUE(items.contains(QStringLiteral("snackBar")));
    EXPECT_FALSE(items[QStringLiteral("snackBar")][QStringLiteral("visible")].toBool());

    // These cover an unknown name, an item that exists but is hidden, typing into an unknown item,
    // and a click without a name. Each must answer with an error that repeats the command as sent,
    // which ties the answer to the line just written.
    for (const QString& line :
         {QStringLiteral("click noSuchItem"), QStringLiteral("click snackBar"),
          QStringLiteral("type noSuchItem 12"), QStringLiteral("click")}) {
        SCOPED_TRACE(line.toStdString());
        drive.send(line);
        const QJsonObject error = drive.waitForKey(QStringLiteral("error"));
        EXPECT_EQ(error.value(QStringLiteral("command")).toString(), line);
    }

    const QString file = home.filePath(QStringLiteral("terms.png"));
    drive.send(QStringLiteral("shot ") + file);
    const QJsonObject shot = drive.waitForKey(QStringLiteral("shot"));
    EXPECT_EQ(shot, (QJsonObject{{QStringLiteral("shot"), file},
                                 {QStringLiteral("width"), 400},
                                 {QStringLiteral("height"), 800}}));
    const QImage image(file);
    // A file that is missing or unreadable loads as a null image of size 0 by 0, so the test stops
    // here before reading pixels.
    ASSERT_EQ(image.size(), QSize(400, 800));
    bool drawn = false;
    for (int y = 0; y < image.height() && !drawn; ++y) {
        for (int x = 0; x < image.width() && !drawn; ++x) {
            // One pixel that differs from the top left corner is enough; setting drawn ends both
            // loops.
            drawn = image.pixel(x, y) != image.pixel(0, 0);
        }
    }
    EXPECT_TRUE(drawn) << "the shot is one flat colour";

    // Accepting by a click must open the same gate as the "accept" command does in the test above.
    // With no link given at the start, the location stays at "/".
    drive.send(QStringLiteral("click termsAccept"));
    const QJsonObject line = drive.waitForValue(QStringLiteral("gate"), QStringLiteral("app"));
    EXPECT_EQ(line.value(QStringLiteral("location")).toString(), "/");
    // The terms page went with its gate: its button is no longer there to click.
    drive.send(QStringLiteral("click termsAccept"));
    EXPECT_EQ(drive.waitForKey(QStringLiteral("error")).value(QStringLiteral("command")).toString(),
              "click termsAccept");
}

TEST(OrvaneDriveTest, TypesThePinIntoTheLockPageAndSubmitsIt) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // The PIN is stored in the folder that the driver then gets as its home. runTool() returns
    // after the tool has exited, so the two programs do not use the store at the same time.
    ASSERT_EQ(test::runTool({QStringLiteral("lock"), QStringLiteral("set-pin"),
                             QStringLiteral("1234"), QStringLiteral("--store"), home.path()})
                  .exitCode,
              0);
    Drive drive(home.path(), {});
    drive.waitForValue(QStringLiteral("gate"), QStringLiteral("terms"));
    drive.send(QStringLiteral("click termsAccept"));
    // With a PIN set, accepting the terms leads to the lock gate instead of straight to "app".
    // Waiting for it matters, since the PIN field is typed into right after.
    drive.waitForValue(QStringLiteral("gate"), QStringLiteral("lock"));
    drive.send(QStringLiteral("type pinField 1234"));
    drive.send(QStringLiteral("click pinSubmit"));
    // Waits for the lock to report itself open, then checks that the same line has moved the gate
    // on to "app".
    const QJsonObject line = drive.waitForValue(QStringLiteral("lock"), QStringLiteral("open"));
    EXPECT_EQ(line.value(QStringLiteral("gate")).toString(), "app");
}

}  // namespace
}  // namespace orvane::test
