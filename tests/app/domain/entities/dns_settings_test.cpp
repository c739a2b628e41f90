/*
 * Runs a table of DNS choices through three views of the same settings: the plain resolver
 * addresses, the servers for the tunnel and the JSON block for the core. The views agree while
 * there are addresses and part ways when there are none. Then the address list is empty and the
 * tunnel gets no value at all, but the core block still names a server.
 */
#include "app/domain/entities/dns_settings.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// One choice with the three results expected from it.
struct DnsCase {
    DnsPreset preset;
    const char* customServers;
    QStringList addresses;
    // No value, as opposed to an empty list, when the choice gives no addresses.
    std::optional<QStringList> tun;
    // Not empty in any row: system gives localhost, and a custom text without a usable entry gives
    // 1.1.1.1.
    Json xrayServers;
};

TEST(DnsSettingsTest, EveryChoiceGivesItsAddressesTunnelServersAndCoreBlock) {
    const DnsCase cases[] = {
        {DnsPreset::system, "8.8.8.8", {}, std::nullopt, Json{"localhost"}},
        {DnsPreset::cloudflare,
         "8.8.8.8",
         {"1.1.1.1", "1.0.0.1"},
         QStringList{"1.1.1.1", "1.0.0.1"},
         Json{"1.1.1.1", "1.0.0.1"}},
        {DnsPreset::google,
         "",
         {"8.8.8.8", "8.8.4.4"},
         QStringList{"8.8.8.8", "8.8.4.4"},
         Json{"8.8.8.8", "8.8.4.4"}},
        {DnsPreset::quad9,
         "",
         {"9.9.9.9", "149.112.112.112"},
         QStringList{"9.9.9.9", "149.112.112.112"},
         Json{"9.9.9.9", "149.112.112.112"}},
        {DnsPreset::adguard,
         "",
         {"94.140.14.14", "94.140.15.15"},
         QStringList{"94.140.14.14", "94.140.15.15"},
         Json{"94.140.14.14", "94.140.15.15"}},
        {DnsPreset::custom,
         " 9.9.9.9 ,, \t,1.0.0.1\u00a0,",
         {"9.9.9.9", "1.0.0.1"},
         QStringList{"9.9.9.9", "1.0.0.1"},
         Json{"9.9.9.9", "1.0.0.1"}},
        {DnsPreset::custom,
         "dns.example",
         {"dns.example"},
         QStringList{"dns.example"},
         Json{"dns.example"}},
        {DnsPreset::custom, " , ", {}, std::nullopt, Json{"1.1.1.1"}},
        {DnsPreset::custom, "", {}, std::nullopt, Json{"1.1.1.1"}},
    };
    for (const DnsCase& c : cases) {
        SCOPED_TRACE(memberName(c.preset).toStdString() + " / " + c.customServers);
        const AppSettings settings = AppSettings().copyWith(
            {.dnsPreset = c.preset, .customDnsServers = QString::fromUtf8(c.customServers)});
        EXPECT_EQ(DnsSettings::resolverAddresses(settings), c.addresses);
        EXPECT_EQ(DnsSettings::tunServers(settings), c.tun);
        EXPECT_EQ(toCompactJson(DnsSettings::xrayBlock(settings)),
                  toCompactJson(Json{{"servers", c.xrayServers}}));
    }
}

}  // namespace
}  // namespace orvane
