// The application's core controller against the real channel handler and the real core (the
// v2ray shim), in real time.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/core/async/scheduler.h"
#include "app/core/platform/native_channel.h"
#include "app/core/tunnel/xray_controller.h"
#include "app/core/utils/errors.h"
#include "runner/platform/core_process.h"
#include "tests/e2e/loopback_echo_server.h"
#include "tests/e2e/socks_client.h"
#include "tests/runner/vpn_test_support.h"
#include "tests/support/await_task.h"
#include "tests/support/droppable.h"
#include "tests/support/ports.h"

namespace orvane {
namespace {

using runner::test::socksCoreConfig;
using runner::test::VpnRig;
using test::Droppable;
using test::freeLoopbackPort;
using test::receiveAll;
using test::sendAll;

// Echoes 64 KiB blocks through the core on its own thread until told to stop or the core goes.
class TrafficPump {
  public:
    // The thread starts running inside the constructor, so both ports are captured by value and do
    // not depend on the caller's variables.
    TrafficPump(std::uint16_t socksPort, std::uint16_t target)
        : thread_([this, socksPort, target] { run(socksPort, target); }) {}
    // Raises the flag before joining, because run() checks stop_ between connection attempts and
    // between blocks. A std::thread destroyed while still joinable would terminate the process.
    ~TrafficPump() {
        stop_ = true;
        thread_.join();
    }
    std::int64_t echoed() const { return echoed_; }

  private:
    void run(std::uint16_t socksPort, std::uint16_t target) {
        int fd = -1;
        // The port may not accept yet, so a failed connect is tried again after 100 ms, up to 100
        // times. If none succeeds, fd stays negative and the echo loop is skipped.
        for (int attempt = 0; attempt < 100 && fd < 0 && !stop_; ++attempt) {
            fd = test::socksConnect(socksPort, target, std::chrono::seconds(5));
            if (fd < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        const std::string block(64 * 1024, 'p');
        std::string back(block.size(), '\0');
        // A block must come back whole before the next is sent, so echoed_ counts completed round
        // trips in steps of 65536. With the 20 ms pause that is at most 50 blocks, or 3276800
        // bytes, a second each way.
        while (fd >= 0 && !stop_ && sendAll(fd, block.data(), block.size()) &&
               receiveAll(fd, back.data(), back.size())) {
            echoed_ += static_cast<std::int64_t>(block.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }

    std::atomic<bool> stop_{false};
    std::atomic<std::int64_t> echoed_{0};
    // Declared last: members are initialised in declaration order, so stop_ and echoed_ hold their
    // values before the thread reads them.
    std::thread thread_;
};

// The two vectors grow together: at[i] is when stats[i] arrived.
struct Seen {
    std::vector<VpnStats> stats;
    std::vector<qint64> at;  // milliseconds of the test's stopwatch
};

// Records a snapshot, then suspends until the next. The stream is taken by value and lives in the
// coroutine frame, while seen and watch are plain pointers whose targets must outlive it.
Droppable consume(QCoro::AsyncGenerator<VpnStats> stream, Seen* seen, const QElapsedTimer* watch) {
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        seen->stats.push_back(*it);
        seen->at.push_back(watch->elapsed());
        co_await ++it;
    }
}

QCoro::Task<QString> fixedPath(QString path) {
    co_return path;
}

TEST(XrayControllerEndToEndTest, RatesFromTheRealCoreThenIdleAfterItIsKilled) {
    VpnRig rig;
    QtScheduler scheduler;
    // A folder the controller has to create, inside the world's private one.
    const QString configPath =
        rig.world.root.path() + QStringLiteral("/appdata/orvane/orvane_xray_config.json");
    XrayController controller(rig.channel, scheduler,
                              [configPath] { return fixedPath(configPath); });

    test::LoopbackEchoServer echo;
    ASSERT_NE(echo.port(), 0);
    const std::uint16_t socksPort = freeLoopbackPort();
    QElapsedTimer watch;
    watch.start();
    XrayStartRequest request;
    request.config = QString::fromStdString(socksCoreConfig(socksPort));
    request.serverAddress = QStringLiteral("127.0.0.1");
    request.serverName = QStringLiteral("Loopback");
    request.socksPort = socksPort;
    test::awaitTask(controller.start(request));
    // Starting point of the grace check near the end; the time start() took is left out.
    const qint64 connectedAt = watch.elapsed();
    ASSERT_TRUE(rig.handler.state().coreRunning());
    EXPECT_EQ(rig.handler.state().coreConfigPath, configPath.toStdString());

    Seen seen;
    Droppable listener = consume(controller.stats(), &seen, &watch);
    {
        // The inner block bounds the pump's life: its destructor joins the thread before the final
        // checks run.
        TrafficPump traffic(socksPort, echo.port());
        const auto moving = [&] {
            return !seen.stats.empty() && seen.stats.back().connected() &&
                   seen.stats.back().uploadRate() > 0 && seen.stats.back().downloadRate() > 0;
        };
        // qWaitFor runs the event loop while it waits, which lets the listener coroutine receive
        // snapshots on this same thread.
        EXPECT_TRUE(QTest::qWaitFor(moving, 15000)) << "echoed " << traffic.echoed();
        EXPECT_GT(traffic.echoed(), 0);
        EXPECT_LE(seen.stats.back().uploadRate(), VpnStats::kMaxRate);

        // Killed from outside: the runner reports the tunnel down at once, and the controller
        // gives it up only at the second down report after its 12 s grace.
        ::kill(static_cast<pid_t>(rig.handler.state().coreProcess->pid()), SIGKILL);
        const auto idle = [&] { return !seen.stats.empty() && !seen.stats.back().connected(); };
        EXPECT_TRUE(QTest::qWaitFor(idle, 30000));
    }
    ASSERT_FALSE(seen.stats.empty());
    EXPECT_EQ(seen.stats.back(), VpnStats::idle());
    // If the connect finished at 800 ms, the last snapshot must be stamped 12800 ms or later.
    EXPECT_GE(seen.at.back() - connectedAt, 12000) << "given up within the grace";
    EXPECT_FALSE(rig.handler.state().vpnConnected);
    EXPECT_FALSE(QFileInfo::exists(configPath)) << "the runner wipes a dead core's file";

    test::awaitTask(controller.stop());
    EXPECT_EQ(rig.world.routeRuns.back().action, "disconnect");
    EXPECT_FALSE(test::awaitTask(controller.isConnected()));
    // The listener may still be suspended on the stream, so its frame is destroyed while the
    // controller, seen and watch it refers to still exist.
    listener.handle.destroy();
}

// The umask belongs to the whole process, so the old one is put back on scope exit. Copying is
// deleted because a second destructor would restore it again.
class UmaskScope {
  public:
    explicit UmaskScope(mode_t mask) : old_(::umask(mask)) {}
    ~UmaskScope() { ::umask(old_); }
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

  private:
    mode_t old_;
};

// Desktops that give each user a group of their own run programs under umask 002; a folder made
// with the process's umask would then be group-writable, and the runner refuses such a folder.
TEST(XrayControllerEndToEndTest, ConnectsUnderAGroupWritableUmask) {
    struct Case {
        const char* name;
        bool folderExists;
        mode_t expectedMode;
    };
    // Under umask 002 a plain mkdir with 0777 gives 0775, so 0700 shows that the controller asks
    // for a private folder. An existing 0775 folder loses only the group write bit, 0020, and
    // becomes 0755.
    const Case cases[] = {
        {"folder the controller makes", false, 0700},
        {"group-writable folder of ours", true, 0755},
    };
    const UmaskScope groupWritable(002);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VpnRig rig;
        QtScheduler scheduler;
        const QString folder = rig.world.root.path() + QStringLiteral("/appdata/orvane");
        // The chmod after mkpath pins the starting mode at 0775, whatever mode mkpath itself gave
        // the folder.
        if (c.folderExists) {
            ASSERT_TRUE(QDir().mkpath(folder));
            ::chmod(QFile::encodeName(folder).constData(), 0775);
        }
        const QString configPath = folder + QStringLiteral("/orvane_xray_config.json");
        XrayController controller(rig.channel, scheduler,
                                  [configPath] { return fixedPath(configPath); });
        XrayStartRequest request;
        request.config = QString::fromStdString(socksCoreConfig(freeLoopbackPort()));
        request.serverAddress = QStringLiteral("127.0.0.1");
        EXPECT_NO_THROW(test::awaitTask(controller.start(request)));
        EXPECT_TRUE(rig.handler.state().coreRunning());
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
        // st_mode also carries the file type; the mask drops it and keeps the permission, set-id
        // and sticky bits.
        EXPECT_EQ(st.st_mode & 07777, c.expectedMode);
        test::awaitTask(controller.stop());
    }
}

TEST(XrayControllerEndToEndTest, ARefusedConnectLeavesNoConfigurationBehind) {
    VpnRig rig;
    rig.world.elevated = false;
    QtScheduler scheduler;
    const QString configPath =
        rig.world.root.path() + QStringLiteral("/appdata/orvane_xray_config.json");
    XrayController controller(rig.channel, scheduler,
                              [configPath] { return fixedPath(configPath); });
    XrayStartRequest request;
    request.config = QString::fromStdString(socksCoreConfig(freeLoopbackPort()));
    // Caught by hand so that both the code and the message can be checked; a start that succeeds
    // is reported by ADD_FAILURE.
    try {
        test::awaitTask(controller.start(request));
        ADD_FAILURE() << "no error";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.code(), "ADMIN_REQUIRED");
        EXPECT_EQ(error.message(), "Run app as Administrator for TUN/xray process.");
    }
    EXPECT_FALSE(QFileInfo::exists(configPath));
    EXPECT_FALSE(controller.currentStats().connected());
}

}  // namespace
}  // namespace orvane
