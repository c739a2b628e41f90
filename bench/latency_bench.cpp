// A thousand and two thousand servers measured at once through one latency core on loopback, as
// a user with a large subscription does from the home screen: the runner's handler starts the
// core (v2ray behind the test shim), the servers are served by a few local v2ray processes, and a
// fifth of them are dead (refused) or silent (accept and never answer). Reported: wall time of
// the whole measurement, against the floor of its schedule (a silent server holds the test for
// the whole probe limit, and the core's stop adds its pause), and the peak of open sockets in
// this process and in the latency core.
#include "app/core/async/scheduler.h"
#include "app/core/parsers/share_link_parser.h"
#include "app/core/platform/native_channel.h"
#include "app/core/tunnel/xray_latency_tester.h"
#include "runner/platform/core_process.h"
#include "runner/platform/process_setup.h"
#include "runner/vpn_channel_handler.h"
#include "tests/support/await_task.h"
#include "tests/support/ports.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

using orvane::AppSettings;
using orvane::Json;
using orvane::ServerProfile;
using orvane::test::freeLoopbackPort;

const std::string kUuid = "6f1c1d52-3c57-4d3e-9a55-0b8f6c1e2a77";

// The descriptors of a process that are sockets (their links read "socket:[inode]").
int openSockets(const QString& fdFolder) {
    int count = 0;
    for (const QString& name :
         QDir(fdFolder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QByteArray link = QFile::encodeName(fdFolder + u'/' + name);
        char buffer[64] = {};
        const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer - 1);
        if (n > 0 && std::string_view(buffer, static_cast<std::size_t>(n)).starts_with("socket:")) {
            ++count;
        }
    }
    return count;
}

// Samples the open sockets of this process and of the process `pid` names (when not 0) every
// 500 ms on a thread of its own; stop() gives the peaks.
class SocketSampler {
  public:
    explicit SocketSampler(const std::atomic<int>& pid)
        : thread_([this, &pid] {
              std::unique_lock lock(mutex_);
              while (!stopping_) {
                  lock.unlock();
                  const int self = openSockets(QStringLiteral("/proc/self/fd"));
                  const int core =
                      pid != 0 ? openSockets(QStringLiteral("/proc/%1/fd").arg(pid.load())) : 0;
                  lock.lock();
                  peakSelf_ = std::max(peakSelf_, self);
                  peakCore_ = std::max(peakCore_, core);
                  wake_.wait_for(lock, std::chrono::milliseconds(500),
                                 [this] { return stopping_; });
              }
          }) {}
    ~SocketSampler() { stop(); }
    SocketSampler(const SocketSampler&) = delete;
    SocketSampler& operator=(const SocketSampler&) = delete;

    std::pair<int, int> stop() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) {
            thread_.join();
        }
        return {peakSelf_, peakCore_};
    }

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    int peakSelf_ = 0;
    int peakCore_ = 0;
    std::thread thread_;
};

// On a thread of its own: the way out of every live server (a 204 on 127.0.0.1) and a server
// on 127.0.0.8 that accepts and never answers.
class FarEnds {
  public:
    FarEnds() {
        context_.moveToThread(&thread_);
        thread_.start();
        QMetaObject::invokeMethod(
            &context_,
            [this] {
                auto* target = new QTcpServer(&context_);
                QObject::connect(target, &QTcpServer::newConnection, target, [target] {
                    while (QTcpSocket* socket = target->nextPendingConnection()) {
                        socket->setParent(target);
                        // The answer goes once the whole head is in: closing on part of it
                        // would reset the connection when the rest arrives, and a reset
                        // throws the answer away.
                        auto head = std::make_shared<QByteArray>();
                        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, head] {
                            head->append(socket->readAll());
                            if (head->contains("\r\n\r\n")) {
                                socket->write(
                                    "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
                                socket->disconnectFromHost();
                            }
                        });
                        QObject::connect(socket, &QTcpSocket::disconnected, socket,
                                         &QObject::deleteLater);
                    }
                });
                auto* silent = new QTcpServer(&context_);
                QObject::connect(silent, &QTcpServer::newConnection, silent, [silent] {
                    while (QTcpSocket* socket = silent->nextPendingConnection()) {
                        socket->setParent(silent);
                    }
                });
                target->setListenBacklogSize(4096);
                silent->setListenBacklogSize(4096);
                if (target->listen(QHostAddress::LocalHost, 0) &&
                    silent->listen(QHostAddress(QStringLiteral("127.0.0.8")), 0)) {
                    targetPort_ = target->serverPort();
                    silentPort_ = silent->serverPort();
                }
            },
            Qt::BlockingQueuedConnection);
    }
    ~FarEnds() {
        QMetaObject::invokeMethod(
            &context_, [this] { qDeleteAll(context_.children()); }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    FarEnds(const FarEnds&) = delete;
    FarEnds& operator=(const FarEnds&) = delete;

    [[nodiscard]] bool ready() const { return targetPort_ != 0 && silentPort_ != 0; }
    [[nodiscard]] quint16 targetPort() const { return targetPort_; }
    [[nodiscard]] quint16 silentPort() const { return silentPort_; }

  private:
    QThread thread_;
    QObject context_;
    quint16 targetPort_ = 0;
    quint16 silentPort_ = 0;
};

class ServerProcess {
  public:
    ServerProcess(const QString& folder, const QString& name, const QString& address, quint16 port,
                  Json inbound) {
        inbound["listen"] = address.toStdString();
        inbound["port"] = port;
        const Json config = {{"log", {{"loglevel", "none"}}},
                             {"inbounds", Json::array({inbound})},
                             {"outbounds", Json::array({Json{{"protocol", "freedom"}}})}};
        const QString path = folder + u'/' + name + QStringLiteral(".json");
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QByteArray::fromStdString(config.dump()));
        }
        file.close();
        process_.start(QStringLiteral("/usr/bin/v2ray"), {QStringLiteral("-config"), path});
        for (int attempt = 0; attempt < 100; ++attempt) {
            QTcpSocket probe;
            probe.connectToHost(address, port);
            if (probe.waitForConnected(100)) {
                ready_ = true;
                break;
            }
            QThread::msleep(50);
        }
    }
    ~ServerProcess() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    [[nodiscard]] bool ready() const { return ready_; }

  private:
    QProcess process_;
    bool ready_ = false;
};

std::string base64(const std::string& text) {
    return QByteArray::fromStdString(text).toBase64().toStdString();
}

ServerProfile parsed(const std::string& link) {
    return *orvane::ShareLinkParser::parse(QString::fromStdString(link));
}

void BM_ServersThroughOneLatencyCore(benchmark::State& state) {
#ifndef ORVANE_CORE_SHIM_PATH
    state.SkipWithError("built without the core shim");
    return;
#else
    if (!QFile::exists(QStringLiteral("/usr/bin/v2ray"))) {
        state.SkipWithError("v2ray is not installed");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    // The program's own start-up step: a socket per server is more than the usual soft limit.
    orvane::runner::prepareProcess();
    QTemporaryDir folder;
    // The shim copies the configuration into the runtime folder; keep it inside ours.
    qputenv("XDG_RUNTIME_DIR", folder.path().toUtf8());
    const std::filesystem::path base = folder.path().toStdString();
    std::filesystem::create_directories(base / "config");

    // The far ends of the probes, which a user reaches on other machines, answer from a thread of
    // their own: their sockets must not weigh on the loop the probes run on.
    FarEnds ends;
    if (!ends.ready()) {
        state.SkipWithError("the far ends did not start");
        return;
    }
    const quint16 silentPort = ends.silentPort();

    const quint16 vmessPort = freeLoopbackPort("127.0.0.2");
    const quint16 vlessPort = freeLoopbackPort("127.0.0.3");
    const quint16 ssPort = freeLoopbackPort("127.0.0.5");
    const quint16 socksPort = freeLoopbackPort("127.0.0.6");
    std::vector<std::unique_ptr<ServerProcess> > processes;
    processes.push_back(std::make_unique<ServerProcess>(
        folder.path(), "vmess", "127.0.0.2", vmessPort,
        Json::parse(R"({"protocol":"vmess","settings":{"clients":[{"id":")" + kUuid +
                    R"(","alterId":0}]}})")));
    processes.push_back(std::make_unique<ServerProcess>(
        folder.path(), "vless", "127.0.0.3", vlessPort,
        Json::parse(R"({"protocol":"vless","settings":{"clients":[{"id":")" + kUuid +
                    R"("}],"decryption":"none"}})")));
    processes.push_back(std::make_unique<ServerProcess>(
        folder.path(), "ss", "127.0.0.5", ssPort,
        Json::parse(R"({"protocol":"shadowsocks","settings":{"method":"aes-256-gcm",)"
                    R"("password":"ss-secret","network":"tcp"}})")));
    processes.push_back(std::make_unique<ServerProcess>(
        folder.path(), "socks", "127.0.0.6", socksPort,
        Json::parse(R"({"protocol":"socks","settings":{"auth":"noauth"}})")));
    for (const auto& process : processes) {
        if (!process->ready()) {
            state.SkipWithError("a server process did not start");
            return;
        }
    }

    const std::string deadPort = std::to_string(freeLoopbackPort("127.0.0.7"));
    std::vector<ServerProfile> servers;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        switch (i % 10) {
            case 4:
                servers.push_back(
                    parsed("vless://" + kUuid + "@127.0.0.7:" + deadPort + "#dead" + n));
                break;
            case 9:
                servers.push_back(
                    parsed("trojan://pw@127.0.0.8:" + std::to_string(silentPort) + "#silent" + n));
                break;
            case 0:
            case 5:
                servers.push_back(
                    parsed("vmess://" +
                           base64(R"({"v":"2","ps":"vm)" + n + R"(","add":"127.0.0.2","port":")" +
                                  std::to_string(vmessPort) + R"(","id":")" + kUuid +
                                  R"(","aid":"0","net":"tcp","tls":""})")));
                break;
            case 1:
            case 6:
                servers.push_back(parsed("vless://" + kUuid + "@127.0.0.3:" +
                                         std::to_string(vlessPort) + "?type=tcp#vl" + n));
                break;
            case 2:
            case 7:
                servers.push_back(parsed("ss://" + base64("aes-256-gcm:ss-secret") +
                                         "@127.0.0.5:" + std::to_string(ssPort) + "#ss" + n));
                break;
            default:
                servers.push_back(
                    parsed("socks://127.0.0.6:" + std::to_string(socksPort) + "#so" + n));
                break;
        }
    }

    orvane::runner::VpnHandlerSettings handlerSettings;
    handlerSettings.coreCandidates = {ORVANE_CORE_SHIM_PATH};
    handlerSettings.configFolder = base / "config";
    handlerSettings.isElevated = [] { return true; };
    handlerSettings.startRouteScript = [](const std::filesystem::path&, std::string_view,
                                          const std::string&) {};
    handlerSettings.configureAutoStart = [](bool) { return true; };
    handlerSettings.launchInstaller = [](const std::filesystem::path&) { return false; };
    orvane::runner::VpnChannelHandler handler(handlerSettings);
    orvane::MethodChannel channel(orvane::kVpnChannelName);
    channel.setMethodCallHandler(
        [&handler](const orvane::MethodCall& call, orvane::MethodResult result) {
            handler.handle(call, std::move(result));
        });
    orvane::QtScheduler scheduler;
    const AppSettings settings(AppSettings::Fields{
        .pingTestUrl = QStringLiteral("http://127.0.0.1:%1/generate_204").arg(ends.targetPort())});

    // Reading every descriptor of both processes takes a while with thousands open: a thread of
    // its own does it, a few times a second, and the loop only hands it the latency core's id.
    std::atomic<int> corePid{0};
    QTimer coreWatch;
    QObject::connect(&coreWatch, &QTimer::timeout, [&] {
        corePid = handler.state().latencyRunning()
                      ? static_cast<int>(handler.state().latencyProcess->pid())
                      : 0;
    });
    coreWatch.start(50);
    SocketSampler sampler(corePid);

    int answered = 0;
    int none = 0;
    int liveWithoutAnswer = 0;
    double lastWallMs = 0;
    for (auto _ : state) {
        orvane::XrayLatencyTester tester(channel, scheduler);
        QElapsedTimer wall;
        wall.start();
        const orvane::LatencyResults results =
            orvane::test::awaitTask(tester.measureServers(servers, settings));
        state.SetIterationTime(static_cast<double>(wall.nsecsElapsed()) / 1e9);
        lastWallMs = static_cast<double>(wall.nsecsElapsed()) / 1e6;
        answered = 0;
        none = 0;
        liveWithoutAnswer = 0;
        for (const ServerProfile& server : servers) {
            const auto it = results.find(server.id());
            const bool ok = it != results.end() && it->second.has_value();
            ++(ok ? answered : none);
            const bool live =
                !server.name().startsWith(u"dead") && !server.name().startsWith(u"silent");
            liveWithoutAnswer += live && !ok ? 1 : 0;
        }
    }
    coreWatch.stop();
    const auto [peakSelf, peakCore] = sampler.stop();
    const auto floor =
        orvane::XrayLatencyTester::kBatchProbeTimeout + orvane::XrayLatencyTester::kAfterStopPause;
    state.counters["servers"] = count;
    state.counters["floor_ms"] = static_cast<double>(floor.count());
    state.counters["wall_over_floor"] = lastWallMs / static_cast<double>(floor.count());
    state.counters["answered"] = answered;
    state.counters["none"] = none;
    state.counters["live_without_answer"] = liveWithoutAnswer;
    state.counters["peak_sockets_self"] = peakSelf;
    state.counters["peak_sockets_core"] = peakCore;
    handler.shutdown();
#endif
}

BENCHMARK(BM_ServersThroughOneLatencyCore)
    ->Arg(1000)
    ->Arg(2000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
