/*
 * Builds Xray configurations from fixture folders and compares the resulting text with stored
 * expected files. When a v2ray program is installed, the cases it can read are also handed to it
 * for a second opinion. The remaining tests call the builder's rule encoders, its outbound list
 * for probes and the validator directly with small inputs. The application log is shared state:
 * the test that checks warnings must clear it first, because the helper reads every entry still
 * held there.
 */
#include "app/core/xray/xray_config_builder.h"
#include "app/core/log/log_service.h"
#include "app/core/parsers/xray_outbound_remark_codec.h"
#include "app/core/utils/errors.h"
#include "app/core/xray/known_geo_categories.h"
#include "tests/support/await_task.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace orvane {
namespace {

using test::fixturePath;
using test::readFixtureText;

struct GoldenCase {
    // Also the folder under xray_config/ that holds the case's input files and its expected.json.
    const char* name;
    // Whether v2ray 4.34 can read the configuration once the TUN inbound is gone. It cannot
    // read geo rules (no geo data files) or process rules, and it would accept REALITY and
    // Vision silently as plain TCP, which proves nothing about them.
    bool v2rayReadable;
};

// Two tests walk this table, so a new row needs a folder with settings.json, server.json and
// expected.json. The files bridge.json and preset.json are optional.
const GoldenCase kGoldenCases[] = {
    {"vless_reality_defaults", false},
    {"trojan_adblock_log_debug", false},
    {"preset_ignored_without_use_preset", true},
    {"preset_geo_global_off", false},
    {"preset_plain_rules", true},
    {"bridge_fragment_mux", true},
    {"bridge_disabled_ignores_bridge", true},
    {"full_config_balancer", false},
    {"full_config_in_bridge_mode", true},
    {"full_config_without_proxy_tag_fragment", true},
    {"split_include_lan_auth", false},
    {"split_exclude_auth_without_password", false},
    {"split_include_empty_list_falls_through", true},
};

Json readFixtureJson(const QString& relative) {
    return Json::parse(readFixtureText(relative).toStdString());
}

// Loads one case folder and runs the builder on it. Whether a bridge or preset takes part is
// decided by the presence of its file, so a misspelt file name silently turns into "none" instead
// of failing to load.
QString buildCase(const QString& name) {
    const QString dir = QStringLiteral("xray_config/") + name + u'/';
    const AppSettings settings = AppSettings::fromMap(readFixtureJson(dir + "settings.json"));
    const ServerProfile server = ServerProfile::fromMap(readFixtureJson(dir + "server.json"));
    std::optional<ServerProfile> bridge;
    if (QFileInfo::exists(fixturePath(dir + "bridge.json"))) {
        bridge = ServerProfile::fromMap(readFixtureJson(dir + "bridge.json"));
    }
    std::optional<RoutingPreset> preset;
    if (QFileInfo::exists(fixturePath(dir + "preset.json"))) {
        preset = RoutingPreset::fromMap(readFixtureJson(dir + "preset.json"));
    }
    return XrayConfigBuilder::buildXrayConfig(server, bridge, preset, settings);
}

// Picks the builder's own warnings out of the application log, in log order. Entries from other
// tags or levels are ignored, but older warnings of the builder are not, hence the need to clear
// the log beforehand.
QStringList configWarnings() {
    QStringList lines;
    for (const LogEntryPtr& entry : appLog().entries()) {
        if (entry->tag == XrayConfigBuilder::kLogTag && entry->level == LogLevel::warning) {
            lines << entry->message;
        }
    }
    return lines;
}

TEST(XrayConfigBuilder, GoldenConfigurations) {
    for (const GoldenCase& c : kGoldenCases) {
        SCOPED_TRACE(c.name);
        // Only the expected text is trimmed, which allows a final newline in the fixture file. The
        // comparison is between texts, not parsed values, so key order and spacing in the built
        // configuration count too.
        const QString expected =
            readFixtureText(QStringLiteral("xray_config/%1/expected.json").arg(c.name)).trimmed();
        EXPECT_EQ(buildCase(QString::fromLatin1(c.name)).toStdString(), expected.toStdString());
    }
}

TEST(XrayConfigBuilder, V2rayAcceptsTheConfigurationsItCanRead) {
    // Searches the PATH and gives an empty string when nothing is found. The test is then skipped,
    // not failed, so machines without the program can still run the suite.
    const QString v2ray = QStandardPaths::findExecutable(QStringLiteral("v2ray"));
    if (v2ray.isEmpty()) {
        GTEST_SKIP() << "v2ray is not installed; the configurations were not checked by a core";
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const GoldenCase& c : kGoldenCases) {
        if (!c.v2rayReadable) {
            continue;
        }
        SCOPED_TRACE(c.name);
        Json config = Json::parse(buildCase(QString::fromLatin1(c.name)).toStdString());
        // The kept inbounds are copied into a new array, which avoids erasing from the list while
        // it is being walked. Everything else in the configuration reaches v2ray as the builder
        // wrote it.
        Json inbounds = Json::array();
        for (const Json& inbound : config["inbounds"]) {
            if (inbound["protocol"] != "tun") {
                inbounds.push_back(inbound);
            }
        }
        config["inbounds"] = std::move(inbounds);
        const QString path = dir.filePath(QString::fromLatin1(c.name) + ".json");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(toCompactJson(config)));
        // Closing flushes the buffered text to disk; the child process could otherwise read an
        // empty or cut off file.
        file.close();
        QProcess process;
        process.start(v2ray, {QStringLiteral("-test"), QStringLiteral("-config"), path});
        // False when the program could not be started or is still running after 30 seconds. Either
        // way the test stops here, before it reads an exit code that would mean nothing.
        ASSERT_TRUE(process.waitForFinished(30000));
        const QString output = QString::fromUtf8(process.readAll());
        EXPECT_EQ(process.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("Configuration OK"))) << output.toStdString();
    }
}

TEST(XrayConfigBuilder, UnknownGeoEntriesAreDroppedWithOneWarningEach) {
    // Entries left by earlier tests in the same process would otherwise join the exact warning
    // list compared at the end.
    appLog().clear();
    // The first list may carry prefixes, and a bare name in it becomes a domain: rule. The second
    // list also yields domain: rules and the third keyword: rules. Entries are trimmed, blanks
    // vanish without a warning, and letter case is kept. Duplicates survive: shop.test stands in
    // both of the first two lists and comes out twice. A geosite: prefix with no name passes
    // through.
    const Json domains = XrayConfigBuilder::encodeDomainRules(
        {QStringLiteral("geosite:google"), QStringLiteral(" GEOSITE:Google@cn "),
         QStringLiteral("geosite:nosuchlist"), QStringLiteral("geosite:"),
         QStringLiteral("shop.test"), QStringLiteral("full:shop.test"), QString()},
        {QStringLiteral("shop.test"), QStringLiteral("  ")}, {QStringLiteral("ads"), QString()});
    EXPECT_EQ(
        toCompactJson(domains),
        R"(["geosite:google","GEOSITE:Google@cn","geosite:","domain:shop.test","full:shop.test",)"
        R"("domain:shop.test","keyword:ads"])");
    // A negated entry is looked up by its name without the mark and the spaces, yet is written out
    // unchanged: "geoip: ! ru" stays as typed. Plain address ranges are not checked against the
    // categories, and only geoip:xx is dropped.
    const Json ips = XrayConfigBuilder::normalizeIpRules(
        {QStringLiteral("geoip:ru"), QStringLiteral("geoip: ! ru"), QStringLiteral("10.0.0.0/8"),
         QStringLiteral("geoip:xx"), QStringLiteral("geoip:"), QStringLiteral(" "),
         QStringLiteral("GeoIP:Telegram")});
    EXPECT_EQ(toCompactJson(ips),
              R"(["geoip:ru","geoip: ! ru","10.0.0.0/8","geoip:","GeoIP:Telegram"])");
    // The exact list also proves that blank entries and bare prefixes caused no warning.
    EXPECT_EQ(configWarnings(),
              QStringList({QStringLiteral("Dropping unknown geosite token: geosite:nosuchlist"),
                           QStringLiteral("Dropping unknown geoip token: geoip:xx")}));
}

TEST(XrayConfigBuilder, KnownCategorySetsAreComplete) {
    // Exact counts catch a lost or added entry anywhere in the tables, so a change to the category
    // data must change these numbers too.
    EXPECT_EQ(knownGeoipCategoryCount(), 260u);
    EXPECT_EQ(knownGeositeCategoryCount(), 1429u);
    for (const char* name :
         {"DART", "FLUTTER", "0X0", "ZYNGA", "CATEGORY-AI-!CN", "BYTEDANCE-AI-!CN"}) {
        EXPECT_TRUE(isKnownGeositeCategory(name)) << name;
    }
    // The lookup compares exactly and the names are stored in upper case: DART is found, dart is
    // not. Callers that hold text as a user typed it must convert it first.
    EXPECT_FALSE(isKnownGeositeCategory("dart"));
    EXPECT_TRUE(isKnownGeoipCategory("PRIVATE"));
    EXPECT_FALSE(isKnownGeoipCategory("XX"));
}

TEST(XrayConfigBuilder, PortsAndPrograms) {
    EXPECT_EQ(
        XrayConfigBuilder::encodePortRules({QStringLiteral(" 80 "), QString(),
                                            QStringLiteral("443"), QStringLiteral("1000-2000")}),
        QStringLiteral("80,443,1000-2000"));
    // Entries are trimmed and backslashes become slashes, then duplicates are found without regard
    // to letter case. The first spelling wins: " C:\Apps\Tool.exe" becomes C:/Apps/Tool.exe, and
    // c:/apps/tool.EXE then counts as a repeat.
    const AppSettings settings(AppSettings::Fields{
        .splitTunnelAppPackages = {QStringLiteral(" C:\\Apps\\Tool.exe"),
                                   QStringLiteral("c:/apps/tool.EXE"), QStringLiteral("Game.exe"),
                                   QStringLiteral("game.exe"), QStringLiteral(" ")}});
    EXPECT_EQ(XrayConfigBuilder::normalizeProcessRules(settings),
              QStringList({QStringLiteral("C:/Apps/Tool.exe"), QStringLiteral("Game.exe")}));
}

TEST(XrayConfigBuilder, MalformedWholeConfigurationsFail) {
    // Each text is valid JSON with one value of the wrong type: a list for routing, a number for
    // domainStrategy, a number for streamSettings. The builder must throw instead of passing such
    // a value on.
    for (const char* text :
         {R"({"outbounds":[{"protocol":"vless"}],"routing":[]})",
          R"({"outbounds":[{"protocol":"vless"}],"routing":{"domainStrategy":1}})",
          R"({"outbounds":[{"protocol":"vless","streamSettings":7}]})"}) {
        SCOPED_TRACE(text);
        // A server can carry a whole configuration inside its remark; the codec packs it into the
        // form the builder recognises there.
        const ServerProfile server(ServerProfile::Fields{
            .protocol = QStringLiteral("vless"),
            .remark = XrayOutboundRemarkCodec::encodeXrayFullConfig(Json::parse(text))});
        EXPECT_THROW(
            XrayConfigBuilder::buildXrayConfig(server, std::nullopt, std::nullopt, AppSettings()),
            TypeError);
    }
}

TEST(XrayConfigBuilder, LatencyProbeOutboundsHaveNoMuxAndNoFragment) {
    // Both options are switched on, so their absence from the result can only come from the probe
    // flag, the last argument below.
    const AppSettings settings(AppSettings::Fields{.enableMux = true, .enableFragment = true});
    const ServerProfile server(
        ServerProfile::Fields{.protocol = QStringLiteral("trojan"),
                              .address = QStringLiteral("a.test"),
                              .port = 1,
                              .remark = QStringLiteral("trojan://pw@a.test:1")});
    const Json probe =
        XrayConfigBuilder::buildConnectionOutbounds(std::nullopt, server, settings, true);
    // There is no mux key and no fragment outbound, while the socket options stay. The password pw
    // appears only in the remark's link, which shows that the builder reads it from there.
    EXPECT_EQ(
        toCompactJson(probe),
        R"([{"tag":"proxy","protocol":"trojan","settings":{"servers":[{"address":"a.test","port":1,"password":"pw"}]},)"
        R"("streamSettings":{"sockopt":{"tcpKeepAliveInterval":45,"tcpNoDelay":true}}},)"
        R"({"tag":"direct","protocol":"freedom"},{"tag":"block","protocol":"blackhole"}])");
}

TEST(XrayUtils, ValidateXrayConfig) {
    EXPECT_TRUE(XrayUtils::validateXrayConfig(u"{}"));
    EXPECT_TRUE(XrayUtils::validateXrayConfig(u" {\"log\":{}} "));
    // The root must be an object, and nothing but white space may follow it. Broken or empty text
    // gives false, not an exception.
    for (const char16_t* text : {u"[]", u"null", u"{\"log\":", u"", u"{} x"}) {
        EXPECT_FALSE(XrayUtils::validateXrayConfig(QStringView(text)))
            << QString::fromUtf16(text).toStdString();
    }
}

}  // namespace
}  // namespace orvane
