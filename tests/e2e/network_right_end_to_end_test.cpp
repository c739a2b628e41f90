// A runner given CAP_NET_ADMIN as a file capability (`setcap cap_net_admin+ep`) and started by a
// user who is not root, in a private network namespace: the core it starts has the capability
// in its effective set and the route commands can change the namespace's routes, while a core
// the user could have changed gets nothing.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "runner/platform/linux/spawn_linux.h"

namespace orvane::runner {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kUser = 65534;

struct ShellRun {
    int exitCode = -1;
    QString output;
};

ShellRun shell(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(90000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitCode(), QString::fromUtf8(process.readAll())};
}

ShellRun inPrivateNetwork(const QString& script) {
    return shell(
        QStringLiteral("/usr/bin/unshare"),
        {QStringLiteral("--net"), QStringLiteral("/bin/sh"), QStringLiteral("-c"), script});
}

// The value of a "Cap…" line of the core's report, as a number.
quint64 capabilityLine(const QString& report, const QString& name) {
    for (const QString& line : report.split(u'\n')) {
        if (line.startsWith(name + u':')) {
            return line.section(u'\t', 1).trimmed().toULongLong(nullptr, 16);
        }
    }
    return ~0ULL;
}

class NetworkRightTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0 || inPrivateNetwork(QStringLiteral("true")).exitCode != 0) {
            GTEST_SKIP() << "needs root and a private network namespace";
        }
        if (inPrivateNetwork(QStringLiteral("ip tuntap add dev xray0 mode tun")).exitCode != 0) {
            GTEST_SKIP() << "no TUN devices here";
        }
        if (!runsOnlyRootsCode(ORVANE_NETWORK_RIGHT_CORE)) {
            GTEST_SKIP() << "the build folder is not root's alone, so no core in it may get the "
                            "right";
        }
        ASSERT_TRUE(dir_.isValid());
        root_ = dir_.path().toStdString();
        ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
        runner_ = root_ / "orvane";
        fs::copy_file(ORVANE_NETWORK_RIGHT_PROBE, runner_);
        ASSERT_EQ(::chmod(runner_.c_str(), 0755), 0);
        const ShellRun setcap =
            shell(QStringLiteral("/usr/sbin/setcap"),
                  {QStringLiteral("cap_net_admin+ep"), QString::fromStdString(runner_.string())});
        if (setcap.exitCode != 0) {
            GTEST_SKIP() << "file capabilities are not supported here: "
                         << setcap.output.toStdString();
        }
        user_ = root_ / "user";
        fs::create_directory(user_);
        ASSERT_EQ(::chown(user_.c_str(), kUser, kUser), 0);
        ASSERT_EQ(::chmod(user_.c_str(), 0700), 0);
    }

    // Runs the runner as the user with `core`; the core's report and the namespace's routes.
    ShellRun connectAsUser(const fs::path& core, const QString& reportName) {
        const QString report = QString::fromStdString((user_ / reportName.toStdString()).string());
        const QString script =
            QStringLiteral(
                "ip link set lo up; ip tuntap add dev xray0 mode tun || exit 3;"
                "env -i HOME=/ XDG_RUNTIME_DIR='%1' /usr/bin/setpriv --reuid=%2 --regid=%2 "
                "--clear-groups --inh-caps=-all '%3' '%4' '%5'; echo \"EXIT $?\";"
                "for i in $(seq 1 50); do ip -4 route show | grep -q '0.0.0.0/1 dev xray0' && "
                "break; sleep 0.2; done;"
                "echo ROUTES; ip -4 route show; echo REPORT; cat '%5'")
                .arg(QString::fromStdString(user_.string()))
                .arg(kUser)
                .arg(QString::fromStdString(runner_.string()),
                     QString::fromStdString(core.string()), report);
        return inPrivateNetwork(script);
    }

    QTemporaryDir dir_;
    fs::path root_;
    fs::path runner_;
    fs::path user_;
};

TEST_F(NetworkRightTest, TheCoreAndTheRouteCommandsKeepTheRunnersRight) {
    const ShellRun run = connectAsUser(ORVANE_NETWORK_RIGHT_CORE, QStringLiteral("report"));
    ASSERT_TRUE(run.output.contains(QStringLiteral("EXIT 0"))) << run.output.toStdString();
    const QString report = run.output.section(QStringLiteral("REPORT"), 1);
    EXPECT_TRUE(report.contains(QStringLiteral("Uid\t65534"))) << report.toStdString();
    // CAP_NET_ADMIN (bit 12) and nothing else: effective, and ambient so that its own children
    // keep it.
    constexpr quint64 kNetAdmin = 1ULL << 12;
    EXPECT_EQ(capabilityLine(report, QStringLiteral("CapEff")), kNetAdmin) << report.toStdString();
    EXPECT_EQ(capabilityLine(report, QStringLiteral("CapPrm")), kNetAdmin);
    EXPECT_EQ(capabilityLine(report, QStringLiteral("CapAmb")), kNetAdmin);
    // The route script ran as the user with the right: the adapter's routes are there.
    const QString routes = run.output.section(QStringLiteral("ROUTES"), 1).section("REPORT", 0, 0);
    EXPECT_TRUE(routes.contains(QStringLiteral("0.0.0.0/1 dev xray0"))) << run.output.toStdString();
    EXPECT_TRUE(routes.contains(QStringLiteral("128.0.0.0/1 dev xray0")));
}

TEST_F(NetworkRightTest, ACoreTheUserCouldChangeGetsNoRight) {
    const fs::path core = user_ / "orvane-core";
    fs::copy_file(ORVANE_NETWORK_RIGHT_CORE, core);
    ASSERT_EQ(::chown(core.c_str(), kUser, kUser), 0);
    const ShellRun run = connectAsUser(core, QStringLiteral("report"));
    ASSERT_TRUE(run.output.contains(QStringLiteral("EXIT 0"))) << run.output.toStdString();
    const QString report = run.output.section(QStringLiteral("REPORT"), 1);
    EXPECT_TRUE(report.contains(QStringLiteral("Uid\t65534"))) << report.toStdString();
    EXPECT_EQ(capabilityLine(report, QStringLiteral("CapEff")), 0U) << report.toStdString();
    EXPECT_EQ(capabilityLine(report, QStringLiteral("CapAmb")), 0U);
}

}  // namespace
}  // namespace orvane::runner
