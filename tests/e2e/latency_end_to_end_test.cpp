// The latency tester against the real runner handler and the core shim, measuring proxy servers
// that v2ray processes of the test serve on loopback addresses of their own.

#include <gtest/gtest.h>

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "app/core/async/scheduler.h"
#include "app/core/parsers/share_link_parser.h"
#include "app/core/platform/native_channel.h"
#include "app/core/tunnel/group_latency_probes.h"
#include "app/core/tunnel/xray_latency_tester.h"
#include "app/core/utils/json.h"
#include "app/presentation/screens/home/home_server_groups_view_model.h"
#include "runner/platform/core_process.h"
#include "tests/fakes/scripted_connection.h"
#include "tests/runner/vpn_test_support.h"
#include "tests/support/await_task.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/ports.h"
#include "tests/support/v2ray_server.h"

namespace orvane::runner {
namespace {

namespace fs = std::filesystem;
using orvane::test::awaitTask;
using orvane::test::CannedResponse;
using orvane::test::freeLoopbackPort;
using orvane::test::LoopbackHttpServer;
using orvane::test::V2rayServer;
using test::VpnRig;

const QString kUuid = QStringLiteral("6f1c1d52-3c57-4d3e-9a55-0b8f6c1e2a77");

// Accepts connections and never says a word.
class SilentServer {
  public:
    SilentServer(const QString& address, quint16 port) {
        server_.listen(QHostAddress(address), port);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                socket->setParent(&server_);
            }
        });
    }
    [[nodiscard]] bool listening() const { return server_.isListening(); }

  private:
    QTcpServer server_;
};

class FixedSettings final : public StateHolder<AppSettings> {
  public:
    explicit FixedSettings(AppSettings settings) : StateHolder(std::move(settings)) {}
};

QCoro::Task<SubscriptionList> noSubscriptions() {
    co_return SubscriptionList{};
}
QCoro::Task<std::optional<bool>> noAnswer() {
    co_return std::nullopt;
}

std::string base64(const std::string& text) {
    return QByteArray::fromStdString(text).toBase64().toStdString();
}

class LatencyEndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!QFile::exists(QStringLiteral("/usr/bin/v2ray"))) {
            GTEST_SKIP() << "v2ray is not installed";
        }
        ASSERT_TRUE(folder_.isValid());
        target_.respond(CannedResponse{204});
        ASSERT_TRUE(target_.isListening());

        writeCertificate();
        const QString vmessAddress = QStringLiteral("127.0.0.2");
        const quint16 vmessPort = freeLoopbackPort("127.0.0.2");
        addServer(
            "vmess", vmessAddress, vmessPort,
            Json::parse(R"({"protocol":"vmess","settings":{"clients":[{"id":")" +
                        kUuid.toStdString() + R"(","alterId":0}]}})"),
            "vmess://" + base64(R"({"v":"2","ps":"vmess","add":"127.0.0.2","port":")" +
                                std::to_string(vmessPort) + R"(","id":")" + kUuid.toStdString() +
                                R"(","aid":"0","net":"tcp","type":"none","tls":""})"));
        const quint16 vlessPort = freeLoopbackPort("127.0.0.3");
        addServer("vless", QStringLiteral("127.0.0.3"), vlessPort,
                  Json::parse(R"({"protocol":"vless","settings":{"clients":[{"id":")" +
                              kUuid.toStdString() + R"("}],"decryption":"none"}})"),
                  "vless://" + kUuid.toStdString() + "@127.0.0.3:" + std::to_string(vlessPort) +
                      "?type=tcp&security=none#vless");
        const quint16 trojanPort = freeLoopbackPort("127.0.0.4");
        Json trojan = Json::parse(
            R"({"protocol":"trojan","settings":{"clients":[{"password":"trojan-pw"}]},)"
            R"("streamSettings":{"security":"tls","tlsSettings":{"certificates":[{}]}}})");
        trojan["streamSettings"]["tlsSettings"]["certificates"][0] =
            Json{{"certificateFile", certFile_.toStdString()}, {"keyFile", keyFile_.toStdString()}};
        // The server's certificate is self-signed: the stored link allows that, as a user's would.
        addServer("trojan", QStringLiteral("127.0.0.4"), trojanPort, trojan,
                  "trojan://trojan-pw@127.0.0.4:" + std::to_string(trojanPort) +
                      "?security=tls&sni=127.0.0.1&allowInsecure=1#trojan");
        const quint16 ssPort = freeLoopbackPort("127.0.0.5");
        addServer("ss", QStringLiteral("127.0.0.5"), ssPort,
                  Json::parse(R"({"protocol":"shadowsocks","settings":{"method":"aes-256-gcm",)"
                              R"("password":"ss-secret","network":"tcp"}})"),
                  "ss://" + base64("aes-256-gcm:ss-secret") +
                      "@127.0.0.5:" + std::to_string(ssPort) + "#ss");
        const quint16 socksPort = freeLoopbackPort("127.0.0.6");
        addServer("socks", QStringLiteral("127.0.0.6"), socksPort,
                  Json::parse(R"({"protocol":"socks","settings":{"auth":"password",)"
                              R"("accounts":[{"user":"u","pass":"p w"}]}})"),
                  "socks://u:p%20w@127.0.0.6:" + std::to_string(socksPort) + "#socks");

        addLink("dead", "vless://" + kUuid.toStdString() + "@127.0.0.7:" +
                            std::to_string(freeLoopbackPort("127.0.0.7")) + "?type=tcp#dead");
        const quint16 silentPort = freeLoopbackPort("127.0.0.8");
        silent_ = std::make_unique<SilentServer>(QStringLiteral("127.0.0.8"), silentPort);
        ASSERT_TRUE(silent_->listening());
        addLink("silent", "trojan://pw@127.0.0.8:" + std::to_string(silentPort) + "#silent");

        for (auto& [name, server] : proxies_) {
            ASSERT_TRUE(server->waitUntilListening())
                << name << ": " << server->output().toStdString();
        }
    }

    void writeCertificate() {
        const orvane::test::TestCertificate pair = orvane::test::TestCertificate::make();
        certFile_ = folder_.filePath(QStringLiteral("cert.pem"));
        keyFile_ = folder_.filePath(QStringLiteral("key.pem"));
        QFile cert(certFile_);
        ASSERT_TRUE(cert.open(QIODevice::WriteOnly));
        cert.write(pair.certificate.toPem());
        QFile key(keyFile_);
        ASSERT_TRUE(key.open(QIODevice::WriteOnly));
        key.write(pair.key.toPem());
    }

    void addServer(const std::string& name, const QString& address, quint16 port, Json inbound,
                   const std::string& link) {
        proxies_[name] = std::make_unique<V2rayServer>(folder_.path(), QString::fromStdString(name),
                                                       address, port, std::move(inbound));
        addLink(name, link);
    }

    // The server as the application stores it: parsed from its share link.
    void addLink(const std::string& name, const std::string& link) {
        const std::optional<ServerProfile> parsed =
            ShareLinkParser::parse(QString::fromStdString(link));
        ASSERT_TRUE(parsed.has_value()) << link;
        servers_.push_back(*parsed);
        ids_[name] = parsed->id();
    }

    const ServerProfile& byName(const std::string& name) const {
        for (const ServerProfile& server : servers_) {
            if (server.id() == ids_.at(name)) {
                return server;
            }
        }
        throw std::out_of_range(name);
    }

    AppSettings settings(bool bridgeEnabled = false) const {
        return AppSettings(AppSettings::Fields{.pingTestUrl = target_.url("/generate_204"),
                                               .bridgeEnabled = bridgeEnabled,
                                               .enableMux = true,
                                               .enableFragment = true});
    }

    void expectNothingLeft(std::int64_t latencyPid) {
        EXPECT_FALSE(rig_.handler.state().latencyRunning());
        EXPECT_FALSE(fs::exists(rig_.handler.latencyConfigPath()));
        EXPECT_GT(latencyPid, 0) << "the latency core was never seen running";
        EXPECT_TRUE(test::processEnds(latencyPid));
    }

    QTemporaryDir folder_;
    QString certFile_;
    QString keyFile_;
    VpnRig rig_;
    QtScheduler scheduler_;
    LoopbackHttpServer target_;
    std::map<std::string, std::unique_ptr<V2rayServer>> proxies_;
    std::unique_ptr<SilentServer> silent_;
    std::vector<ServerProfile> servers_;
    std::map<std::string, QString> ids_;
};

TEST_F(LatencyEndToEndTest, MeasuresEveryServerThroughOneLatencyCore) {
    XrayLatencyTester tester(rig_.channel, scheduler_);
    std::int64_t latencyPid = 0;
    int callbacks = 0;
    const LatencyResults results = awaitTask(
        tester.measureServers(servers_, settings(), [&](const QString&, std::optional<qint64>) {
            ++callbacks;
            if (rig_.handler.state().latencyRunning()) {
                latencyPid = rig_.handler.state().latencyProcess->pid();
            }
        }));

    ASSERT_EQ(results.size(), servers_.size());
    EXPECT_EQ(callbacks, static_cast<int>(servers_.size()));
    for (const char* live : {"vmess", "vless", "trojan", "ss", "socks"}) {
        SCOPED_TRACE(live);
        const std::optional<qint64> latency = results.at(ids_.at(live));
        ASSERT_TRUE(latency.has_value());
        EXPECT_GT(*latency, 0);
        EXPECT_LT(*latency, XrayLatencyTester::kBatchProbeTimeout.count() / 2);
    }
    EXPECT_EQ(results.at(ids_.at("dead")), std::nullopt);
    EXPECT_EQ(results.at(ids_.at("silent")), std::nullopt);
    // Each live server fetched the probe once; the others never reached it.
    EXPECT_EQ(target_.requests().size(), 5u);
    expectNothingLeft(latencyPid);
}

TEST_F(LatencyEndToEndTest, OneServerAloneAndBehindABridge) {
    XrayLatencyTester tester(rig_.channel, scheduler_);
    std::int64_t latencyPid = 0;
    // The latency core runs while the probe's request reaches the target.
    target_.setHandler([&](const orvane::test::RecordedRequest&) {
        if (rig_.handler.state().latencyRunning()) {
            latencyPid = rig_.handler.state().latencyProcess->pid();
        }
        return CannedResponse{204};
    });

    const std::optional<qint64> alone =
        awaitTask(tester.measureServer(byName("trojan"), settings()));
    ASSERT_TRUE(alone.has_value());
    EXPECT_LT(*alone, XrayLatencyTester::kSingleProbeTimeout.count() / 2);
    expectNothingLeft(latencyPid);

    latencyPid = 0;
    const std::optional<qint64> bridged =
        awaitTask(tester.measureServer(byName("vless"), settings(true), byName("vmess")));
    ASSERT_TRUE(bridged.has_value());
    expectNothingLeft(latencyPid);

    // A dead bridge takes the server behind it down with it.
    latencyPid = 0;
    EXPECT_EQ(awaitTask(tester.measureServer(byName("vless"), settings(true), byName("dead"))),
              std::nullopt);
    EXPECT_FALSE(rig_.handler.state().latencyRunning());
    EXPECT_EQ(target_.requests().size(), 2u);
}

// The Home tab's group latency test with the proxy type: the runner does not measure by itself,
// so the group goes through the latency core in one chunk, each result stored as it comes.
TEST_F(LatencyEndToEndTest, AHomeGroupIsTestedThroughTheLatencyCore) {
    XrayLatencyTester tester(rig_.channel, scheduler_);
    RealGroupLatencyProbes probes(tester);
    orvane::test::ScriptedServerRepository repository;
    const QString url = QStringLiteral("https://group.example/sub");
    for (ServerProfile server : servers_) {
        ServerProfile::Fields fields = server.fields();
        fields.subscribeUrl = url;
        repository.servers.emplace_back(fields);
    }
    AllServersProvider servers(repository);
    awaitTask(servers.get());
    SelectedServerController selection(servers);
    PingResultsProvider results;
    FixedSettings appSettings(
        settings().copyWith(AppSettings::Changes{.pingType = PingType::proxy}));
    AsyncValue<SubscriptionList> subscriptions(&noSubscriptions);
    QStringList snackBars;
    int stores = 0;
    QObject::connect(&results, &HolderBase::changed, [&] { ++stores; });
    HomeServerGroupsViewModel vm(HomeServerGroupsDependencies{
        .servers = servers,
        .subscriptions = subscriptions,
        .pingResults = results,
        .selection = selection,
        .settings = appSettings,
        .serverRepository = repository,
        .subscriptionRepository = [] { return std::shared_ptr<SubscriptionRepository>(); },
        .isConnected = [] { return false; },
        .switchConnection = [](const ServerProfile&) {},
        .confirmDelete = [](ConfirmDialogContent) { return noAnswer(); },
        .showSnackBar = [&](const QString& text) { snackBars.append(text); },
        .latency = probes,
        .now = [this] { return scheduler_.now(); },
    });

    vm.pingGroup(url);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.group(url)->testing(); }, 60000));
    EXPECT_EQ(tester.nativeMeasureSupported(), std::optional<bool>(false));
    EXPECT_EQ(stores, static_cast<int>(servers_.size()));  // one by one
    for (const char* live : {"vmess", "vless", "trojan", "ss", "socks"}) {
        SCOPED_TRACE(live);
        EXPECT_GE(results.value().at(ids_.at(live)), 0);
    }
    EXPECT_EQ(results.value().at(ids_.at("dead")), -1);
    EXPECT_EQ(results.value().at(ids_.at("silent")), -1);
    EXPECT_TRUE(snackBars.isEmpty());
    EXPECT_FALSE(rig_.handler.state().latencyRunning());
}

}  // namespace
}  // namespace orvane::runner
