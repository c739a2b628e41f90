#pragma once

// The one holder of the application settings while the program runs.
//
// It reads the stored map once, at creation, and moves proxy credentials that older versions kept
// in that map into the protected store. After that every change replaces the value, announces it
// and writes the whole map back at once; the credentials go to the protected store only.
//
// Anything that reads or writes settings awaits loaded() first: until then the value is the
// all-defaults one, and a write made from it would put defaults over what the user stored. The
// operations wait for the load themselves, so an early call is applied to the stored settings,
// not to the defaults.
//
// A stored map that cannot be read (not a map, a value of the wrong kind) is copied under
// "app_settings_unreadable" and reported before anything can write "app_settings"; the settings
// then run on their defaults. When the load fails for another reason (a store that cannot be read
// or written), the failure is reported, the settings run on their defaults and no change is
// written to the map until the next start: a write made from the defaults would replace settings
// that are perfectly readable, and a copy aside would duplicate credentials still waiting to move.

#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/async/first_event.h"
#include "app/core/utils/json.h"
#include "app/domain/entities/app_settings.h"
#include "app/presentation/state/app_container.h"
#include "app/presentation/state/state_holder.h"

namespace orvane {

class KvStore;
class ProtectedStore;

class AppSettingsNotifier final : public StateHolder<AppSettings> {
    Q_OBJECT
  public:
    // Under these keys of the "settings" store.
    static inline const QString kSettingsKey = QStringLiteral("app_settings");
    static inline const QString kUnreadableKey = QStringLiteral("app_settings_unreadable");
    // Under these keys of the protected store.
    static inline const QString kProxyUsernameKey = QStringLiteral("proxy_username_v1");
    static inline const QString kProxyPasswordKey = QStringLiteral("proxy_password_v1");

    // Starts loading at once. `settingsStore` is the open "settings" store.
    AppSettingsNotifier(std::shared_ptr<KvStore> settingsStore, ProtectedStore& protectedStore,
                        QObject* parent = nullptr);
    ~AppSettingsNotifier() override;

    // Completes once the stored settings have been read (or the load has failed and been
    // reported). Throws StateError when the holder goes away first.
    QCoro::Task<void> loaded();
    [[nodiscard]] bool isLoaded() const { return loaded_; }

    // Each setter waits for the load, makes the new value current, announces it and then writes
    // the whole map; a failed write reaches the caller and the new value stays. Nothing checks
    // ranges or formats here: the screens do.
    QCoro::Task<void> updateDnsPreset(DnsPreset preset);
    QCoro::Task<void> updateCustomDnsServers(QString servers);
    QCoro::Task<void> updateEnableBuiltinGeoRouting(bool enabled);
    QCoro::Task<void> updateEnableAdBlock(bool enabled);
    QCoro::Task<void> updateSocksPort(std::int64_t port);
    QCoro::Task<void> updateHttpPort(std::int64_t port);
    QCoro::Task<void> updateSocksInboundEnabled(bool enabled);
    QCoro::Task<void> updateHttpInboundEnabled(bool enabled);
    QCoro::Task<void> updateAllowLan(bool allowed);
    QCoro::Task<void> updateProxyAuthEnabled(bool enabled);
    // The credential setters write both protected keys (the other one from the cache) and never
    // the map.
    QCoro::Task<void> updateProxyUsername(QString username);
    QCoro::Task<void> updateProxyPassword(QString password);
    QCoro::Task<void> updateAllowInsecureSubscriptions(bool allowed);
    QCoro::Task<void> updateAutoUpdateSubscriptions(bool enabled);
    QCoro::Task<void> updateAutoConnectOnLaunch(bool enabled);
    // Stores the flag only; the screen registers the program with the desktop itself.
    QCoro::Task<void> updateAutoStart(bool enabled);
    QCoro::Task<void> updateAutoFailoverEnabled(bool enabled);
    QCoro::Task<void> updatePingType(PingType type);
    // Stored as given; reading the map back normalises it.
    QCoro::Task<void> updatePingTestUrl(QString url);
    QCoro::Task<void> updateServerSortMode(ServerSortMode mode);
    QCoro::Task<void> updateUsePreset(bool enabled);
    QCoro::Task<void> updateActivePresetIds(QStringList ids);
    QCoro::Task<void> updateBridgeEnabled(bool enabled);
    // None clears the bridge server.
    QCoro::Task<void> updateBridgeServerId(std::optional<QString> serverId);
    QCoro::Task<void> updateEnableMux(bool enabled);
    QCoro::Task<void> updateMuxConcurrency(std::int64_t concurrency);
    QCoro::Task<void> updateMuxXudpConcurrency(std::int64_t concurrency);
    QCoro::Task<void> updateMuxXudpProxyUdp443(QString mode);
    QCoro::Task<void> updateEnableFragment(bool enabled);
    QCoro::Task<void> updateFragmentPackets(QString packets);
    QCoro::Task<void> updateFragmentLength(std::int64_t minimum, std::int64_t maximum);
    QCoro::Task<void> updateFragmentInterval(std::int64_t minimum, std::int64_t maximum);
    QCoro::Task<void> updateLogLevel(XrayLogLevel level);
    QCoro::Task<void> updateSplitTunnelMode(SplitTunnelMode mode);
    QCoro::Task<void> updateSplitTunnelAppPackages(QStringList paths);

    // Removes the id's first occurrence from the active presets, or appends it when it is not
    // there.
    QCoro::Task<void> togglePresetId(QString presetId);

    // Replaces every setting with those of `map` (a backup): keys it lacks take their defaults,
    // and a credential it lacks keeps the current one, unless the other credential is given, in
    // which case the missing one becomes empty. The whole map is checked before anything is
    // written: one that cannot be read throws TypeError and changes nothing, anywhere.
    QCoro::Task<void> restoreFromMap(Json map);
    // Puts `patch` over the current settings' map and restores the result.
    QCoro::Task<void> applyRemotePatch(Json patch);

  private:
    struct LoadWaiter {
        FirstEvent<bool> done;
    };

    static QCoro::Task<void> load(QPointer<AppSettingsNotifier> self);
    static QCoro::Task<void> init(QPointer<AppSettingsNotifier> self);
    static QCoro::Task<void> waitLoaded(QPointer<AppSettingsNotifier> self);
    static QCoro::Task<void> change(QPointer<AppSettingsNotifier> self,
                                    AppSettings::Changes changes);
    static QCoro::Task<void> changeCredentials(QPointer<AppSettingsNotifier> self,
                                               std::optional<QString> username,
                                               std::optional<QString> password);
    static QCoro::Task<void> writeProxyCredentials(QPointer<AppSettingsNotifier> self,
                                                   QString username, QString password);
    static QCoro::Task<void> restore(QPointer<AppSettingsNotifier> self, Json map);
    static QCoro::Task<void> patch(QPointer<AppSettingsNotifier> self, Json patch);

    void save(const AppSettings& settings);
    void keepUnreadable(const Json& stored, const std::string& reason);
    void finishLoad();

    std::shared_ptr<KvStore> settingsStore_;
    ProtectedStore& protectedStore_;
    // The last credentials written to or read from the protected store.
    QString cachedUsername_;
    QString cachedPassword_;
    bool loaded_ = false;
    // Set when the load failed other than on an unreadable map.
    bool writesRefused_ = false;
    std::vector<std::weak_ptr<LoadWaiter>> loadWaiters_;
};

template <>
struct HolderFactory<AppSettingsNotifier> {
    static std::unique_ptr<AppSettingsNotifier> create(AppContainer& container);
};

}  // namespace orvane
