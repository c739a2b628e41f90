// The remote-support commands, over the "settings" store in DIR and the owner-only protected
// store file DIR/protected_store.json (the user's own keychain is never touched):
//   support exec --store DIR --scopes LIST COMMAND_JSON
//       runs one command as a session granted LIST would (comma-separated scopes) and prints
//       the result that would be reported, the journal entry of an applied patch, then the
//       settings map
//   support session --api URL --store DIR --scopes LIST [--project ID] [--polls N] [--ca FILE]
//       resumes the saved session or requests one, printing each state as it changes; with
//       --polls it stops after N polls and leaves the session saved, else it runs until the
//       session ends
//   support restore --store DIR
//       prints what a start would resume, changing nothing; the token itself is never printed

#include <QDir>

#include <chrono>
#include <memory>
#include <optional>

#include "app/core/async/scheduler.h"
#include "app/core/async/spawn.h"
#include "app/core/platform/protected_store.h"
#include "app/core/services/remote_support_data_source.h"
#include "app/core/services/remote_support_session.h"
#include "app/core/storage/kv_store.h"
#include "app/core/utils/errors.h"
#include "app/core/utils/json.h"
#include "app/core/utils/utf8.h"
#include "app/presentation/providers/settings/app_settings_notifier.h"
#include "app/presentation/providers/support/remote_support_notifier.h"
#include "app/presentation/providers/support/support_command_runner.h"
#include "tools/orvanetool/command.h"
#include "tools/orvanetool/maker_options.h"

namespace orvane::tool {
namespace {

Json textArray(const QStringList& texts) {
    Json list = Json::array();
    for (const QString& text : texts) {
        list.push_back(encodeUtf8String(text));
    }
    return list;
}

Json stateJson(const RemoteSupportState& state) {
    Json changes = Json::array();
    for (const SupportChange& change : state.changes) {
        changes.push_back(change.toJson());
    }
    return Json{{"phase", encodeUtf8String(supportPhaseName(state.phase))},
                {"mode", encodeUtf8String(supportConnectModeName(state.mode))},
                {"code", state.code ? Json(encodeUtf8String(*state.code)) : Json()},
                {"scopes", textArray(state.scopes)},
                {"developerConnected", state.developerConnected},
                {"projectId", state.projectId ? Json(encodeUtf8String(*state.projectId)) : Json()},
                {"changes", std::move(changes)}};
}

void printJson(const Json& value, ToolIo& io) {
    io.out << decodeUtf8Lossy(toCompactJson(value)) << '\n';
    io.out.flush();
}

QStringList scopeList(const QString& text) {
    return text.split(u',', Qt::SkipEmptyParts);
}

QString protectedStorePath(const QString& folder) {
    return QDir(folder).absoluteFilePath(QStringLiteral("protected_store.json"));
}

// The holders' escaped errors (a settings load that failed) go to the command's error output.
struct Stores {
    explicit Stores(const QString& folder)
        : settings(KvStore::open({QStringLiteral("settings"), folder, nullptr})),
          protectedStore(protectedStorePath(folder)) {
        setEscapedErrorHandler([](const std::string& what, const std::string& error) {
            ToolIo io;
            io.err << QString::fromStdString(what) << ": " << QString::fromUtf8(error) << '\n';
        });
    }
    ~Stores() {
        setEscapedErrorHandler(nullptr);
        settings->close();
    }
    Stores(const Stores&) = delete;
    Stores& operator=(const Stores&) = delete;

    std::shared_ptr<KvStore> settings;
    FileProtectedStore protectedStore;
};

QCoro::Task<int> execCommand(QStringList args, QString folder, QString scopes, ToolIo& io) {
    if (args.size() != 1) {
        co_return kExitUsage;
    }
    const Json command = parseUntrustedJson(encodeUtf8String(args[0]));
    Stores stores(folder);
    QtScheduler clock;
    AppSettingsNotifier settings(stores.settings, stores.protectedStore);
    co_await settings.loaded();
    SupportCommandRunner runner(settings, clock);
    auto run = runner.run(scopeList(scopes), command);
    const std::optional<SupportCommandOutcome> outcome = co_await std::move(run);
    if (!outcome) {
        io.out << "ignored: a command's id must be above 0\n";
    } else {
        printJson(Json{{"commandId", outcome->id},
                       {"status", encodeUtf8String(outcome->status)},
                       {"result", outcome->result}},
                  io);
        if (outcome->change) {
            printJson(Json{{"change", outcome->change->toJson()}}, io);
        }
    }
    printJson(settings.value().toMap(), io);
    co_return outcome && outcome->status == SupportCommandRunner::kError ? kExitFailure : 0;
}

QCoro::Task<int> sessionCommand(QStringList args, QString folder, QString scopes, ToolIo& io) {
    bool bad = false;
    const QString project = takeOption(args, QStringLiteral("--project"), bad);
    const QString polls = takeOption(args, QStringLiteral("--polls"), bad);
    const bool apiGiven = args.contains(QStringLiteral("--api"));
    const MakerHosts hosts = takeMakerHostOptions(args, bad);
    bool pollsOk = true;
    const int pollCount = polls.isEmpty() ? 0 : polls.toInt(&pollsOk);
    if (bad || !apiGiven || !args.isEmpty() || !pollsOk || (!polls.isEmpty() && pollCount < 1)) {
        co_return kExitUsage;
    }
    Stores stores(folder);
    // Calls still under way when the command returns hold on to the clock until they end.
    static QtScheduler clock;
    AppSettingsNotifier settings(stores.settings, stores.protectedStore);
    RemoteSupportNotifier support(std::make_shared<RemoteSupportDataSource>(clock, hosts), settings,
                                  stores.settings, stores.protectedStore, clock);
    bool ended = false;
    const ListenerHandle listening =
        support.listen([&](const RemoteSupportState* previous, const RemoteSupportState& next) {
            printJson(stateJson(next), io);
            ended = previous && previous->phase != SupportPhase::idle &&
                    (next.phase == SupportPhase::idle || next.phase == SupportPhase::error);
        });
    co_await support.restored();
    if (!support.hasSession()) {
        // Arguments made apart from the co_await: a temporary inside a conditional there is
        // destroyed twice by this compiler.
        const SupportConnectMode mode =
            project.isEmpty() ? SupportConnectMode::code : SupportConnectMode::project;
        std::optional<QString> projectId;
        if (!project.isEmpty()) {
            projectId = project;
        }
        auto request = support.requestSupport(mode, projectId, scopeList(scopes));
        co_await std::move(request);
    }
    // The first poll runs at once, each further one an interval later; the last gets a moment
    // to be answered.
    const auto until =
        pollCount > 0
            ? std::chrono::milliseconds(RemoteSupportNotifier::kPollInterval) * (pollCount - 1) +
                  std::chrono::seconds(2)
            : std::chrono::milliseconds::max();
    const auto start = std::chrono::steady_clock::now();
    while (!ended && support.hasSession() && std::chrono::steady_clock::now() - start < until) {
        co_await clock.delay(std::chrono::milliseconds(100));
    }
    co_return support.value().phase == SupportPhase::error ? kExitFailure : 0;
}

QCoro::Task<int> restoreCommand(QStringList args, QString folder, ToolIo& io) {
    if (!args.isEmpty()) {
        co_return kExitUsage;
    }
    QString damage;
    const auto entries = KvStore::readOnly(
        KvStore::storeFilePath(folder, QStringLiteral("settings")), nullptr, &damage);
    std::optional<Json> map;
    for (const auto& [key, value] : entries) {
        if (key == StoreKey(SavedSupportSession::kSavedSessionKey)) {
            map = value;
        }
    }
    if (!map || !map->is_object()) {
        io.out << "nothing to resume: no saved session\n";
        co_return 0;
    }
    FileProtectedStore protectedStore(protectedStorePath(folder));
    const std::optional<QString> kept =
        co_await protectedStore.read(SavedSupportSession::kTokenKey);
    const bool protectedToken = kept && !kept->isEmpty();
    const Json& legacy = jsonValueAt(*map, "appToken");
    // The same order as at start: the token first, then the session it belongs to.
    try {
        if (!legacy.is_null() && !legacy.is_string()) {
            throw TypeError("Support session: \"appToken\" must be a text, not " +
                            std::string(jsonKindName(legacy)));
        }
        const bool legacyToken =
            legacy.is_string() && !legacy.get_ref<const std::string&>().empty();
        if (!protectedToken && !legacyToken) {
            io.out << "nothing to resume: no session token\n";
            co_return 0;
        }
        const SavedSupportSession saved = SavedSupportSession::fromMap(*map);
        RemoteSupportState state;
        state.phase = SupportPhase::pending;
        state.mode = saved.mode;
        state.code = saved.code;
        state.scopes = saved.scopes;
        state.projectId = saved.projectId;
        state.changes = saved.changes;
        printJson(Json{{"resumes", stateJson(state)},
                       {"token", protectedToken ? "protected store" : "legacy appToken"},
                       {"rewritesLegacyToken", map->contains("appToken")}},
                  io);
    } catch (const std::exception& error) {
        io.out << "dropped at start: " << QString::fromUtf8(error.what()) << '\n';
    }
    co_return 0;
}

QCoro::Task<int> supportCommand(QStringList args, ToolIo& io) {
    bool bad = false;
    const QString folder = takeOption(args, QStringLiteral("--store"), bad);
    const bool scoped = args.contains(QStringLiteral("--scopes"));
    const QString scopes = takeOption(args, QStringLiteral("--scopes"), bad);
    if (bad || folder.isEmpty() || args.isEmpty()) {
        co_return kExitUsage;
    }
    const QString action = args.takeFirst();
    if (action == u"exec" && scoped) {
        co_return co_await execCommand(std::move(args), folder, scopes, io);
    }
    if (action == u"session" && scoped) {
        co_return co_await sessionCommand(std::move(args), folder, scopes, io);
    }
    if (action == u"restore" && !scoped) {
        co_return co_await restoreCommand(std::move(args), folder, io);
    }
    co_return kExitUsage;
}

const CommandRegistration support{
    {"support",
     "exec --store DIR --scopes LIST COMMAND_JSON | session --api URL --store DIR --scopes LIST "
     "[--project ID] [--polls N] [--ca FILE] | restore --store DIR",
     "remote support over the settings store in DIR (protected store: DIR/protected_store.json): "
     "run one command within the scopes LIST (comma-separated), run a session against the "
     "support API, or show what a start would resume",
     &supportCommand}};

}  // namespace
}  // namespace orvane::tool
