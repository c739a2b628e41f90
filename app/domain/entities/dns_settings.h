#pragma once

// The resolvers that a DNS choice of the settings stands for, in the forms the core configuration
// and the tunnel take them.

#include "app/core/utils/json.h"
#include "app/domain/entities/app_settings.h"

#include <QStringList>

#include <optional>

namespace orvane {

struct DnsSettings {
    // The addresses of the chosen preset, in order. Empty for DnsPreset::system; for
    // DnsPreset::custom the comma-separated pieces of customDnsServers, trimmed, blanks dropped.
    // Never fails.
    static QStringList resolverAddresses(const AppSettings& settings);

    // The tunnel's resolvers; none leaves resolution to the operating system, which is also what
    // a custom choice without any address does.
    static std::optional<QStringList> tunServers(const AppSettings& settings);

    // The "dns" object of the core configuration: {"servers": [...]}. The system choice asks the
    // core to use the machine's resolver ("localhost"); a custom choice without any address falls
    // back to 1.1.1.1 so the core still has one.
    static Json xrayBlock(const AppSettings& settings);
};

}  // namespace orvane
