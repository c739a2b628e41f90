// `connect-script FILE`: runs the connection holder in virtual time against a scripted VPN
// repository, server list and probes, over real stores, as FILE describes, and prints one JSON
// line per event with its time in milliseconds.
//
// FILE is a JSON map:
//   "store":      folder of the stores (default: a temporary folder)
//   "settings":   put over the stored settings map before the start
//   "locale":     language of the messages, "ru" (default) or "en"
//   "selected":   stored as the selected server's id before the start
//   "servers":    the server list, each a stored server map
//   "repository": {"connectMs", "disconnectMs", "isConnectedMs", "connected",
//                  "failing": {server id: error text}}
//   "probes":     {"deadPorts": ["host:port"], "tcpMs", "tunnelAlive", "tunnelCheckMs"}
//   "actions":    [{"at": ms, "do": "connect", "server": id, "fastSwitch": bool}
//                  | {"at", "do": "disconnect" | "forceStop"}
//                  | {"at", "do": "tunnelAlive", "value": bool}
//                  | {"at", "do": "stats", "connected", "upload", "download"}
//                  | {"at", "do": "servers", "servers": [...]}  (a new list, loaded again)
//                  | {"at", "do": "select", "server": id or null}]
//   "until":      ms to run (default: 10 s after the last action)

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/async/spawn.h"
#include "app/core/log/developer_log.h"
#include "app/core/log/log_service.h"
#include "app/core/platform/protected_store.h"
#include "app/core/storage/app_local_storage.h"
#include "app/core/storage/kv_store.h"
#include "app/core/storage/storage_encryption.h"
#include "app/core/utils/errors.h"
#include "app/core/utils/json.h"
#include "app/core/utils/utf8.h"
#include "app/data/datasources/preset_local_datasource.h"
#include "app/l10n/app_locale.h"
#include "app/presentation/providers/connection/connect_notifier.h"
#include "tests/fakes/fake_scheduler.h"
#include "tests/fakes/scripted_connection.h"
#include "tools/orvanetool/command.h"

namespace orvane::tool {
namespace {

using namespace std::chrono_literals;

std::string utf8(const QString& text) {
    return encodeUtf8String(text);
}

std::chrono::milliseconds msOf(const Json& map, const char* key) {
    return std::chrono::milliseconds(map.value(key, std::int64_t{0}));
}

std::vector<ServerProfile> serversOf(const Json& list) {
    std::vector<ServerProfile> servers;
    for (const Json& map : list) {
        servers.push_back(ServerProfile::fromMap(map));
    }
    return servers;
}

Json textsOrNull(const std::optional<QStringList>& texts) {
    if (!texts) {
        return nullptr;
    }
    Json list = Json::array();
    for (const QString& text : *texts) {
        list.push_back(utf8(text));
    }
    return list;
}

// Everything the script runs in, and the printer of its events.
class ScriptRun {
  public:
    ScriptRun(ToolIo& io, const QString& storeDir)
        : io_(io),
          protected_(QDir(storeDir).filePath(QStringLiteral("protected_store.json"))),
          storage_(protected_, storeDir, storeDir) {}

    QCoro::Task<void> open() {
        co_await storage_.initialize();
        settings_ = std::make_unique<AppSettingsNotifier>(storage_.settingsBox(), protected_);
        co_await settings_->loaded();
    }

    void build() {
        presets_ = std::make_unique<PresetNotifier>(presetSource_);
        servers_ = std::make_unique<AllServersProvider>(serverRepo_);
        selection_ = std::make_unique<SelectedServerController>(*servers_);
        isConnected_ = std::make_unique<IsConnectedProvider>(vpn_);
        stats_ = std::make_unique<VpnStatsProvider>(vpn_);
        notifier_ = std::make_unique<ConnectNotifier>(
            ConnectDependencies{vpn_, probes_, clock_, *settings_, *presets_, *servers_,
                                *selection_, phase_, toast_, *isConnected_, *stats_});
        listeners_.push_back(phase_.listen([this](const VpnPhase*, const VpnPhase& next) {
            print({{"event", "phase"}, {"value", utf8(memberName(next))}});
        }));
        listeners_.push_back(toast_.listen([this](const VpnToast*, const VpnToast& next) {
            if (next.text) {
                print({{"event", "toast"}, {"text", utf8(*next.text)}});
            }
        }));
        listeners_.push_back(
            notifier_->listen([this](const ConnectStatus*, const ConnectStatus& next) {
                Json line = {{"event", "value"},
                             {"value", next.isLoading()  ? "loading"
                                       : next.hasError() ? "error"
                                                         : "data"}};
                if (next.hasError()) {
                    line["error"] = utf8(next.errorText());
                }
                print(line);
            }));
        listeners_.push_back(selection_->listen(
            [this](const std::optional<ServerProfile>*, const std::optional<ServerProfile>& next) {
                const auto stored =
                    KvStore::find(store_names::settings)->get(SelectedServerController::kStoreKey);
                print({{"event", "selected"},
                       {"id", next ? Json(utf8(next->id())) : Json(nullptr)},
                       {"stored", stored ? *stored : Json(nullptr)}});
            }));
    }

    void print(Json line) {
        Json out = {
            {"t",
             std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now() - start_).count()}};
        out.update(line);
        io_.out << QString::fromStdString(toCompactJson(out)) << '\n';
    }

    void printCall(const test::ScriptedVpnRepository::Call& call) {
        Json line = {{"event", "call"}, {"method", utf8(call.method)}};
        if (call.server) {
            line["server"] = utf8(call.server->id());
            line["bridge"] =
                call.options.bridge ? Json(utf8(call.options.bridge->id())) : Json(nullptr);
            line["preset"] =
                call.options.preset ? Json(utf8(call.options.preset->name())) : Json(nullptr);
            line["allowedApps"] = textsOrNull(call.options.allowedApps);
            line["disallowedApps"] = textsOrNull(call.options.disallowedApps);
        }
        print(line);
    }

    void close() {
        listeners_.clear();
        notifier_.reset();
        selection_.reset();
        stats_.reset();
        isConnected_.reset();
        servers_.reset();
        presets_.reset();
        settings_.reset();
    }

    ToolIo& io_;
    FileProtectedStore protected_;
    AppLocalStorage storage_;
    test::FakeScheduler clock_;
    TimePoint start_ = clock_.now();
    test::ScriptedVpnRepository vpn_{clock_};
    test::ScriptedServerRepository serverRepo_;
    test::ScriptedProbes probes_{clock_};
    PresetLocalDataSource presetSource_;
    std::unique_ptr<AppSettingsNotifier> settings_;
    std::unique_ptr<PresetNotifier> presets_;
    std::unique_ptr<AllServersProvider> servers_;
    std::unique_ptr<SelectedServerController> selection_;
    VpnPhaseProvider phase_;
    VpnToastProvider toast_;
    std::unique_ptr<IsConnectedProvider> isConnected_;
    std::unique_ptr<VpnStatsProvider> stats_;
    std::unique_ptr<ConnectNotifier> notifier_;
    std::vector<ListenerHandle> listeners_;
};

// The holder's log lines as they are written, at their virtual time.
class LogPrinter final : public DeveloperLog {
  public:
    explicit LogPrinter(ScriptRun& run) : run_(run) {}
    void write(const QString& message, int level, const QString& name) override {
        if (name != ConnectNotifier::kLogTag) {
            return;
        }
        const char* letter = level >= 1000 ? "E" : level >= 900 ? "W" : level >= 800 ? "I" : "D";
        run_.print({{"event", "log"}, {"level", letter}, {"message", utf8(message)}});
    }

  private:
    ScriptRun& run_;
};

std::optional<ServerProfile> serverById(const std::vector<ServerProfile>& servers, const Json& id) {
    if (!id.is_string()) {
        return std::nullopt;
    }
    const QString wanted = QString::fromStdString(id.get<std::string>());
    for (const ServerProfile& server : servers) {
        if (server.id() == wanted) {
            return server;
        }
    }
    throw FormatError("no server with the id \"" + id.get<std::string>() + "\"");
}

void perform(ScriptRun& run, const Json& action) {
    const std::string what = action.value("do", "");
    if (what == "connect") {
        const auto server = serverById(run.serverRepo_.servers, action.value("server", Json()));
        if (!server) {
            throw FormatError("connect needs a server id");
        }
        spawn(run.notifier_->connect(*server, action.value("fastSwitch", false)), "connect");
    } else if (what == "disconnect") {
        spawn(run.notifier_->disconnect(), "disconnect");
    } else if (what == "forceStop") {
        run.notifier_->forceStop();
    } else if (what == "tunnelAlive") {
        run.probes_.tunnelAlive = action.value("value", true);
    } else if (what == "stats") {
        run.vpn_.publishStats(
            VpnStats(VpnStats::Fields{.connected = action.value("connected", true),
                                      .uploadRate = action.value("upload", std::int64_t{0}),
                                      .downloadRate = action.value("download", std::int64_t{0}),
                                      .serverLabel = {},
                                      .elapsed = {}}));
    } else if (what == "servers") {
        run.serverRepo_.servers = serversOf(action.value("servers", Json::array()));
        run.servers_->invalidate();
    } else if (what == "select") {
        run.selection_->select(serverById(run.serverRepo_.servers, action.value("server", Json())));
    } else {
        throw FormatError("unknown action \"" + what + "\"");
    }
}

void settle() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
    }
}

QCoro::Task<int> connectScriptCommand(QStringList args, ToolIo& io) {
    if (args.size() != 1) {
        co_return kExitUsage;
    }
    QFile file(args.front());
    if (!file.open(QIODevice::ReadOnly)) {
        throw StateError("cannot read " + args.front().toStdString());
    }
    const Json script = parseUntrustedJson(file.readAll().toStdString());
    if (!script.is_object()) {
        throw FormatError("the script is not a JSON map");
    }
    QTemporaryDir temporary;
    const QString storeDir = script.contains("store")
                                 ? QString::fromStdString(script["store"].get<std::string>())
                                 : temporary.path();
    std::vector<Json> actions;
    const Json scripted = script.value("actions", Json::array());
    for (const Json& action : scripted) {
        actions.push_back(action);
    }
    std::stable_sort(actions.begin(), actions.end(), [](const Json& a, const Json& b) {
        return a.value("at", std::int64_t{0}) < b.value("at", std::int64_t{0});
    });
    const std::int64_t until = script.value(
        "until", (actions.empty() ? 0 : actions.back().value("at", std::int64_t{0})) + 10000);

    ScriptRun run(io, storeDir);
    LogPrinter logPrinter(run);
    DeveloperLog* const developerLog = appLog().developerLog();
    setEscapedErrorHandler([&io](const std::string& what, const std::string& error) {
        io.err << QString::fromStdString(what) << ": " << QString::fromUtf8(error) << '\n';
    });
    std::exception_ptr failure;
    try {
        co_await run.open();
        if (script.contains("settings")) {
            co_await run.settings_->applyRemotePatch(script["settings"]);
        }
        CurrentAppLocale::setLocale(
            AppLocale(QString::fromStdString(script.value("locale", std::string("ru")))));
        if (script.contains("selected")) {
            KvStore::find(store_names::settings)
                ->put(SelectedServerController::kStoreKey, script["selected"]);
        }
        const Json repository = script.value("repository", Json::object());
        run.vpn_.connectTime = msOf(repository, "connectMs");
        run.vpn_.disconnectTime = msOf(repository, "disconnectMs");
        run.vpn_.isConnectedTime = msOf(repository, "isConnectedMs");
        run.vpn_.connected = repository.value("connected", false);
        const Json failing = repository.value("failing", Json::object());
        for (const auto& [id, error] : failing.items()) {
            run.vpn_.failingServers[QString::fromStdString(id)] =
                QString::fromStdString(error.get<std::string>());
        }
        const Json probes = script.value("probes", Json::object());
        const Json deadPorts = probes.value("deadPorts", Json::array());
        for (const Json& port : deadPorts) {
            run.probes_.deadPorts.append(QString::fromStdString(port.get<std::string>()));
        }
        if (probes.contains("tcpMs")) {
            run.probes_.tcpTime = msOf(probes, "tcpMs");
        }
        run.probes_.tunnelAlive = probes.value("tunnelAlive", true);
        run.probes_.tunnelCheckTime = msOf(probes, "tunnelCheckMs");
        run.serverRepo_.servers = serversOf(script.value("servers", Json::array()));

        appLog().setDeveloperLog(&logPrinter);
        run.vpn_.onCall = [&run](const test::ScriptedVpnRepository::Call& call) {
            run.printCall(call);
        };
        run.probes_.onTcpProbe = [&run](const test::ScriptedProbes::TcpProbe& probe) {
            run.print({{"event", "call"},
                       {"method", "pingTcp"},
                       {"host", utf8(probe.host)},
                       {"port", probe.port}});
        };
        run.probes_.onTunnelCheck = [&run](const test::ScriptedProbes::TunnelCheck& check) {
            run.print({{"event", "call"},
                       {"method", "isTunnelAlive"},
                       {"urls", textsOrNull(check.urls)},
                       {"port", check.port},
                       {"authenticated", check.username.has_value()}});
        };
        run.build();
        settle();

        std::size_t next = 0;
        std::int64_t now = 0;
        while (now <= until) {
            while (next < actions.size() && actions[next].value("at", std::int64_t{0}) <= now) {
                perform(run, actions[next++]);
                settle();
            }
            std::int64_t step = 10;
            if (next < actions.size()) {
                step =
                    std::min<std::int64_t>(step, actions[next].value("at", std::int64_t{0}) - now);
            }
            step = std::max<std::int64_t>(step, 1);
            if (now + step > until) {
                break;
            }
            run.clock_.advance(std::chrono::milliseconds(step));
            now += step;
            settle();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    appLog().setDeveloperLog(developerLog);
    run.vpn_.onCall = nullptr;
    run.probes_.onTcpProbe = nullptr;
    run.probes_.onTunnelCheck = nullptr;
    run.close();
    setEscapedErrorHandler(nullptr);
    for (const QString& name :
         {store_names::settings, store_names::customPresets, store_names::subscriptions,
          store_names::servers, store_names::deviceParamsPresets}) {
        if (auto store = KvStore::find(name)) {
            store->close();
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return 0;
}

const CommandRegistration connectScript{
    {"connect-script", "FILE",
     "run connection control in virtual time against the scripted repository, servers, probes "
     "and stores that FILE describes, printing one JSON line per event with its time in ms",
     &connectScriptCommand}};

}  // namespace
}  // namespace orvane::tool
