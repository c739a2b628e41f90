// `routing apply LINK --store DIR [--locale ru|en]`: applies a routing link to the presets and
// settings in DIR as the application does, and prints the outcome's message, `usePreset` and
// `activePresetIds`.
// `subscriptions due --store DIR [--at TIME]`: the URLs of the subscriptions in DIR that a normal
// auto-update pass at TIME (ISO 8601; now when absent) would refresh, in the order it would.

#include <QDateTime>
#include <QDir>

#include <exception>
#include <memory>
#include <optional>

#include "app/core/async/scheduler.h"
#include "app/core/async/spawn.h"
#include "app/core/platform/local_auth.h"
#include "app/core/platform/protected_store.h"
#include "app/core/storage/app_local_storage.h"
#include "app/core/storage/kv_store.h"
#include "app/core/utils/errors.h"
#include "app/core/utils/json.h"
#include "app/core/utils/utf8.h"
#include "app/l10n/app_locale.h"
#include "app/presentation/providers/subscriptions/routing_importer.h"
#include "app/presentation/providers/subscriptions/subscription_auto_updater.h"
#include "app/presentation/state/app_container.h"
#include "channel/method_channel.h"
#include "channel/vpn_channel_api.h"
#include "tools/orvanetool/command.h"

namespace orvane::tool {

namespace {

// Looks each store up by name among those open in this process, so no handles need passing; a name
// for which find gives null is skipped, which covers a command that stopped before opening it.
void closeStores() {
    for (const QString& name :
         {store_names::settings, store_names::customPresets, store_names::subscriptions,
          store_names::servers, store_names::deviceParamsPresets}) {
        if (auto store = KvStore::find(name)) {
            store->close();
        }
    }
}

// The application's holders over the stores in DIR (protected store: DIR/protected_store.json),
// for the length of one command.
struct StoresInFolder {
    // The folder is given to the storage twice, and the protected store file lies in that same
    // folder. The stores still have to be brought up with storage.initialize(), which both
    // commands await first.
    explicit StoresInFolder(const QString& dir)
        : protectedStore(QDir(dir).filePath(QStringLiteral("protected_store.json"))),
          storage(protectedStore, dir, dir) {}
    // A destructor's body runs before its members go, so the stores are closed while storage and
    // protectedStore still exist.
    ~StoresInFolder() { closeStores(); }

    QtScheduler scheduler;
    MethodChannel channel{kVpnChannelName};
    // Never asked.
    std::unique_ptr<LocalAuth> localAuth = createLocalAuth();
    // Must stay declared above storage: members are built in declaration order, and storage is
    // constructed from this one.
    FileProtectedStore protectedStore;
    AppLocalStorage storage;
};

// A text with no UTC offset is read as local time. For example, "1970-01-01T00:00:01.500Z" gives
// 1500 ms since the epoch; a text that Qt cannot read gives nullopt.
std::optional<TimePoint> parseTime(const QString& text) {
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid()) {
        return std::nullopt;
    }
    return TimePoint(std::chrono::milliseconds(time.toMSecsSinceEpoch()));
}

QCoro::Task<int> dueCommand(QStringList args, ToolIo& io) {
    bool bad = false;
    const QString storeDir = takeOption(args, QStringLiteral("--store"), bad);
    const QString atText = takeOption(args, QStringLiteral("--at"), bad);
    // takeOption removes what it finds, so only the word "due" may be left; "due extra --store
    // DIR" leaves two words and is refused.
    if (bad || storeDir.isEmpty() || args != QStringList{QStringLiteral("due")}) {
        co_return kExitUsage;
    }
    const std::optional<TimePoint> at = atText.isEmpty() ? std::nullopt : parseTime(atText);
    // An absent time and an unreadable one both leave `at` empty. Testing the text again tells
    // them apart, or a mistyped time would quietly mean now.
    if (!atText.isEmpty() && !at) {
        io.err << "not a time: " << atText << '\n';
        co_return kExitUsage;
    }

    StoresInFolder stores(storeDir);
    auto start = stores.storage.initialize();
    co_await std::move(start);
    SubscriptionLocalDataSource subscriptions(stores.storage);
    auto read = subscriptions.getAll();
    const std::vector<Subscription> all = co_await std::move(read);
    // Taken once, so every subscription is judged against the same instant.
    const TimePoint now = at.value_or(stores.scheduler.now());
    // Keeps the order getAll gave. When nothing is due, nothing is printed and the exit code is
    // still 0.
    for (const Subscription& subscription : all) {
        if (isDueForAutoUpdate(subscription, now)) {
            io.out << subscription.url() << '\n';
        }
    }
    co_return 0;
}

// Leaves "due" in args, because dueCommand checks for it itself.
QCoro::Task<int> subscriptionsCommand(QStringList args, ToolIo& io) {
    if (!args.isEmpty() && args.front() == u"due") {
        co_return co_await dueCommand(std::move(args), io);
    }
    co_return kExitUsage;
}

const CommandRegistration subscriptions{
    {"subscriptions", "due --store DIR [--at TIME]",
     "print the URLs of the subscriptions in DIR that a timed auto-update at TIME (ISO 8601, "
     "default now) would refresh, in the order it would",
     &subscriptionsCommand}};

}  // namespace

// Lies outside the unnamed namespace, so other source files can call it; the registration above
// does not reach it. The caller must strip the command words first, since after the options only
// LINK may remain.
QCoro::Task<int> routingApplyCommand(QStringList args, ToolIo& io) {
    bool bad = false;
    const QString storeDir = takeOption(args, QStringLiteral("--store"), bad);
    const QString localeName = takeOption(args, QStringLiteral("--locale"), bad);
    if (bad || storeDir.isEmpty() || args.size() != 1 ||
        !(localeName.isEmpty() || localeName == u"ru" || localeName == u"en")) {
        co_return kExitUsage;
    }
    const AppStrings strings(localeName.isEmpty() ? AppLocale() : AppLocale(localeName));

    StoresInFolder stores(storeDir);
    // A settings load that fails is reported here rather than in a crash log.
    setEscapedErrorHandler([&io](const std::string& what, const std::string& error) {
        io.err << QString::fromStdString(what) << ": " << QString::fromUtf8(error) << '\n';
    });
    // Holds an exception until the escaped-error handler has been taken off; it is then rethrown
    // to the caller.
    std::exception_ptr failure;
    int exitCode = 0;
    try {
        auto start = stores.storage.initialize();
        co_await std::move(start);
        // Lives inside the try block, so it is destroyed before the handler is removed and before
        // `stores` closes the stores it works on. `settings` refers into it and is valid only in
        // this block.
        AppContainer container(PlatformBundle{stores.storage, stores.protectedStore,
                                              stores.scheduler, stores.channel, *stores.localAuth});
        AppSettingsNotifier& settings = container.get<AppSettingsNotifier>();
        // The import has to start from the settings stored in DIR, so their load is awaited before
        // the link is applied.
        co_await settings.loaded();
        auto apply = container.get<RoutingImporter>().applyLink(args.front());
        const RoutingImportOutcome outcome = co_await std::move(apply);
        io.out << outcome.message(strings) << '\n';
        // Read after the import from the same notifier, so this and the ids below show the state
        // the link left behind.
        io.out << "usePreset " << (settings.value().usePreset() ? "true" : "false") << '\n';
        Json active = Json::array();
        for (const QString& id : settings.value().activePresetIds()) {
            active.push_back(encodeUtf8String(id));
        }
        io.out << "activePresetIds " << QString::fromStdString(toCompactJson(active)) << '\n';
        // Only an invalid link makes the command fail here; any other status exits with 0, and its
        // message tells the outcome.
        exitCode = outcome.status == RoutingImportStatus::invalid ? kExitFailure : 0;
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached on success and on failure alike. The handler captures io by reference, so it must
    // not stay installed after this command ends.
    setEscapedErrorHandler(nullptr);
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return exitCode;
}

}  // namespace orvane::tool
