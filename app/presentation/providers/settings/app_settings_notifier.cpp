/*
 * Loads the settings at creation, merges in the proxy credentials from the protected store, and
 * then applies changes one operation at a time. The constructor spawns load(), which runs init()
 * and then wakes everyone held in waitLoaded(); the operations pass through that wait before they
 * touch the value. Plain changes go through change() to save(), credentials through
 * writeProxyCredentials(), and backups and patches through restore(), which uses both. The working
 * coroutines are static and hold a QPointer, because the holder can be destroyed while they are
 * suspended or while listeners run; they test it before going on.
 */
#include "app/presentation/providers/settings/app_settings_notifier.h"

#include <exception>
#include <string>
#include <utility>

#include "app/core/async/spawn.h"
#include "app/core/log/log_service.h"
#include "app/core/platform/protected_store.h"
#include "app/core/storage/app_local_storage.h"
#include "app/core/storage/kv_store.h"
#include "app/core/utils/errors.h"
#include "app/domain/entities/stored_map_fields.h"

namespace orvane {

namespace {

const QString kLogTag = QStringLiteral("Settings");
// Keys of the settings map, not of the protected store. They are looked for in the stored map and
// also in maps given to restore().
constexpr const char* kLegacyUsername = "proxyUsername";
constexpr const char* kLegacyPassword = "proxyPassword";

// An exception_ptr gives no direct access to its exception, so it is thrown again and caught by
// type. The pointer must not be null.
std::string errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// Treats a missing text and an empty one alike, which decides whether a store holds credentials
// worth using.
bool nonEmpty(const std::optional<QString>& text) {
    return text && !text->isEmpty();
}

// The credentials a map carries, as texts or none (null counts as none). A credential of another
// kind makes the map unreadable.
struct MapCredentials {
    std::optional<QString> username;
    std::optional<QString> password;

    // Unlike nonEmpty(), this counts an empty text as present: a map with an empty user name still
    // has a key to be removed, and a backup with one sets the name to empty.
    [[nodiscard]] bool anyPresent() const { return username || password; }
};

// Both texts are read before either key is erased, so a throw leaves the map whole. Afterwards the
// map can be parsed and stored without the credentials in it.
MapCredentials takeCredentials(Json& map) {
    MapCredentials credentials{stored::text(map, kLegacyUsername, "Settings: "),
                               stored::text(map, kLegacyPassword, "Settings: ")};
    map.erase(kLegacyUsername);
    map.erase(kLegacyPassword);
    return credentials;
}

}  // namespace

AppSettingsNotifier::AppSettingsNotifier(std::shared_ptr<KvStore> settingsStore,
                                         ProtectedStore& protectedStore, QObject* parent)
    : StateHolder(AppSettings(), parent),
      settingsStore_(std::move(settingsStore)),
      protectedStore_(protectedStore) {
    if (!settingsStore_) {
        throw StateError("The settings store is not open.");
    }
    // Comes after the null check, as init() uses the store straight away. The members are already
    // initialised here, so the load may run its first steps inside the constructor.
    spawn(load(QPointer<AppSettingsNotifier>(this)), "settings load");
}

AppSettingsNotifier::~AppSettingsNotifier() {
    for (const auto& weak : loadWaiters_) {
        if (const auto waiter = weak.lock()) {
            // The QPointer held by a waiter is not cleared until the QObject base is destroyed,
            // which is later than this. The false value is what tells the waiter that the holder
            // is going away.
            waiter->done.set(false);
        }
    }
}

QCoro::Task<void> AppSettingsNotifier::loaded() {
    return waitLoaded(QPointer<AppSettingsNotifier>(this));
}

QCoro::Task<void> AppSettingsNotifier::waitLoaded(QPointer<AppSettingsNotifier> self) {
    if (self && self->loaded_) {
        co_return;
    }
    if (!self) {
        throw StateError("The settings are no longer available.");
    }
    // The waiting coroutine owns the waiter and the holder keeps a weak reference, so an abandoned
    // wait simply expires and is skipped by lock().
    const auto waiter = std::make_shared<LoadWaiter>();
    self->loadWaiters_.push_back(waiter);
    const bool done = co_await waiter->done;
    // Both tests are needed: the load may have finished and the holder still have been destroyed
    // before this coroutine resumed.
    if (!done || !self) {
        throw StateError("The settings are no longer available.");
    }
}

void AppSettingsNotifier::finishLoad() {
    // Set before waking anyone, so that resumed code sees the load as finished. The list is moved
    // out first because resumed code may call back in or destroy the holder; the loop then touches
    // no member.
    loaded_ = true;
    for (const auto& weak : std::exchange(loadWaiters_, {})) {
        if (const auto waiter = weak.lock()) {
            waiter->done.set(true);
        }
    }
}

QCoro::Task<void> AppSettingsNotifier::load(QPointer<AppSettingsNotifier> self) {
    std::exception_ptr failure;
    try {
        co_await init(self);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        // Must precede finishLoad(), or an operation woken there could save defaults over the
        // stored map. Waiters are released after a failure as well, so callers carry on with the
        // defaults instead of hanging.
        self->writesRefused_ = true;
        reportEscapedError("settings load", errorText(failure));
    }
    self->finishLoad();
}

// If this put throws, the exception leaves init() and load() refuses later writes, so the original
// map is not replaced without a copy.
void AppSettingsNotifier::keepUnreadable(const Json& stored, const std::string& reason) {
    settingsStore_->put(kUnreadableKey, stored);
    reportEscapedError("settings load",
                       "The stored settings could not be read, so the defaults apply; they "
                       "were kept under \"" +
                           kUnreadableKey.toStdString() + "\": " + reason);
}

QCoro::Task<void> AppSettingsNotifier::init(QPointer<AppSettingsNotifier> self) {
    // Keeps the store alive across the suspensions below, even if the holder is destroyed
    // meanwhile.
    const std::shared_ptr<KvStore> store = self->settingsStore_;
    ProtectedStore& protectedStore = self->protectedStore_;

    // The whole map is read before anything is written, so that one that cannot be read is kept
    // aside before any write could replace it.
    const std::optional<Json> stored = store->get(kSettingsKey);
    // A working copy; `stored` stays untouched so that the map can be set aside exactly as it was
    // found. With nothing stored the copy is an empty map and parses to the defaults. A stored
    // array also gives an empty copy, but requireMap() below then rejects it.
    Json map = stored && stored->is_object() ? *stored : Json::object();
    MapCredentials legacy;
    std::optional<AppSettings> settings;
    std::string unreadable;
    try {
        if (stored) {
            stored::requireMap(*stored, "settings record");
        }
        legacy = takeCredentials(map);
        // Assigned last, so an empty `settings` after the try means that one of these steps
        // failed.
        settings = AppSettings::fromMap(map);
    } catch (const std::exception& error) {
        unreadable = error.what();
    }
    if (!settings && stored) {
        self->keepUnreadable(*stored, unreadable);
    }

    auto readUsername = protectedStore.read(kProxyUsernameKey);
    const std::optional<QString> username = co_await std::move(readUsername);
    auto readPassword = protectedStore.read(kProxyPasswordKey);
    const std::optional<QString> password = co_await std::move(readPassword);
    // One test after both reads is enough, because they go through the local reference and not
    // through the holder.
    if (!self) {
        co_return;
    }

    // The map was unreadable: defaults apply, together with whatever the protected store holds.
    // Credentials in the map are not moved; they remain in the copy set aside.
    if (!settings) {
        self->cachedUsername_ = username.value_or(QString());
        self->cachedPassword_ = password.value_or(QString());
        self->setValue(AppSettings().copyWith(
            {.proxyUsername = self->cachedUsername_, .proxyPassword = self->cachedPassword_}));
        co_return;
    }

    // The protected store wins whenever it holds anything; the map's credentials move only into
    // an empty one.
    if (nonEmpty(username) || nonEmpty(password)) {
        // The two sources are not mixed. With a protected user name "a" and no protected password,
        // a map holding "b" and "c" still gives "a" and an empty password.
        self->cachedUsername_ = username.value_or(QString());
        self->cachedPassword_ = password.value_or(QString());
    } else if (nonEmpty(legacy.username) || nonEmpty(legacy.password)) {
        // Has to finish before the map is written back without the credentials. If it fails, the
        // exception skips that write and the map still holds them for the next start.
        co_await writeProxyCredentials(self, legacy.username.value_or(QString()),
                                       legacy.password.value_or(QString()));
        if (!self) {
            co_return;
        }
    }

    // Runs even when the protected store won, so that the leftover copies go as well.
    if (legacy.anyPresent()) {
        store->put(kSettingsKey, map);
        // The frames that still hold the credentials stay in the file until it is rewritten.
        try {
            store->compact();
        } catch (const std::exception& error) {
            // Logged and not passed on: the settings are already stored correctly, and an
            // exception from here would make load() refuse every later save to the map.
            appLog().w(kLogTag, QStringLiteral("The settings store was not compacted after the "
                                               "proxy credentials left it: ") +
                                    QString::fromUtf8(error.what()));
        }
    }

    // The last step, since a listener may destroy the holder; load() tests its pointer before
    // continuing. loaded_ is still false while this is announced.
    self->setValue(settings->copyWith(
        {.proxyUsername = self->cachedUsername_, .proxyPassword = self->cachedPassword_}));
}

// `self` must be valid on entry. The cache changes only after both writes have succeeded, and when
// both fail the first error is the one thrown.
QCoro::Task<void> AppSettingsNotifier::writeProxyCredentials(QPointer<AppSettingsNotifier> self,
                                                             QString username, QString password) {
    ProtectedStore& protectedStore = self->protectedStore_;
    // Both writes run together; each is waited for even when the other fails.
    auto writeUsername = protectedStore.write(kProxyUsernameKey, username);
    auto writePassword = protectedStore.write(kProxyPasswordKey, password);
    std::exception_ptr failure;
    try {
        co_await std::move(writeUsername);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        co_await std::move(writePassword);
    } catch (...) {
        if (!failure) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    if (self) {
        self->cachedUsername_ = std::move(username);
        self->cachedPassword_ = std::move(password);
    }
}

void AppSettingsNotifier::save(const AppSettings& settings) {
    // Callers set the new value before they save, so a refused change is in effect for this run
    // although the caller gets the exception.
    if (writesRefused_) {
        throw StateError(
            "The settings could not be loaded at start, so changes are kept until the program "
            "ends but not saved.");
    }
    settingsStore_->put(kSettingsKey, settings.toMap());
}

QCoro::Task<void> AppSettingsNotifier::change(QPointer<AppSettingsNotifier> self,
                                              AppSettings::Changes changes) {
    co_await waitLoaded(self);
    // Taken from the value after the wait, not at the time of the call. Two setters called during
    // the load therefore add up: the second copies a value that already has the first one's field.
    AppSettings next = self->value().copyWith(changes);
    self->setValue(next);
    if (!self) {
        co_return;  // a listener destroyed it
    }
    self->save(next);
}

// A missing argument means "leave that credential alone".
QCoro::Task<void> AppSettingsNotifier::changeCredentials(QPointer<AppSettingsNotifier> self,
                                                         std::optional<QString> username,
                                                         std::optional<QString> password) {
    co_await waitLoaded(self);
    self->setValue(self->value().copyWith({.proxyUsername = username, .proxyPassword = password}));
    if (!self) {
        co_return;
    }
    // The protected store gets the pair together: a new name "bob" with "pw" cached writes "bob"
    // and "pw". save() is not involved, so credentials are stored even when map writes are
    // refused.
    co_await writeProxyCredentials(self, username.value_or(self->cachedUsername_),
                                   password.value_or(self->cachedPassword_));
}

QCoro::Task<void> AppSettingsNotifier::restore(QPointer<AppSettingsNotifier> self, Json map) {
    co_await waitLoaded(self);
    // Everything is read first: a map that cannot be read changes nothing.
    stored::requireMap(map, "settings record");
    const MapCredentials given = takeCredentials(map);
    const AppSettings restored = AppSettings::fromMap(map);

    // A failed credential write throws here, before the value or the stored map has changed.
    if (given.anyPresent()) {
        co_await writeProxyCredentials(self, given.username.value_or(QString()),
                                       given.password.value_or(QString()));
        if (!self) {
            co_return;
        }
    }
    // The credentials were taken out of the map before it was parsed, so they are put back from
    // the cache, which already holds any given ones.
    AppSettings next = restored.copyWith(
        {.proxyUsername = self->cachedUsername_, .proxyPassword = self->cachedPassword_});
    self->setValue(next);
    if (!self) {
        co_return;
    }
    self->save(next);
}

QCoro::Task<void> AppSettingsNotifier::patch(QPointer<AppSettingsNotifier> self, Json patch) {
    co_await waitLoaded(self);
    if (!patch.is_object()) {
        throw TypeError("A settings patch must be a map, not " + std::string(jsonKindName(patch)));
    }
    // The merge is shallow: {"a": 1, "b": 2} patched with {"b": 3} gives {"a": 1, "b": 3}, and a
    // nested value is replaced whole. Going through restore() means the merged map is checked as
    // strictly as a backup.
    Json merged = self->value().toMap();
    for (const auto& [key, value] : patch.items()) {
        merged[key] = value;
    }
    co_await restore(self, std::move(merged));
}

QCoro::Task<void> AppSettingsNotifier::restoreFromMap(Json map) {
    return restore(QPointer<AppSettingsNotifier>(this), std::move(map));
}

QCoro::Task<void> AppSettingsNotifier::applyRemotePatch(Json patch) {
    // The class name is needed because the parameter hides the method called patch.
    return AppSettingsNotifier::patch(QPointer<AppSettingsNotifier>(this), std::move(patch));
}

QCoro::Task<void> AppSettingsNotifier::togglePresetId(QString presetId) {
    // Using the members after this wait is sound because loaded() throws when the holder has gone.
    co_await loaded();
    QStringList ids = value().activePresetIds();
    const qsizetype at = ids.indexOf(presetId);
    if (at >= 0) {
        ids.removeAt(at);
    } else {
        // Toggling twice can change the order: {a, b} without a is {b}, and adding it again gives
        // {b, a}.
        ids.append(presetId);
    }
    co_await updateActivePresetIds(std::move(ids));
}

// One line each: the field or fields a setter replaces.
#define ORVANE_SETTER(name, Type, field)                                      \
    QCoro::Task<void> AppSettingsNotifier::name(Type value) {                 \
        return change(QPointer<AppSettingsNotifier>(this), {.field = value}); \
    }

// Only setters that pass one value straight into one field fit this macro; the ones that need more
// are written out below.
ORVANE_SETTER(updateDnsPreset, DnsPreset, dnsPreset)
ORVANE_SETTER(updateCustomDnsServers, QString, customDnsServers)
ORVANE_SETTER(updateEnableBuiltinGeoRouting, bool, enableBuiltinGeoRouting)
ORVANE_SETTER(updateEnableAdBlock, bool, enableAdBlock)
ORVANE_SETTER(updateSocksPort, std::int64_t, socksPort)
ORVANE_SETTER(updateHttpPort, std::int64_t, httpPort)
ORVANE_SETTER(updateSocksInboundEnabled, bool, socksInboundEnabled)
ORVANE_SETTER(updateHttpInboundEnabled, bool, httpInboundEnabled)
ORVANE_SETTER(updateAllowLan, bool, allowLan)
ORVANE_SETTER(updateProxyAuthEnabled, bool, proxyAuthEnabled)
ORVANE_SETTER(updateAllowInsecureSubscriptions, bool, allowInsecureSubscriptions)
ORVANE_SETTER(updateAutoUpdateSubscriptions, bool, autoUpdateSubscriptions)
ORVANE_SETTER(updateAutoConnectOnLaunch, bool, autoConnectOnLaunch)
ORVANE_SETTER(updateAutoStart, bool, autoStart)
ORVANE_SETTER(updateAutoFailoverEnabled, bool, autoFailoverEnabled)
ORVANE_SETTER(updatePingType, PingType, pingType)
ORVANE_SETTER(updatePingTestUrl, QString, pingTestUrl)
ORVANE_SETTER(updateServerSortMode, ServerSortMode, serverSortMode)
ORVANE_SETTER(updateUsePreset, bool, usePreset)
ORVANE_SETTER(updateActivePresetIds, QStringList, activePresetIds)
ORVANE_SETTER(updateBridgeEnabled, bool, bridgeEnabled)
ORVANE_SETTER(updateEnableMux, bool, enableMux)
ORVANE_SETTER(updateMuxConcurrency, std::int64_t, muxConcurrency)
ORVANE_SETTER(updateMuxXudpConcurrency, std::int64_t, muxXudpConcurrency)
ORVANE_SETTER(updateMuxXudpProxyUdp443, QString, muxXudpProxyUdp443)
ORVANE_SETTER(updateEnableFragment, bool, enableFragment)
ORVANE_SETTER(updateFragmentPackets, QString, fragmentPackets)
ORVANE_SETTER(updateLogLevel, XrayLogLevel, logLevel)
ORVANE_SETTER(updateSplitTunnelMode, SplitTunnelMode, splitTunnelMode)
ORVANE_SETTER(updateSplitTunnelAppPackages, QStringList, splitTunnelAppPackages)

#undef ORVANE_SETTER

QCoro::Task<void> AppSettingsNotifier::updateProxyUsername(QString username) {
    return changeCredentials(QPointer<AppSettingsNotifier>(this), std::move(username),
                             std::nullopt);
}

QCoro::Task<void> AppSettingsNotifier::updateProxyPassword(QString password) {
    return changeCredentials(QPointer<AppSettingsNotifier>(this), std::nullopt,
                             std::move(password));
}

QCoro::Task<void> AppSettingsNotifier::updateBridgeServerId(std::optional<QString> serverId) {
    AppSettings::Changes changes;
    if (serverId) {
        changes.bridgeServerId = std::move(serverId);
    } else {
        // An empty optional in Changes means "unchanged", so removing the server needs a flag of
        // its own.
        changes.clearBridgeServerId = true;
    }
    return change(QPointer<AppSettingsNotifier>(this), std::move(changes));
}

QCoro::Task<void> AppSettingsNotifier::updateFragmentLength(std::int64_t minimum,
                                                            std::int64_t maximum) {
    // Both bounds travel in one change, so listeners and the store do not see a new minimum beside
    // the old maximum.
    return change(QPointer<AppSettingsNotifier>(this),
                  {.fragmentLengthMin = minimum, .fragmentLengthMax = maximum});
}

QCoro::Task<void> AppSettingsNotifier::updateFragmentInterval(std::int64_t minimum,
                                                              std::int64_t maximum) {
    return change(QPointer<AppSettingsNotifier>(this),
                  {.fragmentIntervalMin = minimum, .fragmentIntervalMax = maximum});
}

std::unique_ptr<AppSettingsNotifier> HolderFactory<AppSettingsNotifier>::create(
    AppContainer& container) {
    // A null settings box makes the constructor throw StateError before any loading starts.
    return std::make_unique<AppSettingsNotifier>(container.platform().storage.settingsBox(),
                                                 container.platform().protectedStore);
}

}  // namespace orvane
