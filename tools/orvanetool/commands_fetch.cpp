// `fetch URL [--mode real|random|none] [--store DIR]`: one subscription request as the
// application makes it. Without a store it prints what the server said and the servers the body
// gives; with one it runs the full refresh into the stores kept in DIR.

#include "app/core/async/scheduler.h"
#include "app/core/platform/protected_store.h"
#include "app/core/services/app_version_service.h"
#include "app/core/services/device_info_service.h"
#include "app/core/storage/app_local_storage.h"
#include "app/core/subscription/subscription_reader.h"
#include "app/core/utils/errors.h"
#include "app/core/utils/utf8.h"
#include "app/data/datasources/device_params_preset_local_datasource.h"
#include "app/data/datasources/local_server_datasource.h"
#include "app/data/datasources/remote_subscription_datasource.h"
#include "app/data/datasources/subscription_local_datasource.h"
#include "app/data/repositories/subscription_repository_impl.h"
#include "tools/orvanetool/command.h"

#include <QDir>
#include <QTemporaryDir>

#include <exception>

namespace orvane::tool {
namespace {

Json optionalText(const std::optional<QString>& text) {
    return text ? Json(encodeUtf8String(*text)) : Json(nullptr);
}

template <typename T>
Json optionalNumber(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

Json metaMap(const SubscriptionMeta& meta) {
    Json map = Json::object();
    map["title"] = optionalText(meta.title);
    map["expire"] =
        meta.expire
            ? Json(std::chrono::duration_cast<std::chrono::seconds>(meta.expire->time_since_epoch())
                       .count())
            : Json(nullptr);
    map["upload"] = optionalNumber(meta.upload);
    map["download"] = optionalNumber(meta.download);
    map["total"] = optionalNumber(meta.total);
    map["announce"] = optionalText(meta.announce);
    map["announceUrl"] = optionalText(meta.announceUrl);
    map["supportUrl"] = optionalText(meta.supportUrl);
    map["serverDescription"] = optionalText(meta.serverDescription);
    map["websiteUrl"] = optionalText(meta.websiteUrl);
    map["telegramUrl"] = optionalText(meta.telegramUrl);
    map["bannerImageUrl"] = optionalText(meta.bannerImageUrl);
    map["iconImageUrl"] = optionalText(meta.iconImageUrl);
    map["projectId"] = optionalText(meta.projectId);
    map["updateIntervalHours"] = optionalNumber(meta.updateIntervalHours);
    map["routingLink"] = optionalText(meta.routingLink);
    return map;
}

QCoro::Task<int> fetchCommand(QStringList args, ToolIo& io) {
    const bool stable = takeStableFlag(args);
    bool bad = false;
    const QString modeName = takeOption(args, QStringLiteral("--mode"), bad);
    const QString storeDir = takeOption(args, QStringLiteral("--store"), bad);
    const std::optional<HwidPrivacyMode> mode = modeName.isEmpty()
                                                    ? std::optional(HwidPrivacyMode::real)
                                                    : hwidPrivacyModeFromName(modeName);
    if (bad || !mode || args.size() != 1 || args.front().startsWith(u"--")) {
        co_return kExitUsage;
    }
    const QString url = args.front();

    // Without a store the device identifiers live in a throwaway folder.
    QTemporaryDir scratch;
    const QString home = storeDir.isEmpty() ? scratch.path() : storeDir;
    QtScheduler scheduler;
    FileProtectedStore protectedStore(QDir(home).filePath(QStringLiteral("protected_store.json")));
    AppLocalStorage storage(protectedStore, home, home);

    std::exception_ptr failure;
    int exitCode = 0;
    try {
        auto start = storage.initialize();
        co_await std::move(start);
        // The User-Agent names the program's version, read as the program reads it at start.
        co_await AppVersionService::init();
        auto deviceInfo = std::make_shared<DeviceInfoService>(storage.settingsBox());
        RemoteSubscriptionDataSource remote(deviceInfo, scheduler, false);
        if (storeDir.isEmpty()) {
            auto fetch = remote.fetchWithMeta(url, std::nullopt, *mode);
            const FetchResult result = co_await std::move(fetch);
            const SubscriptionServers read = readSubscriptionBody(result.body, url);
            io.out << "format " << subscriptionFormatName(read.format) << '\n';
            io.out << "meta " << QString::fromStdString(toCompactJson(metaMap(result.meta)))
                   << '\n';
            printServers(QList<ServerProfile>(read.servers.begin(), read.servers.end()), stable,
                         io);
        } else {
            SubscriptionLocalDataSource subscriptions(storage);
            DeviceParamsPresetLocalDataSource presets(storage);
            LocalServerDataSource servers(storage);
            SubscriptionRepositoryImpl repository(remote, servers, subscriptions, presets,
                                                  scheduler);
            SubscriptionFetchOptions options;
            options.hwidMode = *mode;
            auto refresh = repository.fetchFromUrl(url, options);
            const std::vector<ServerProfile> stored = co_await std::move(refresh);
            printServers(QList<ServerProfile>(stored.begin(), stored.end()), stable, io);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            io.err << QString::fromUtf8(error.what()) << '\n';
        }
        exitCode = kExitFailure;
    }
    for (const QString& name :
         {store_names::settings, store_names::customPresets, store_names::subscriptions,
          store_names::servers, store_names::deviceParamsPresets}) {
        if (auto store = KvStore::find(name)) {
            store->close();
        }
    }
    co_return exitCode;
}

const CommandRegistration fetch{
    {"fetch", "URL [--mode real|random|none] [--store DIR] [--stable]",
     "fetch a subscription and print its format, its metadata and its servers; with --store, "
     "refresh it into the stores in DIR and print the stored servers (--stable: id as \"<id>\")",
     &fetchCommand}};

}  // namespace
}  // namespace orvane::tool
