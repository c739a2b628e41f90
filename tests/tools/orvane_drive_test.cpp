// The driver over the real program: a first start through the terms with its held link
// opened once they are accepted, and the exit switch.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace orvane::test {
namespace {

class Drive {
  public:
    Drive(const QString& home, const QStringList& arguments) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        process_.setProcessEnvironment(env);
        process_.start(QStringLiteral(ORVANE_DRIVE_PATH),
                       QStringList{QStringLiteral("--home"), home} + arguments);
        EXPECT_TRUE(process_.waitForStarted(10000));
    }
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
        QTest::qWaitFor(
            [&] {
                while (process_.canReadLine() || process_.waitForReadyRead(10)) {
                    if (!process_.canReadLine()) {
                        continue;
                    }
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

    QJsonObject waitForValue(const QString& key, const QString& value) {
        return waitFor(
            [&](const QJsonObject& line) { return line.value(key).toString() == value; });
    }

    QProcess& process() { return process_; }

  private:
    QProcess process_;
};

TEST(OrvaneDriveTest, FirstStartThroughTheTermsOpensTheHeldLinkAndTheExitSwitchEndsWithZero) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    {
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
        EXPECT_EQ(line.value(QStringLiteral("exit")).toInt(-1), 0);
        ASSERT_TRUE(drive.process().waitForFinished(10000));
        EXPECT_EQ(drive.process().exitCode(), 0);
    }
}

}  // namespace
}  // namespace orvane::test
