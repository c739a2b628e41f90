/*
 * Pins down how the application settings are read from JSON, written back and copied. Reading
 * forgives an absent key, a null and an unknown enumeration name by using a default, but rejects
 * the whole map when a plain value has the wrong type. The defaults for reading differ from those
 * of a new object in one field, so the tests compare with a shared constant. One builder sets many
 * fields away from their defaults and feeds the tests for the map, the round trip and the copy.
 */
#include "app/domain/entities/app_settings.h"

#include "app/core/utils/errors.h"

#include <gtest/gtest.h>

#include <limits>

namespace orvane {
namespace {

// What an empty map reads as. A new object has multiplexing on, but a stored map without the key
// means off, so expectations for reads start here and not from AppSettings().
const AppSettings kStoredDefaults = AppSettings().copyWith({.enableMux = false});

TEST(AppSettingsTest, EmptyMapReadsAsTheDefaultsWithMultiplexingOff) {
    const AppSettings read = AppSettings::fromMap(Json::object());
    EXPECT_EQ(read, kStoredDefaults);
    EXPECT_FALSE(read.enableMux());
    // Put next to the check above to keep the two defaults apart.
    EXPECT_TRUE(AppSettings().enableMux());
    EXPECT_EQ(read.pingTestUrl(), AppSettings::kDefaultPingTestUrl);
    EXPECT_EQ(read.activePresetIds(), QStringList{"global_proxy"});
    EXPECT_EQ(read.socksPort(), 10808);
    EXPECT_EQ(read.logLevel(), XrayLogLevel::warning);
    EXPECT_EQ(read.bridgeServerId(), std::nullopt);
}

struct ReadCase {
    // The JSON text as it would be stored.
    const char* stored;
    AppSettings::Changes expected;  // applied to the stored defaults
};

TEST(AppSettingsTest, ReadsStoredValuesLegacyKeysAndLenientEnumerations) {
    // Null counts as absent. Items of a list become text, so [1, true, null, 2.5, "x"] reads as
    // five strings. The newer activePresetIds key wins over activePresetId whenever it is present:
    // an empty list stays empty, and a null gives the default rather than the legacy value.
    // Enumeration names are matched exactly, so "Quad9" falls back to the default, as do the
    // number 5 and a list for two of the enumerations. The largest 64-bit integer must survive
    // unchanged.
    const ReadCase cases[] = {
        {R"({"socksPort":null,"allowLan":null,"customDnsServers":null})", {}},
        {R"({"socksPort":1080,"allowLan":true,"customDnsServers":"9.9.9.9"})",
         {.customDnsServers = "9.9.9.9", .socksPort = 1080, .allowLan = true}},
        {R"({"enableMux":true,"muxConcurrency":-1})", {.enableMux = true, .muxConcurrency = -1}},
        {R"({"activePresetId":"telegram"})", {.activePresetIds = QStringList{"telegram"}}},
        {R"({"activePresetId":null})", {}},
        {R"({"activePresetIds":["a","b"],"activePresetId":"legacy"})",
         {.activePresetIds = QStringList{"a", "b"}}},
        {R"({"activePresetIds":[],"activePresetId":"legacy"})", {.activePresetIds = QStringList{}}},
        {R"({"activePresetIds":null,"activePresetId":"legacy"})", {}},
        // The legacy key is not even looked at once the new one is there.
        {R"({"activePresetIds":["a"],"activePresetId":7})", {.activePresetIds = QStringList{"a"}}},
        {R"({"activePresetIds":[1,true,null,2.5,"x"]})",
         {.activePresetIds = QStringList{"1", "true", "null", "2.5", "x"}}},
        {R"({"splitTunnelAppPackages":["C:\\a.exe",5],"splitTunnelMode":"includeApps"})",
         {.splitTunnelMode = SplitTunnelMode::includeApps,
          .splitTunnelAppPackages = QStringList{"C:\\a.exe", "5"}}},
        {R"({"splitTunnelAppPackages":null})", {}},
        {R"({"dnsPreset":"quad9","pingType":"http","serverSortMode":"ping"})",
         {.dnsPreset = DnsPreset::quad9,
          .pingType = PingType::http,
          .serverSortMode = ServerSortMode::ping}},
        {R"({"dnsPreset":"Quad9","pingType":5,"serverSortMode":[],"splitTunnelMode":"exclude"})",
         {}},
        {R"({"logLevel":"debug"})", {.logLevel = XrayLogLevel::debug}},
        {R"({"logLevel":"verbose"})", {}},
        {R"({"logLevel":null})", {}},
        {R"({"bridgeServerId":"srv","bridgeEnabled":true})",
         {.bridgeEnabled = true, .bridgeServerId = "srv"}},
        {R"({"proxyUsername":"u","proxyPassword":"p","proxyAuthEnabled":true})",
         {.proxyAuthEnabled = true, .proxyUsername = "u", .proxyPassword = "p"}},
        {R"({"fragmentPackets":"1-3","fragmentLengthMax":9223372036854775807})",
         {.fragmentPackets = "1-3", .fragmentLengthMax = std::numeric_limits<std::int64_t>::max()}},
        {R"({"unknownKey":{"x":1},"theme":"dark"})", {}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.stored);
        // Compares the whole object, so a key that also disturbs another setting is noticed.
        EXPECT_EQ(AppSettings::fromMap(parseUntrustedJson(c.stored)),
                  kStoredDefaults.copyWith(c.expected));
    }
}

TEST(AppSettingsTest, AValueOfTheWrongKindFailsTheWholeRead) {
    // Each text has a single fault, so a case cannot pass because of another one. Numbers are not
    // taken from strings or fractions, and a flag must be a real boolean. The log level is
    // stricter than the other enumerations: an unknown name is forgiven, but the number 2 is not.
    // The legacy preset key, ignored in the table above when the new key exists, is checked here
    // because it stands alone. The last text is a list where an object is needed.
    for (const char* stored : {
             R"({"socksPort":"10808"})",
             R"({"httpPort":10809.5})",
             R"({"muxConcurrency":true})",
             R"({"enableMux":"true"})",
             R"({"allowLan":1})",
             R"({"customDnsServers":1})",
             R"({"muxXudpProxyUdp443":["reject"]})",
             R"({"proxyPassword":false})",
             R"({"bridgeServerId":42})",
             R"({"pingTestUrl":204})",
             R"({"logLevel":2})",
             R"({"activePresetIds":"global_proxy"})",
             R"({"activePresetId":["global_proxy"]})",
             R"({"activePresetId":3})",
             R"({"splitTunnelAppPackages":"C:\\a.exe"})",
             R"({"splitTunnelAppPackages":{}})",
             R"(["dnsPreset"])",
         }) {
        SCOPED_TRACE(stored);
        EXPECT_THROW(AppSettings::fromMap(parseUntrustedJson(stored)), TypeError);
    }
}

TEST(AppSettingsTest, LatencyTestUrlIsTrimmedAndFormerDefaultsReplaced) {
    const QString fallback = AppSettings::kDefaultPingTestUrl;
    const std::pair<Json, QString> cases[] = {
        {nullptr, fallback},
        {"", fallback},
        {" \t\u00a0\ufeff", fallback},
        {"https://cp.cloudflare.com/", fallback},
        {"  https://cp.cloudflare.com/ ", fallback},
        {"http://cp.cloudflare.com", fallback},
        {"http://cp.cloudflare.com/generate_204", fallback},
        {"https://cp.cloudflare.com/generate_204", "https://cp.cloudflare.com/generate_204"},
        {"HTTPS://cp.cloudflare.com/", "HTTPS://cp.cloudflare.com/"},
        {" https://example.org/ping ", "https://example.org/ping"},
    };
    for (const auto& [stored, expected] : cases) {
        // Shows the stored value in a failure message, as the cases have no names.
        SCOPED_TRACE(stored.dump());
        EXPECT_EQ(AppSettings::fromMap(Json{{"pingTestUrl", stored}}).pingTestUrl(), expected);
    }
}

// A new setting belongs in this builder and in the expected key list below. Multiplexing is set to
// true because false is what a read without the key gives, so a lost key would show. Both
// credentials are filled to prove that they are left out of the map. The path with Cyrillic
// letters checks that text outside ASCII survives. The designated initializers must keep the order
// in which the fields are declared.
AppSettings everythingChanged() {
    return AppSettings().copyWith({
        .dnsPreset = DnsPreset::custom,
        .customDnsServers = "8.8.8.8, 1.1.1.1",
        .enableBuiltinGeoRouting = false,
        .socksPort = 2080,
        .httpPort = 2081,
        .socksInboundEnabled = false,
        .httpInboundEnabled = false,
        .allowLan = true,
        .allowInsecureSubscriptions = true,
        .autoUpdateSubscriptions = true,
        .autoConnectOnLaunch = true,
        .autoStart = true,
        .autoFailoverEnabled = false,
        .proxyAuthEnabled = true,
        .proxyUsername = "user",
        .proxyPassword = "secret",
        .pingType = PingType::proxy,
        .pingTestUrl = "https://example.org/generate_204",
        .serverSortMode = ServerSortMode::ping,
        .usePreset = true,
        .activePresetIds = QStringList{"telegram", "ai"},
        .bridgeEnabled = true,
        .bridgeServerId = "bridge-1",
        .enableAdBlock = true,
        .enableMux = true,
        .muxConcurrency = 4,
        .muxXudpConcurrency = 16,
        .muxXudpProxyUdp443 = "skip",
        .enableFragment = true,
        .fragmentPackets = "1-3",
        .fragmentLengthMin = 10,
        .fragmentLengthMax = 20,
        .fragmentIntervalMin = 1,
        .fragmentIntervalMax = 2,
        .logLevel = XrayLogLevel::none,
        .splitTunnelMode = SplitTunnelMode::excludeApps,
        .splitTunnelAppPackages = QStringList{"C:\\Программы\\app.exe"},
    });
}

TEST(AppSettingsTest, StoredMapHasItsKeysInOrderWithoutTheCredentials) {
    const Json map = everythingChanged().toMap();
    std::vector<std::string> keys;
    // Walks the map in its own order. The expected list is not alphabetical, so this also needs a
    // JSON type that keeps the order of insertion.
    for (const auto& item : map.items()) {
        keys.push_back(item.key());
    }
    // proxyAuthEnabled is followed directly by pingType: the user name and the password are not
    // written, though both are set in the source object.
    const std::vector<std::string> expected = {"dnsPreset",
                                               "customDnsServers",
                                               "enableBuiltinGeoRouting",
                                               "socksPort",
                                               "httpPort",
                                               "socksInboundEnabled",
                                               "httpInboundEnabled",
                                               "allowLan",
                                               "allowInsecureSubscriptions",
                                               "autoUpdateSubscriptions",
                                               "autoConnectOnLaunch",
                                               "autoStart",
                                               "autoFailoverEnabled",
                                               "proxyAuthEnabled",
                                               "pingType",
                                               "pingTestUrl",
                                               "serverSortMode",
                                               "usePreset",
                                               "activePresetIds",
                                               "bridgeEnabled",
                                               "bridgeServerId",
                                               "enableAdBlock",
                                               "enableMux",
                                               "muxConcurrency",
                                               "muxXudpConcurrency",
                                               "muxXudpProxyUdp443",
                                               "enableFragment",
                                               "fragmentPackets",
                                               "fragmentLengthMin",
                                               "fragmentLengthMax",
                                               "fragmentIntervalMin",
                                               "fragmentIntervalMax",
                                               "logLevel",
                                               "splitTunnelMode",
                                               "splitTunnelAppPackages"};
    EXPECT_EQ(keys, expected);
    // Enumerations are written by their member names, the same spelling the reader accepts.
    EXPECT_EQ(map["dnsPreset"], "custom");
    EXPECT_EQ(map["splitTunnelMode"], "excludeApps");
    EXPECT_EQ(map["logLevel"], "none");
    EXPECT_EQ(map["socksPort"], 2080);
    EXPECT_EQ(map["activePresetIds"], (Json{"telegram", "ai"}));
    EXPECT_EQ(map["splitTunnelAppPackages"], (Json{"C:\\Программы\\app.exe"}));
    // An unset bridge is written as null; the key is still there, so the list of keys does not
    // depend on the values.
    EXPECT_EQ(AppSettings().toMap()["bridgeServerId"], nullptr);
}

TEST(AppSettingsTest, RoundTripKeepsEverythingButTheCredentials) {
    const AppSettings original = everythingChanged();
    // The credentials come back as empty strings, while the switch for proxy authentication keeps
    // its value.
    EXPECT_EQ(AppSettings::fromMap(original.toMap()),
              original.copyWith({.proxyUsername = "", .proxyPassword = ""}));
    // Takes the unset bridge through its null and back, and starts from the stored defaults so
    // that both sides have multiplexing off.
    EXPECT_EQ(AppSettings::fromMap(kStoredDefaults.toMap()), kStoredDefaults);

    // Only the latency-test URL changes on the way, when it was a former default.
    const AppSettings former = original.copyWith({.pingTestUrl = AppSettings::kFormerPingTestUrl});
    EXPECT_EQ(AppSettings::fromMap(former.toMap()).pingTestUrl(), AppSettings::kDefaultPingTestUrl);
}

TEST(AppSettingsTest, CopyWithReplacesOnlyWhatIsGivenAndClearingWins) {
    const AppSettings base = everythingChanged();
    // An empty list is a value that was given and replaces the old one; a field that is not named
    // leaves the setting alone.
    const AppSettings copy = base.copyWith({.socksPort = 1, .activePresetIds = QStringList{}});
    EXPECT_EQ(copy.socksPort(), 1);
    EXPECT_TRUE(copy.activePresetIds().isEmpty());
    EXPECT_EQ(copy.httpPort(), 2081);
    EXPECT_EQ(copy.bridgeServerId(), QString("bridge-1"));

    EXPECT_EQ(base.copyWith({}), base);
    EXPECT_EQ(base.copyWith({.bridgeServerId = "other"}).bridgeServerId(), QString("other"));
    // Leaving bridgeServerId out already means "keep it", so removing the id needs a flag of its
    // own.
    EXPECT_EQ(base.copyWith({.clearBridgeServerId = true}).bridgeServerId(), std::nullopt);
    // When a new id and the flag come together, the flag decides.
    EXPECT_EQ(
        base.copyWith({.bridgeServerId = "other", .clearBridgeServerId = true}).bridgeServerId(),
        std::nullopt);
}

TEST(AppSettingsTest, EnumerationNamesReadBackAsTheirMembers) {
    // The loops walk the arrays of members, so a new member is covered once it is added to its
    // array.
    for (const DnsPreset m : kDnsPresets) {
        EXPECT_EQ(dnsPresetFromName(memberName(m)), m);
    }
    for (const PingType m : kPingTypes) {
        EXPECT_EQ(pingTypeFromName(memberName(m)), m);
    }
    for (const ServerSortMode m : kServerSortModes) {
        EXPECT_EQ(serverSortModeFromName(memberName(m)), m);
    }
    for (const SplitTunnelMode m : kSplitTunnelModes) {
        EXPECT_EQ(splitTunnelModeFromName(memberName(m)), m);
    }
    // Log levels have two spellings, the member name and the text value, each with its own reader,
    // so both directions are checked for each member.
    for (const XrayLogLevel m : kXrayLogLevels) {
        EXPECT_EQ(xrayLogLevelFromName(memberName(m)), m);
        EXPECT_EQ(xrayLogLevelFromTextValue(textValue(m)), m);
    }
    EXPECT_EQ(memberName(SplitTunnelMode::excludeApps), "excludeApps");
    EXPECT_EQ(textValue(XrayLogLevel::warning), "warning");
    // Lookups are exact: another case or an empty text finds nothing. The empty result lets the
    // caller choose its own fallback.
    EXPECT_EQ(dnsPresetFromName(u"Google"), std::nullopt);
    EXPECT_EQ(splitTunnelModeFromName(u"excludeapps"), std::nullopt);
    EXPECT_EQ(xrayLogLevelFromTextValue(u""), std::nullopt);
}

}  // namespace
}  // namespace orvane
