// `settings show|set KEY JSON|toggle-preset ID|restore FILE|patch JSON --store DIR`: the settings
// holder of the application over the stores in DIR (the protected store as
// DIR/protected_store.json). Every form prints the settings afterwards: the stored map followed
// by the two credentials.

#include <QDir>
#include <QFile>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/core/async/scheduler.h"
#include "app/core/async/spawn.h"
#include "app/core/platform/local_auth.h"
#include "app/core/platform/protected_store.h"
#include "app/core/storage/app_local_storage.h"
#include "app/core/utils/errors.h"
#include "app/core/utils/json.h"
#include "app/core/utils/utf8.h"
#include "app/presentation/providers/settings/app_settings_notifier.h"
#include "app/presentation/state/app_container.h"
#include "channel/method_channel.h"
#include "channel/vpn_channel_api.h"
#include "tools/orvanetool/command.h"

namespace orvane::tool {
namespace {

using Setter = std::function<QCoro::Task<void>(AppSettingsNotifier&, const Json&)>;

// Does not return, so the callers can read the value right after their check, knowing that its
// kind fits. A text given for socksPort produces "socksPort takes an integer, not " followed by
// the kind of the value.
[[noreturn]] void wrongKind(const std::string& key, const char* wanted, const Json& value) {
    throw FormatError(key + " takes " + wanted + ", not " + jsonKindName(value));
}

// Nothing is converted: 1 and "true" are refused like any other kind that is not a boolean.
bool asBool(const std::string& key, const Json& value) {
    if (!value.is_boolean()) {
        wrongKind(key, "a boolean", value);
    }
    return value.get<bool>();
}

std::int64_t asInteger(const std::string& key, const Json& value) {
    // Judges the JSON kind, not the numeric value: 1080 passes, 1080.0 does not. The range is not
    // looked at here.
    if (!value.is_number_integer()) {
        wrongKind(key, "an integer", value);
    }
    return value.get<std::int64_t>();
}

QString asText(const std::string& key, const Json& value) {
    if (!value.is_string()) {
        wrongKind(key, "a text", value);
    }
    return decodeUtf8Lossy(value.get_ref<const std::string&>());
}

QStringList asTextList(const std::string& key, const Json& value) {
    if (!value.is_array()) {
        wrongKind(key, "a list of texts", value);
    }
    QStringList list;
    for (const Json& element : value) {
        // Elements are checked under the key of the list, so a number inside activePresetIds is
        // reported as that key taking a text. An empty array gives an empty list.
        list.append(asText(key, element));
    }
    return list;
}

// E is deduced from the function passed in, so a name reader must have exactly the signature
// std::optional<E>(QStringView). A value that is no text fails in asText; a text that matches no
// member fails here, with the value quoted as JSON in the message.
template <typename E>
E asMember(const std::string& key, const Json& value,
           std::optional<E> (*fromName)(QStringView name)) {
    // The view passed to fromName points into the temporary QString, which lives until the end of
    // this statement. The reader may use it during the call but must not keep it.
    const auto member = fromName(asText(key, value));
    if (!member) {
        throw FormatError(key + " names no member: " + toCompactJson(value));
    }
    return *member;
}

// Each key of the stored map, and the credentials, to the holder's setter for it. The two-field
// setters take the other bound from the current settings.
const std::map<std::string, Setter>& setters() {
    using S = AppSettingsNotifier;
    using J = Json;
    // Built on the first call and kept until the program ends, so references and iterators into it
    // stay valid. Each entry converts the value before it calls the setter, so a value of the
    // wrong kind throws before the setting is touched. The key is repeated inside each entry
    // because the converters need it for their messages.
    static const std::map<std::string, Setter> table = {
        {"dnsPreset",
         [](S& s, const J& v) {
             return s.updateDnsPreset(asMember("dnsPreset", v, &dnsPresetFromName));
         }},
        {"customDnsServers",
         [](S& s, const J& v) { return s.updateCustomDnsServers(asText("customDnsServers", v)); }},
        {"enableBuiltinGeoRouting",
         [](S& s, const J& v) {
             return s.updateEnableBuiltinGeoRouting(asBool("enableBuiltinGeoRouting", v));
         }},
        {"socksPort",
         [](S& s, const J& v) { return s.updateSocksPort(asInteger("socksPort", v)); }},
        {"httpPort", [](S& s, const J& v) { return s.updateHttpPort(asInteger("httpPort", v)); }},
        {"socksInboundEnabled",
         [](S& s, const J& v) {
             return s.updateSocksInboundEnabled(asBool("socksInboundEnabled", v));
         }},
        {"httpInboundEnabled",
         [](S& s, const J& v) {
             return s.updateHttpInboundEnabled(asBool("httpInboundEnabled", v));
         }},
        {"allowLan", [](S& s, const J& v) { return s.updateAllowLan(asBool("allowLan", v)); }},
        {"allowInsecureSubscriptions",
         [](S& s, const J& v) {
             return s.updateAllowInsecureSubscriptions(asBool("allowInsecureSubscriptions", v));
         }},
        {"autoUpdateSubscriptions",
         [](S& s, const J& v) {
             return s.updateAutoUpdateSubscriptions(asBool("autoUpdateSubscriptions", v));
         }},
        {"autoConnectOnLaunch",
         [](S& s, const J& v) {
             return s.updateAutoConnectOnLaunch(asBool("autoConnectOnLaunch", v));
         }},
        {"autoStart", [](S& s, const J& v) { return s.updateAutoStart(asBool("autoStart", v)); }},
        {"autoFailoverEnabled",
         [](S& s, const J& v) {
             return s.updateAutoFailoverEnabled(asBool("autoFailoverEnabled", v));
         }},
        {"proxyAuthEnabled",
         [](S& s, const J& v) { return s.updateProxyAuthEnabled(asBool("proxyAuthEnabled", v)); }},
        {"proxyUsername",
         [](S& s, const J& v) { return s.updateProxyUsername(asText("proxyUsername", v)); }},
        {"proxyPassword",
         [](S& s, const J& v) { return s.updateProxyPassword(asText("proxyPassword", v)); }},
        {"pingType",
         [](S& s, const J& v) {
             return s.updatePingType(asMember("pingType", v, &pingTypeFromName));
         }},
        {"pingTestUrl",
         [](S& s, const J& v) { return s.updatePingTestUrl(asText("pingTestUrl", v)); }},
        {"serverSortMode",
         [](S& s, const J& v) {
             return s.updateServerSortMode(asMember("serverSortMode", v, &serverSortModeFromName));
         }},
        {"usePreset", [](S& s, const J& v) { return s.updateUsePreset(asBool("usePreset", v)); }},
        {"activePresetIds",
         [](S& s, const J& v) {
             return s.updateActivePresetIds(asTextList("activePresetIds", v));
         }},
        {"bridgeEnabled",
         [](S& s, const J& v) { return s.updateBridgeEnabled(asBool("bridgeEnabled", v)); }},
        {"bridgeServerId",
         [](S& s, const J& v) {
             // The one key here that accepts null, which passes nullopt to the setter. For the
             // others null is a wrong kind and throws.
             return s.updateBridgeServerId(
                 v.is_null() ? std::nullopt : std::optional(asText("bridgeServerId", v)));
         }},
        {"enableAdBlock",
         [](S& s, const J& v) { return s.updateEnableAdBlock(asBool("enableAdBlock", v)); }},
        {"enableMux", [](S& s, const J& v) { return s.updateEnableMux(asBool("enableMux", v)); }},
        {"muxConcurrency",
         [](S& s, const J& v) { return s.updateMuxConcurrency(asInteger("muxConcurrency", v)); }},
        {"muxXudpConcurrency",
         [](S& s, const J& v) {
             return s.updateMuxXudpConcurrency(asInteger("muxXudpConcurrency", v));
         }},
        {"muxXudpProxyUdp443",
         [](S& s, const J& v) {
             // Taken as plain text: unlike pingType or logLevel, no name reader checks it at this
             // point.
             return s.updateMuxXudpProxyUdp443(asText("muxXudpProxyUdp443", v));
         }},
        {"enableFragment",
         [](S& s, const J& v) { return s.updateEnableFragment(asBool("enableFragment", v)); }},
        {"fragmentPackets",
         [](S& s, const J& v) { return s.updateFragmentPackets(asText("fragmentPackets", v)); }},
        {"fragmentLengthMin",
         [](S& s, const J& v) {
             // The setter takes the minimum first, then the maximum. With 10 to 20 in force, a
             // fragmentLengthMin of 15 calls updateFragmentLength(15, 20). Changing both bounds
             // takes two runs, each passing the other bound as it stands at that time.
             return s.updateFragmentLength(asInteger("fragmentLengthMin", v),
                                           s.value().fragmentLengthMax());
         }},
        {"fragmentLengthMax",
         [](S& s, const J& v) {
             return s.updateFragmentLength(s.value().fragmentLengthMin(),
                                           asInteger("fragmentLengthMax", v));
         }},
        {"fragmentIntervalMin",
         [](S& s, const J& v) {
             return s.updateFragmentInterval(asInteger("fragmentIntervalMin", v),
                                             s.value().fragmentIntervalMax());
         }},
        {"fragmentIntervalMax",
         [](S& s, const J& v) {
             // The mirror case: the current minimum stays in first place and the new value goes
             // second. Swapping the two would exchange the bounds.
             return s.updateFragmentInterval(s.value().fragmentIntervalMin(),
                                             asInteger("fragmentIntervalMax", v));
         }},
        {"logLevel",
         [](S& s, const J& v) {
             return s.updateLogLevel(asMember("logLevel", v, &xrayLogLevelFromTextValue));
         }},
        {"splitTunnelMode",
         [](S& s, const J& v) {
             return s.updateSplitTunnelMode(
                 asMember("splitTunnelMode", v, &splitTunnelModeFromName));
         }},
        {"splitTunnelAppPackages",
         [](S& s, const J& v) {
             return s.updateSplitTunnelAppPackages(asTextList("splitTunnelAppPackages", v));
         }},
    };
    return table;
}

// The argument has to be JSON itself, so a text setting needs its quotes: abc is not JSON, "abc"
// is.
Json parseJsonArgument(const QString& text) {
    return parseUntrustedJson(encodeUtf8String(text));
}

Json readJsonFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // The two-argument form of arg fills both places in one pass, so a "%2" inside the path is
        // not replaced by the error text.
        throw AppError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    }
    const QByteArray bytes = file.readAll();
    // The view carries its length, so a zero byte does not cut the input short. It borrows from
    // bytes, which must stay alive during the parse.
    return parseUntrustedJson(std::string_view(bytes.constData(), bytes.size()));
}

void printSettings(const AppSettings& settings, ToolIo& io) {
    // A local copy: the credentials added below appear in the output without becoming part of the
    // settings object.
    Json shown = settings.toMap();
    shown["proxyUsername"] = encodeUtf8String(settings.proxyUsername());
    shown["proxyPassword"] = encodeUtf8String(settings.proxyPassword());
    io.out << decodeUtf8Lossy(toCompactJson(shown)) << '\n';
}

// What the command does once the holder has loaded.
QCoro::Task<void> runOnHolder(AppSettingsNotifier* settings, QStringList args, ToolIo* io) {
    // This and the at() calls below rely on argumentsFit having checked the count for each action.
    // "show" matches no branch and goes straight to the printing.
    const QString action = args.front();
    if (action == QLatin1String("set")) {
        const std::string key = args.at(1).toStdString();
        const auto setter = setters().find(key);
        // The key is checked before the value is parsed, so an unknown key is reported even when
        // the value is not valid JSON.
        if (setter == setters().end()) {
            throw FormatError("No setting is stored under \"" + key + "\".");
        }
        // The parsed value is a temporary that lives until the whole awaited expression is done,
        // so the reference the setter entry receives stays valid throughout.
        co_await setter->second(*settings, parseJsonArgument(args.at(2)));
    } else if (action == QLatin1String("toggle-preset")) {
        co_await settings->togglePresetId(args.at(1));
    } else if (action == QLatin1String("restore")) {
        co_await settings->restoreFromMap(readJsonFile(args.at(1)));
    } else if (action == QLatin1String("patch")) {
        // Takes the JSON from the argument itself, while restore reads it from the file the
        // argument names.
        co_await settings->applyRemotePatch(parseJsonArgument(args.at(1)));
    }
    // value() is read only after the awaited change, so the output shows the settings as the
    // holder has them afterwards.
    printSettings(settings->value(), *io);
}

// The counts include the action word: "set KEY JSON" is 3, "show" is 1. An action added to
// runOnHolder must be admitted here as well, or it ends in kExitUsage.
bool argumentsFit(const QStringList& args) {
    if (args.isEmpty()) {
        return false;
    }
    const QString& action = args.front();
    if (action == QLatin1String("show")) {
        return args.size() == 1;
    }
    if (action == QLatin1String("set")) {
        return args.size() == 3;
    }
    return (action == QLatin1String("toggle-preset") || action == QLatin1String("restore") ||
            action == QLatin1String("patch")) &&
           args.size() == 2;
}

// Builds the environment the holder needs, waits for it to load, runs one action and then takes
// everything down in a fixed order. An error is kept until the stores are closed and only then
// thrown on.
QCoro::Task<int> settingsCommand(QStringList args, ToolIo& io) {
    bool bad = false;
    const QString storeDir = takeOption(args, QStringLiteral("--store"), bad);
    // Checked before any object is made, so a wrong call does not reach the stores.
    if (bad || storeDir.isEmpty() || !argumentsFit(args)) {
        co_return kExitUsage;
    }

    // The objects from here to storage are declared outside the try block because the container is
    // built over them. It is destroyed when the block ends, while they still exist.
    QtScheduler scheduler;
    MethodChannel channel(kVpnChannelName);
    // Never asked: the settings need no confirmation of the user.
    const std::unique_ptr<LocalAuth> localAuth = createLocalAuth();
    FileProtectedStore protectedStore(
        QDir(storeDir).filePath(QStringLiteral("protected_store.json")));
    AppLocalStorage storage(protectedStore, storeDir, storeDir);
    // A load that fails is reported here rather than in a crash log.
    setEscapedErrorHandler([&io](const std::string& what, const std::string& error) {
        io.err << QString::fromStdString(what) << ": " << QString::fromUtf8(error) << '\n';
    });

    std::exception_ptr failure;
    try {
        auto start = storage.initialize();
        co_await std::move(start);
        AppContainer container(
            PlatformBundle{storage, protectedStore, scheduler, channel, *localAuth});
        AppSettingsNotifier& settings = container.get<AppSettingsNotifier>();
        // Without this wait the action could run on settings that have not yet been read from the
        // store.
        co_await settings.loaded();
        co_await runOnHolder(&settings, args, &io);
    } catch (...) {
        // Kept instead of handled here, so that the clean-up below is the same for success and
        // failure.
        failure = std::current_exception();
    }
    setEscapedErrorHandler(nullptr);
    // Runs after the container is gone, so its holders no longer exist when their stores close. A
    // store that is not open, for example because initialize failed early, is not found and is
    // skipped.
    for (const QString& name :
         {store_names::settings, store_names::customPresets, store_names::subscriptions,
          store_names::servers, store_names::deviceParamsPresets}) {
        if (auto store = KvStore::find(name)) {
            store->close();
        }
    }
    // Thrown on only now, with the stores closed. The exit status 0 is therefore reached only when
    // the action went through.
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return 0;
}

const CommandRegistration settings{
    {"settings", "show|set KEY JSON|toggle-preset ID|restore FILE|patch JSON --store DIR",
     "run the settings holder over the stores in DIR (protected store: "
     "DIR/protected_store.json) and print the settings with their credentials; set takes a "
     "key of the stored map or proxyUsername/proxyPassword, restore a file with a settings map",
     &settingsCommand}};

}  // namespace
}  // namespace orvane::tool
