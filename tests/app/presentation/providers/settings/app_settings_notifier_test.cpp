/*
 * Runs the holder of the application's settings inside a real container, with real stores in a
 * private folder and a fake store for the proxy credentials. Settings live as one map in the
 * settings store, while the user name and password belong in the protected store, and loading
 * moves them there if an older map still has them. The fixture seeds a store while nothing is
 * open, then starts the container and waits for the load, and a restart shows what was really
 * kept. The tests cover that move, unreadable maps, each setter, restoring and patching, and what
 * remains in memory and on disk when a store fails.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/async/first_event.h"
#include "app/core/async/spawn.h"
#include "app/core/platform/native_channel.h"
#include "app/core/storage/app_local_storage.h"
#include "app/core/storage/kv_store.h"
#include "app/core/utils/errors.h"
#include "app/presentation/providers/settings/app_settings_notifier.h"
#include "app/presentation/state/app_container.h"
#include "channel/method_channel.h"
#include "tests/fakes/fake_local_auth.h"
#include "tests/fakes/fake_protected_store.h"
#include "tests/fakes/fake_scheduler.h"
#include "tests/support/app_stores.h"
#include "tests/support/await_task.h"
#include "tests/support/forwarding_store_file.h"

namespace orvane {
namespace {

using test::awaitTask;
using Values = std::map<QString, QString>;

// These are the keys of the protected store. The settings map of an older version names the same
// values "proxyUsername" and "proxyPassword".
const QString kUser = AppSettingsNotifier::kProxyUsernameKey;
const QString kPass = AppSettingsNotifier::kProxyPasswordKey;

// Holds every read until it is let through, like a keyring that is slow to answer.
class GatedProtectedStore final : public ProtectedStore {
  public:
    QCoro::Task<std::optional<QString>> read(QString key) override {
        // The coroutine holds its own pointer to the gate, which keeps the event alive for as long
        // as the read waits on it.
        const auto gate = gate_;
        co_await *gate;
        co_return co_await inner.read(key);
    }
    QCoro::Task<void> write(QString key, QString value) override {
        // Writes are not held back; only reads wait for the gate.
        return inner.write(std::move(key), std::move(value));
    }
    QCoro::Task<void> remove(QString key) override { return inner.remove(std::move(key)); }
    void open() { gate_->set(true); }

    // Public, so a test can set and inspect the values directly without passing the gate.
    test::FakeProtectedStore inner;

  private:
    std::shared_ptr<FirstEvent<bool>> gate_ = std::make_shared<FirstEvent<bool>>();
};

// The application's container over the real stores in a private folder and a fake protected
// store. start() opens everything and awaits the holder's load; restart() closes every
// store and starts again, as a new run of the program does.
class AppSettingsNotifierTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // Collects errors that escape from work nobody awaits, such as a failed load, so tests can
        // count them and read their text.
        setEscapedErrorHandler([this](const std::string& what, const std::string& error) {
            reports_.push_back(what + ": " + error);
        });
    }
    void TearDown() override {
        // Everything is stopped while the handler is still installed. It captures this fixture, so
        // it has to be removed before the fixture is gone.
        stop();
        setEscapedErrorHandler(nullptr);
    }

    QString storeHome() const { return dir_.filePath(QStringLiteral("Documents")); }
    QString settingsFile() const {
        return KvStore::storeFilePath(storeHome(), store_names::settings);
    }
    // Gives the raw file, where replaced values may still lie, and not just what the store would
    // return. A file that cannot be opened reads as empty.
    QByteArray settingsFileBytes() const {
        QFile file(settingsFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Writes entries into the settings store while the program is not running.
    void seed(const std::vector<std::pair<StoreKey, Json>>& entries) {
        // The store has to be closed again here: start() opens it with its own file factory, and
        // that must be the opening that counts.
        auto store = KvStore::open({store_names::settings, storeHome(), nullptr});
        store->putAll(entries);
        store->close();
    }
    void seedSettings(const Json& map) { seed({{AppSettingsNotifier::kSettingsKey, map}}); }

    // Builds the container and makes the holder; waits for its load unless told not to.
    AppSettingsNotifier& start(bool awaitLoad = true) {
        // Opened before the storage opens it, so the storage takes this one.
        KvStore::open({store_names::settings, storeHome(), nullptr, [flag = failStoreWrites_] {
                           return std::make_unique<test::SwitchableStoreFile>(flag);
                       }});
        storage_ = std::make_unique<AppLocalStorage>(storageKeys_, storeHome(),
                                                     dir_.filePath(QStringLiteral("program")));
        // The stores have to be ready before the container is built, because the holder reads them
        // as soon as it is made.
        awaitTask(storage_->initialize());
        // The protected store is looked up through the pointer at this moment, so a test that
        // wants another one must set protectedStore_ before calling start().
        container_ = std::make_unique<AppContainer>(
            PlatformBundle{*storage_, *protectedStore_, scheduler_, channel_, localAuth_});
        // Asking the container for the holder creates it and begins the load. Without waiting for
        // loaded(), the value is still the plain defaults.
        AppSettingsNotifier& holder = container_->get<AppSettingsNotifier>();
        if (awaitLoad) {
            awaitTask(holder.loaded());
        }
        return holder;
    }
    void stop() {
        // The container goes first because its holders use the stores, then the stores are closed,
        // and the storage object goes last. The loops below also call this before anything was
        // started, when both pointers are null.
        container_.reset();
        test::closeAppStores();
        storage_.reset();
    }
    // The returned holder is a new object. References taken from an earlier start() are no longer
    // valid after this call.
    AppSettingsNotifier& restart() {
        stop();
        return start();
    }

    // The result of the lookup is not checked, so this may only be used between start() and
    // stop().
    KvStore& settingsStore() { return *KvStore::find(store_names::settings); }
    std::optional<Json> stored(const QString& key = AppSettingsNotifier::kSettingsKey) {
        return settingsStore().get(key);
    }

    QTemporaryDir dir_;
    // The store key of the encrypted stores lives apart, so the holder's store holds only what
    // the holder put there.
    test::FakeProtectedStore storageKeys_;
    test::FakeProtectedStore fakeProtected_;
    // Normally the fake above; a test can point it at another store to change how the credentials
    // are read.
    ProtectedStore* protectedStore_ = &fakeProtected_;
    test::FakeScheduler scheduler_;
    MethodChannel channel_{kVpnChannelName};
    test::FakeLocalAuth localAuth_;
    // Held by shared pointer because the store's file keeps a copy and reads it at each write.
    std::shared_ptr<bool> failStoreWrites_ = std::make_shared<bool>(false);
    std::unique_ptr<AppLocalStorage> storage_;
    std::unique_ptr<AppContainer> container_;
    std::vector<std::string> reports_;
};

AppSettings withCredentials(const AppSettings& settings, const QString& user,
                            const QString& password) {
    // Replaces both texts at once, so an expected value states the user name and the password
    // together.
    return settings.copyWith({.proxyUsername = user, .proxyPassword = password});
}

TEST_F(AppSettingsNotifierTest, AFreshInstallRunsOnTheStoredDefaultsAndWritesNothing) {
    AppSettingsNotifier& settings = start();

    EXPECT_TRUE(settings.isLoaded());
    // Multiplexing off: the stored reading of "no map", not the all-defaults value.
    EXPECT_EQ(settings.value(), AppSettings::fromMap(Json::object()));
    EXPECT_FALSE(settings.value().enableMux());
    // Loading writes nothing on its own: the settings key appears only once something is changed
    // or moved.
    EXPECT_FALSE(stored().has_value());
    EXPECT_TRUE(fakeProtected_.values.empty());
    EXPECT_TRUE(reports_.empty());
}

// Where the credentials end up for each mix of what the protected store and an older version's
// map hold. Null in the map counts as absent, an empty text as present.
TEST_F(AppSettingsNotifierTest, MovesLegacyCredentialsAsTheStoresDecide) {
    struct Case {
        const char* name;
        Values protectedBefore;
        Json legacy;  // the credential keys of the stored map
        QString user, password;
        Values protectedAfter;
        bool keysLeaveTheMap;
    };
    const Values none;
    // If either protected text is not empty, both credentials come from the protected store and
    // the map's are discarded. With only "pu" protected and "u" and "p" in the map, the result is
    // "pu" with an empty password, never a mix of "pu" and "p". Otherwise the map's texts are
    // moved, and one that is absent is stored as an empty text, unless both are empty, when
    // nothing is written.
    const std::vector<Case> cases = {
        {"legacy only",
         none,
         {{"proxyUsername", "u"}, {"proxyPassword", "p"}},
         "u",
         "p",
         {{kUser, "u"}, {kPass, "p"}},
         true},
        {"protected wins",
         {{kUser, "pu"}, {kPass, "pp"}},
         {{"proxyUsername", "u"}, {"proxyPassword", "p"}},
         "pu",
         "pp",
         {{kUser, "pu"}, {kPass, "pp"}},
         true},
        {"protected user alone wins",
         {{kUser, "pu"}},
         {{"proxyUsername", "u"}, {"proxyPassword", "p"}},
         "pu",
         "",
         {{kUser, "pu"}},
         true},
        {"protected password alone wins",
         {{kPass, "pp"}},
         {{"proxyUsername", "u"}},
         "",
         "pp",
         {{kPass, "pp"}},
         true},
        {"empty protected texts do not win",
         {{kUser, ""}, {kPass, ""}},
         {{"proxyUsername", "u"}, {"proxyPassword", "p"}},
         "u",
         "p",
         {{kUser, "u"}, {kPass, "p"}},
         true},
        {"legacy user alone",
         none,
         {{"proxyUsername", "u"}},
         "u",
         "",
         {{kUser, "u"}, {kPass, ""}},
         true},
        {"legacy null and text",
         none,
         {{"proxyUsername", nullptr}, {"proxyPassword", "p"}},
         "",
         "p",
         {{kUser, ""}, {kPass, "p"}},
         true},
        {"empty legacy texts are present",
         none,
         {{"proxyUsername", ""}, {"proxyPassword", ""}},
         "",
         "",
         none,
         true},
        {"null legacy values are absent",
         none,
         {{"proxyUsername", nullptr}, {"proxyPassword", nullptr}},
         "",
         "",
         none,
         false},
        {"nothing anywhere",
         {{kUser, "pu"}, {kPass, "pp"}},
         Json::object(),
         "pu",
         "pp",
         {{kUser, "pu"}, {kPass, "pp"}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stop();
        // The file can be removed because the store was closed just before; otherwise the previous
        // case's map would still be there.
        QFile::remove(settingsFile());
        fakeProtected_.values = c.protectedBefore;
        // Two ordinary settings travel with the credentials, so the case also shows that moving
        // these leaves the rest of the map as it was.
        Json map = {{"socksPort", 1234}, {"allowLan", true}};
        map.update(c.legacy);
        seedSettings(map);

        AppSettingsNotifier& settings = start();

        EXPECT_EQ(settings.value(), withCredentials(AppSettings::fromMap(map), c.user, c.password));
        EXPECT_EQ(fakeProtected_.values, c.protectedAfter);
        Json expectedMap = map;
        // Keys that hold only null do not count as credentials, so nothing is moved and they stay
        // in the map with their null.
        if (c.keysLeaveTheMap) {
            expectedMap.erase("proxyUsername");
            expectedMap.erase("proxyPassword");
        }
        EXPECT_EQ(stored(), expectedMap);
        EXPECT_TRUE(reports_.empty());

        // The next run reads the same settings and credentials back (the restart replaces the
        // holder, so its value is kept first).
        const AppSettings before = settings.value();
        // By now the map has no credential texts left, so the second run has to find them in the
        // protected store.
        EXPECT_EQ(restart().value(), before);
    }
}

TEST_F(AppSettingsNotifierTest, TheMovedSecretLeavesTheSettingsFile) {
    seedSettings({{"socksPort", 1234},
                  {"proxyUsername", "alice-legacy-user"},
                  {"proxyPassword", "s3cret-legacy-pass"}});
    // Older values around it, so the file holds more than the one entry.
    seed({{QStringLiteral("hwid"), "abc"}, {QStringLiteral("theme_mode"), "dark"}});
    // Proves that the secret really lies readable in the file beforehand; without this, finding
    // none afterwards would show nothing.
    ASSERT_TRUE(settingsFileBytes().contains("s3cret-legacy-pass"));

    AppSettingsNotifier& settings = start();

    const QByteArray bytes = settingsFileBytes();
    // The bytes are searched because asking the store is not enough. Writing a key again makes the
    // file longer, so a replaced value could remain in it after the store has stopped returning
    // it.
    EXPECT_FALSE(bytes.contains("s3cret-legacy-pass"));
    EXPECT_FALSE(bytes.contains("alice-legacy-user"));
    // The unrelated entries must survive whatever removes the old text from the file.
    EXPECT_TRUE(bytes.contains("theme_mode"));
    EXPECT_EQ(fakeProtected_.values,
              (Values{{kUser, "alice-legacy-user"}, {kPass, "s3cret-legacy-pass"}}));
    EXPECT_EQ(settings.value().proxyPassword(), "s3cret-legacy-pass");
    EXPECT_EQ(restart().value().socksPort(), 1234);
}

// A map that cannot be read is kept aside untouched before anything could replace it; the
// program runs on the defaults with the protected credentials, and may write again.
TEST_F(AppSettingsNotifierTest, AnUnreadableMapIsKeptAsideAndTheDefaultsRun) {
    // One value of the wrong kind makes the whole map unreadable. In the third case allowLan is
    // fine, but it is not picked out and kept.
    const std::vector<std::pair<const char*, Json>> cases = {
        {"not a map", Json(42)},
        {"a list", Json::array({"socksPort", 1})},
        {"a port as text", {{"socksPort", "1080"}, {"allowLan", true}}},
        {"a level of another kind", {{"logLevel", 3}}},
        {"a credential of another kind", {{"proxyUsername", 7}, {"proxyPassword", "p"}}},
        {"a list of another kind", {{"activePresetIds", "global_proxy"}}},
    };
    for (const auto& [name, map] : cases) {
        SCOPED_TRACE(name);
        stop();
        QFile::remove(settingsFile());
        reports_.clear();
        fakeProtected_.values = {{kUser, "pu"}, {kPass, "pp"}};
        seedSettings(map);

        AppSettingsNotifier& settings = start();

        // The value starts from AppSettings() and not from an empty map as on a fresh install, and
        // the credentials are still read from the protected store.
        EXPECT_EQ(settings.value(), withCredentials(AppSettings(), "pu", "pp"));
        EXPECT_EQ(stored(AppSettingsNotifier::kUnreadableKey), map);
        // The load copies the map aside and does not move it, so the original also stays under its
        // own key until the first change is saved.
        EXPECT_EQ(stored(), map);
        // Exactly one report: the user's settings are set aside once per run, and not silently.
        ASSERT_EQ(reports_.size(), 1u);
        EXPECT_NE(reports_[0].find("app_settings_unreadable"), std::string::npos) << reports_[0];
        EXPECT_EQ(fakeProtected_.values, (Values{{kUser, "pu"}, {kPass, "pp"}}));

        // Changes are saved again; the unreadable copy stays.
        awaitTask(settings.updateSocksPort(2000));
        // The first save replaces the unreadable map with a complete one, which is why the copy
        // had to exist before any setter could run.
        EXPECT_EQ(stored(), settings.value().toMap());
        EXPECT_EQ(stored(AppSettingsNotifier::kUnreadableKey), map);
    }
}

struct SetterCase {
    const char* name;
    std::function<QCoro::Task<void>(AppSettingsNotifier&)> call;
    // One setter may change two keys, as those for a fragment's length and interval do, so this is
    // a map and not a single pair.
    Json fields;  // the stored keys the setter changes, with their new values
};

// Every setter changes its own keys of the stored map and nothing else; none checks a range.
TEST_F(AppSettingsNotifierTest, EachSetterAnnouncesThenStoresTheWholeMap) {
    using S = AppSettingsNotifier;
    // Several values are out of range or senseless on purpose: port -1, port 70000, a mode
    // "bogus", a minimum of 500 above a maximum of 5, and lists with repeats. They must be stored
    // exactly as given, so any check has to happen elsewhere.
    const std::vector<SetterCase> cases = {
        {"dnsPreset",
         [](S& s) { return s.updateDnsPreset(DnsPreset::quad9); },
         {{"dnsPreset", "quad9"}}},
        {"customDnsServers",
         [](S& s) { return s.updateCustomDnsServers(" 9.9.9.9 ,,x"); },
         {{"customDnsServers", " 9.9.9.9 ,,x"}}},
        {"enableBuiltinGeoRouting",
         [](S& s) { return s.updateEnableBuiltinGeoRouting(false); },
         {{"enableBuiltinGeoRouting", false}}},
        {"enableAdBlock",
         [](S& s) { return s.updateEnableAdBlock(true); },
         {{"enableAdBlock", true}}},
        {"socksPort", [](S& s) { return s.updateSocksPort(-1); }, {{"socksPort", -1}}},
        {"httpPort", [](S& s) { return s.updateHttpPort(70000); }, {{"httpPort", 70000}}},
        {"socksInboundEnabled",
         [](S& s) { return s.updateSocksInboundEnabled(false); },
         {{"socksInboundEnabled", false}}},
        {"httpInboundEnabled",
         [](S& s) { return s.updateHttpInboundEnabled(false); },
         {{"httpInboundEnabled", false}}},
        {"allowLan", [](S& s) { return s.updateAllowLan(true); }, {{"allowLan", true}}},
        {"proxyAuthEnabled",
         [](S& s) { return s.updateProxyAuthEnabled(true); },
         {{"proxyAuthEnabled", true}}},
        {"allowInsecureSubscriptions",
         [](S& s) { return s.updateAllowInsecureSubscriptions(true); },
         {{"allowInsecureSubscriptions", true}}},
        {"autoUpdateSubscriptions",
         [](S& s) { return s.updateAutoUpdateSubscriptions(true); },
         {{"autoUpdateSubscriptions", true}}},
        {"autoConnectOnLaunch",
         [](S& s) { return s.updateAutoConnectOnLaunch(true); },
         {{"autoConnectOnLaunch", true}}},
        {"autoStart", [](S& s) { return s.updateAutoStart(true); }, {{"autoStart", true}}},
        {"autoFailoverEnabled",
         [](S& s) { return s.updateAutoFailoverEnabled(false); },
         {{"autoFailoverEnabled", false}}},
        {"pingType", [](S& s) { return s.updatePingType(PingType::http); }, {{"pingType", "http"}}},
        {"pingTestUrl",
         [](S& s) { return s.updatePingTestUrl("https://example.com/204"); },
         {{"pingTestUrl", "https://example.com/204"}}},
        {"serverSortMode",
         [](S& s) { return s.updateServerSortMode(ServerSortMode::ping); },
         {{"serverSortMode", "ping"}}},
        {"usePreset", [](S& s) { return s.updateUsePreset(true); }, {{"usePreset", true}}},
        {"activePresetIds",
         [](S& s) {
             return s.updateActivePresetIds({"b", "a", "b"});
         },
         {{"activePresetIds", {"b", "a", "b"}}}},
        {"bridgeEnabled",
         [](S& s) { return s.updateBridgeEnabled(true); },
         {{"bridgeEnabled", true}}},
        {"bridgeServerId",
         [](S& s) { return s.updateBridgeServerId(QStringLiteral("bridge-1")); },
         {{"bridgeServerId", "bridge-1"}}},
        {"enableMux", [](S& s) { return s.updateEnableMux(true); }, {{"enableMux", true}}},
        {"muxConcurrency", [](S& s) { return s.updateMuxConcurrency(0); }, {{"muxConcurrency", 0}}},
        {"muxXudpConcurrency",
         [](S& s) { return s.updateMuxXudpConcurrency(-3); },
         {{"muxXudpConcurrency", -3}}},
        {"muxXudpProxyUdp443",
         [](S& s) { return s.updateMuxXudpProxyUdp443("bogus"); },
         {{"muxXudpProxyUdp443", "bogus"}}},
        {"enableFragment",
         [](S& s) { return s.updateEnableFragment(true); },
         {{"enableFragment", true}}},
        {"fragmentPackets",
         [](S& s) { return s.updateFragmentPackets("1-3"); },
         {{"fragmentPackets", "1-3"}}},
        {"fragmentLength",
         [](S& s) { return s.updateFragmentLength(500, 5); },
         {{"fragmentLengthMin", 500}, {"fragmentLengthMax", 5}}},
        {"fragmentInterval",
         [](S& s) { return s.updateFragmentInterval(30, 40); },
         {{"fragmentIntervalMin", 30}, {"fragmentIntervalMax", 40}}},
        {"logLevel",
         [](S& s) { return s.updateLogLevel(XrayLogLevel::debug); },
         {{"logLevel", "debug"}}},
        {"splitTunnelMode",
         [](S& s) { return s.updateSplitTunnelMode(SplitTunnelMode::includeApps); },
         {{"splitTunnelMode", "includeApps"}}},
        {"splitTunnelAppPackages",
         [](S& s) {
             return s.updateSplitTunnelAppPackages({"/usr/bin/a", "/usr/bin/a"});
         },
         {{"splitTunnelAppPackages", {"/usr/bin/a", "/usr/bin/a"}}}},
    };
    // The credentials are set so that their absence from the stored map means something.
    fakeProtected_.values = {{kUser, "pu"}, {kPass, "pp"}};
    AppSettingsNotifier& settings = start();
    std::vector<Json> heard;
    ListenerHandle listening = settings.listen(
        [&](const AppSettings*, const AppSettings& next) { heard.push_back(next.toMap()); });

    for (const SetterCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one holder, so the expected map starts from what the earlier cases left.
        // It has to be taken before the call.
        Json expected = settings.value().toMap();
        expected.update(c.fields);
        heard.clear();

        awaitTask(c.call(settings));

        EXPECT_EQ(settings.value().toMap(), expected);
        // One call gives one announcement, also where two keys change together, and it already
        // carries the complete new map.
        EXPECT_EQ(heard, std::vector<Json>{expected});
        // The whole map, its 35 keys in their order; never the credentials.
        EXPECT_EQ(stored(), expected);
        EXPECT_EQ(stored()->size(), 35u);
    }
    // None of the setters above may lose the credentials, which are part of the value but not of
    // the map.
    EXPECT_EQ(settings.value().proxyPassword(), "pp");

    const AppSettings before = settings.value();
    EXPECT_EQ(restart().value(), before);
}

TEST_F(AppSettingsNotifierTest, ClearingTheBridgeServerStoresNull) {
    seedSettings({{"bridgeServerId", "bridge-1"}, {"bridgeEnabled", true}});
    AppSettingsNotifier& settings = start();

    // An empty optional is a request to clear the id and must not be taken as leaving it
    // unchanged.
    awaitTask(settings.updateBridgeServerId(std::nullopt));

    EXPECT_FALSE(settings.value().bridgeServerId().has_value());
    // The key stays in the map with null and is not removed, so the map keeps its full set of
    // keys.
    EXPECT_TRUE(stored()->at("bridgeServerId").is_null());
    EXPECT_FALSE(restart().value().bridgeServerId().has_value());
}

TEST_F(AppSettingsNotifierTest, ATestUrlIsStoredAsGivenAndNormalisedWhenReadBack) {
    AppSettingsNotifier& settings = start();

    awaitTask(settings.updatePingTestUrl(QStringLiteral("   ")));

    EXPECT_EQ(settings.value().pingTestUrl(), "   ");
    EXPECT_EQ(stored()->at("pingTestUrl"), "   ");
    // Only reading normalises: the three spaces are kept by the setter, and the blank text turns
    // into the default when the next run reads it.
    EXPECT_EQ(restart().value().pingTestUrl(), AppSettings::kDefaultPingTestUrl);
}

TEST_F(AppSettingsNotifierTest, TogglingAPresetRemovesItsFirstOccurrenceOrAppendsIt) {
    seedSettings({{"activePresetIds", {"a", "b", "a"}}});
    AppSettingsNotifier& settings = start();

    // Traced from [a, b, a]: the first call removes the leading a and leaves [b, a], the second
    // removes the other and leaves [b], and the third finds none and appends it, giving [b, a].
    awaitTask(settings.togglePresetId(QStringLiteral("a")));
    EXPECT_EQ(settings.value().activePresetIds(), (QStringList{"b", "a"}));
    awaitTask(settings.togglePresetId(QStringLiteral("a")));
    EXPECT_EQ(settings.value().activePresetIds(), (QStringList{"b"}));
    awaitTask(settings.togglePresetId(QStringLiteral("a")));
    EXPECT_EQ(settings.value().activePresetIds(), (QStringList{"b", "a"}));
    EXPECT_EQ(stored()->at("activePresetIds"), Json({"b", "a"}));
}

// The credential setters write both protected keys, the other one from the cache, and leave the
// settings file alone.
TEST_F(AppSettingsNotifierTest, CredentialSettersWriteOnlyTheProtectedStore) {
    fakeProtected_.values = {{kUser, "pu"}, {kPass, "pp"}};
    AppSettingsNotifier& settings = start();
    // Taken after the start, so that nothing the load may have written is mistaken for the work of
    // a setter.
    const QByteArray fileBefore = settingsFileBytes();

    // The write carries the new name "nu" together with the cached password "pp", so changing one
    // credential does not erase the other.
    awaitTask(settings.updateProxyUsername(QStringLiteral("nu")));
    EXPECT_EQ(fakeProtected_.values, (Values{{kUser, "nu"}, {kPass, "pp"}}));
    awaitTask(settings.updateProxyPassword(QStringLiteral("np")));
    EXPECT_EQ(fakeProtected_.values, (Values{{kUser, "nu"}, {kPass, "np"}}));

    EXPECT_EQ(settings.value().proxyUsername(), "nu");
    EXPECT_EQ(settings.value().proxyPassword(), "np");
    // Equal bytes rule out even a repeated write of the same map, which would make the file
    // longer.
    EXPECT_EQ(settingsFileBytes(), fileBefore);
    EXPECT_EQ(restart().value().proxyPassword(), "np");
}

TEST_F(AppSettingsNotifierTest, AFailedProtectedWriteReachesTheCallerAndKeepsTheNewValue) {
    fakeProtected_.values = {{kUser, "pu"}, {kPass, "pp"}};
    AppSettingsNotifier& settings = start();

    fakeProtected_.failWrites = true;
    EXPECT_THROW(awaitTask(settings.updateProxyPassword(QStringLiteral("np"))), PlatformError);
    // The value is changed before the write and is not taken back when that fails, so it now
    // differs from the protected store, which still has "pp".
    EXPECT_EQ(settings.value().proxyPassword(), "np");
    EXPECT_EQ(fakeProtected_.values, (Values{{kUser, "pu"}, {kPass, "pp"}}));

    // The cache still holds what the protected store holds, and that is what goes with the user
    // name.
    fakeProtected_.failWrites = false;
    // The password written along is "pp" from the cache and not the "np" that failed, so a later
    // change of the name does not bring the failed password in unnoticed.
    awaitTask(settings.updateProxyUsername(QStringLiteral("nu")));
    EXPECT_EQ(fakeProtected_.values, (Values{{kUser, "nu"}, {kPass, "pp"}}));
}

TEST_F(AppSettingsNotifierTest, AFailedSettingsWriteReachesTheCallerAndKeepsTheNewValue) {
    seedSettings({{"socksPort", 1234}});
    AppSettingsNotifier& settings = start();

    *failStoreWrites_ = true;
    // As with the credentials, the new port is in force in memory although the write failed, and
    // the caller learns of it through the exception.
    EXPECT_THROW(awaitTask(settings.updateSocksPort(2000)), StoreIoError);
    EXPECT_EQ(settings.value().socksPort(), 2000);

    *failStoreWrites_ = false;
    // The file never received 2000, so the next run returns to the stored port. Writes are allowed
    // again first, as the restart opens the store anew.
    EXPECT_EQ(restart().value().socksPort(), 1234);
}

// The setter's write would otherwise carry the defaults over the stored map.
TEST_F(AppSettingsNotifierTest, ASetterCalledDuringTheLoadAppliesToTheStoredSettings) {
    GatedProtectedStore gated;
    gated.inner.values = {{kUser, "pu"}, {kPass, "pp"}};
    // Has to happen before start(), which passes the store on to the container.
    protectedStore_ = &gated;
    seedSettings({{"socksPort", 1234}, {"allowLan", true}});
    // Waiting here would never end, because the gate that the load depends on is opened only
    // further down.
    AppSettingsNotifier& settings = start(/*awaitLoad=*/false);
    ASSERT_FALSE(settings.isLoaded());

    // The task runs until it has to wait for the load and is kept for later. Awaiting it at this
    // point would block in the same way.
    QCoro::Task<void> early = settings.updateHttpPort(9000);
    // While the load is pending the early change shows nowhere, neither in the value nor in the
    // stored map.
    EXPECT_EQ(settings.value(), AppSettings());
    EXPECT_EQ(stored(), (Json{{"socksPort", 1234}, {"allowLan", true}}));

    gated.open();
    awaitTask(std::move(early));

    // The loaded port and LAN setting are there next to the new HTTP port, so the change was
    // applied on top of the loaded map and not on the defaults.
    EXPECT_EQ(settings.value().socksPort(), 1234);
    EXPECT_TRUE(settings.value().allowLan());
    EXPECT_EQ(settings.value().httpPort(), 9000);
    EXPECT_EQ(settings.value().proxyPassword(), "pp");
    EXPECT_EQ(stored(), settings.value().toMap());
}

// A load that fails on a store (not on the map) runs on the defaults and refuses to write them
// over the stored map, which the next run reads again.
TEST_F(AppSettingsNotifierTest, AFailedLoadLeavesTheStoredMapAlone) {
    const Json map = {{"socksPort", 1234}, {"proxyUsername", "u"}, {"proxyPassword", "p"}};
    struct Case {
        const char* name;
        bool failReads, failWrites;
    };
    // In the first case the credentials cannot be read at all. In the second they can, but the
    // ones in the map cannot be moved, as writing to the protected store fails.
    for (const Case& c : {Case{"protected store unreadable", true, false},
                          Case{"credentials cannot move", false, true}}) {
        SCOPED_TRACE(c.name);
        stop();
        QFile::remove(settingsFile());
        reports_.clear();
        fakeProtected_.values.clear();
        fakeProtected_.failReads = c.failReads;
        fakeProtected_.failWrites = c.failWrites;
        seedSettings(map);

        AppSettingsNotifier& settings = start();

        // Plain defaults without credentials, unlike the unreadable map above, where the protected
        // ones were still used.
        EXPECT_EQ(settings.value(), AppSettings());
        EXPECT_EQ(reports_.size(), 1u);
        EXPECT_THROW(awaitTask(settings.updateAllowLan(true)), StateError);
        // The setter still changes the running value; what it refuses is to save it. The defaults
        // plus this one change would otherwise replace the user's map.
        EXPECT_TRUE(settings.value().allowLan());
        EXPECT_EQ(stored(), map);
        // The map itself is sound, so no copy is set aside.
        EXPECT_FALSE(stored(AppSettingsNotifier::kUnreadableKey).has_value());

        // With the protected store working again, the next run loads the same map and finishes the
        // move of the credentials.
        fakeProtected_.failReads = false;
        fakeProtected_.failWrites = false;
        AppSettingsNotifier& again = restart();
        EXPECT_EQ(again.value().socksPort(), 1234);
        EXPECT_EQ(again.value().proxyPassword(), "p");
    }
}

TEST_F(AppSettingsNotifierTest, RestoreReplacesEverySettingAndTheGivenCredentials) {
    fakeProtected_.values = {{kUser, "pu"}, {kPass, "pp"}};
    seedSettings({{"socksPort", 1234}, {"allowLan", true}});
    AppSettingsNotifier& settings = start();

    struct Case {
        const char* name;
        Json credentials;
        QString user, password;
    };
    // Giving either credential replaces both, and one that is not given or is null becomes empty.
    // The order matters: the first case expects the original "pu" and "pp", and the later ones
    // overwrite them.
    const std::vector<Case> cases = {
        {"none given keeps both", Json::object(), "pu", "pp"},
        {"user alone empties the password", {{"proxyUsername", "ru"}}, "ru", ""},
        {"null counts as not given",
         {{"proxyUsername", nullptr}, {"proxyPassword", "rp"}},
         "",
         "rp"},
        {"both", {{"proxyUsername", "bu"}, {"proxyPassword", "bp"}}, "bu", "bp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The unknown key must be ignored: it causes no error and does not reach the stored map.
        Json backup = {{"httpPort", 8080}, {"enableMux", true}, {"unknownKey", 1}};
        backup.update(c.credentials);

        awaitTask(settings.restoreFromMap(backup));

        const AppSettings expected = withCredentials(
            AppSettings::fromMap({{"httpPort", 8080}, {"enableMux", true}}), c.user, c.password);
        EXPECT_EQ(settings.value(), expected);
        // A restore does not build on the current settings. The port 1234 from before is gone,
        // where a patch would have kept it.
        EXPECT_EQ(settings.value().socksPort(), 10808);  // not in the backup: the default
        EXPECT_EQ(stored(), expected.toMap());
        // Both keys are written even where a text is empty, so an old password cannot stay behind
        // next to a restored user name.
        EXPECT_EQ(fakeProtected_.values, (Values{{kUser, c.user}, {kPass, c.password}}));
    }
    const AppSettings before = settings.value();
    EXPECT_EQ(restart().value(), before);
}

TEST_F(AppSettingsNotifierTest, APatchChangesOnlyItsKeys) {
    fakeProtected_.values = {{kUser, "pu"}, {kPass, "pp"}};
    seedSettings({{"socksPort", 1234}, {"allowLan", true}});
    AppSettingsNotifier& settings = start();
    const AppSettings before = settings.value();

    awaitTask(settings.applyRemotePatch(
        {{"httpPort", 2000}, {"proxyUsername", "ru"}, {"proxyPassword", "rp"}, {"extra", 1}}));

    // Compared with the value from before, so the port 1234 and the LAN setting must survive. The
    // unknown "extra" is dropped, as the stored map equals the one the value produces.
    EXPECT_EQ(settings.value(), withCredentials(before, "ru", "rp").copyWith({.httpPort = 2000}));
    EXPECT_EQ(stored(), settings.value().toMap());
    EXPECT_EQ(fakeProtected_.values, (Values{{kUser, "ru"}, {kPass, "rp"}}));
}

TEST_F(AppSettingsNotifierTest, AnEmptyPatchWritesTheSameSettingsAgain) {
    seedSettings({{"socksPort", 1234}});
    AppSettingsNotifier& settings = start();
    const AppSettings before = settings.value();
    const qint64 sizeBefore = settingsFileBytes().size();
    int announced = 0;
    ListenerHandle listening =
        settings.listen([&](const AppSettings*, const AppSettings&) { ++announced; });

    awaitTask(settings.applyRemotePatch(Json::object()));

    EXPECT_EQ(settings.value(), before);
    // The value did not change, so listeners hear nothing, although the settings are saved.
    EXPECT_EQ(announced, 0);
    // The seed held a single key. After the patch the complete map is stored, so even an empty
    // patch fills in the remaining keys.
    EXPECT_EQ(stored(), before.toMap());
    // A longer file is the evidence that a write took place, since neither the value nor an
    // announcement would show it.
    EXPECT_GT(settingsFileBytes().size(), sizeBefore);
}

// The whole map is read before anything is written: a bad one changes no credential, no stored
// byte and not the value, even when its credentials alone would have been fine.
TEST_F(AppSettingsNotifierTest, ABadRestoreOrPatchChangesNothingAnywhere) {
    fakeProtected_.values = {{kUser, "pu"}, {kPass, "pp"}};
    seedSettings({{"socksPort", 1234}});
    AppSettingsNotifier& settings = start();
    const AppSettings before = settings.value();
    const QByteArray fileBefore = settingsFileBytes();

    // Each map joins an acceptable credential with one value of the wrong kind, so writing the
    // credentials before reading the rest would be caught. The number 1 is not accepted as a
    // boolean.
    const std::vector<std::pair<const char*, Json>> bad = {
        {"a port as text", {{"proxyUsername", "x"}, {"socksPort", "1080"}}},
        {"a credential of another kind", {{"proxyUsername", "x"}, {"proxyPassword", 5}}},
        {"a list of another kind", {{"proxyPassword", "y"}, {"splitTunnelAppPackages", "a"}}},
        {"a boolean as integer", {{"proxyUsername", "x"}, {"allowLan", 1}}},
    };
    for (const auto& [name, map] : bad) {
        SCOPED_TRACE(name);
        // Both ways in get the same map, and the checks after them cover the two together: the
        // value, the protected store and the file.
        EXPECT_THROW(awaitTask(settings.restoreFromMap(map)), TypeError);
        EXPECT_THROW(awaitTask(settings.applyRemotePatch(map)), TypeError);
        EXPECT_EQ(settings.value(), before);
        EXPECT_EQ(fakeProtected_.values, (Values{{kUser, "pu"}, {kPass, "pp"}}));
        EXPECT_EQ(settingsFileBytes(), fileBefore);
    }
    // Something that is no map at all is refused with the same error and is not treated like an
    // empty one, which would reset or rewrite the settings.
    EXPECT_THROW(awaitTask(settings.restoreFromMap(Json::array())), TypeError);
    EXPECT_THROW(awaitTask(settings.applyRemotePatch(Json("x"))), TypeError);
    EXPECT_EQ(settingsFileBytes(), fileBefore);
}

}  // namespace
}  // namespace orvane
