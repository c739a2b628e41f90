#include "app/domain/entities/dns_settings.h"

#include "app/core/utils/text.h"
#include "app/core/utils/utf8.h"

namespace orvane {

QStringList DnsSettings::resolverAddresses(const AppSettings& settings) {
    switch (settings.dnsPreset()) {
        case DnsPreset::system:
            return {};
        case DnsPreset::cloudflare:
            return {QStringLiteral("1.1.1.1"), QStringLiteral("1.0.0.1")};
        case DnsPreset::google:
            return {QStringLiteral("8.8.8.8"), QStringLiteral("8.8.4.4")};
        case DnsPreset::quad9:
            return {QStringLiteral("9.9.9.9"), QStringLiteral("149.112.112.112")};
        case DnsPreset::adguard:
            return {QStringLiteral("94.140.14.14"), QStringLiteral("94.140.15.15")};
        case DnsPreset::custom:
            break;
    }
    QStringList addresses;
    for (const QString& piece : settings.customDnsServers().split(QChar(u','))) {
        QString address = trimText(piece);
        if (!address.isEmpty()) {
            addresses.append(std::move(address));
        }
    }
    return addresses;
}

std::optional<QStringList> DnsSettings::tunServers(const AppSettings& settings) {
    if (settings.dnsPreset() == DnsPreset::system) {
        return std::nullopt;
    }
    QStringList addresses = resolverAddresses(settings);
    if (addresses.isEmpty()) {
        return std::nullopt;
    }
    return addresses;
}

Json DnsSettings::xrayBlock(const AppSettings& settings) {
    Json servers = Json::array();
    if (settings.dnsPreset() == DnsPreset::system) {
        servers.push_back("localhost");
    } else {
        const QStringList addresses = resolverAddresses(settings);
        if (addresses.isEmpty()) {
            servers.push_back("1.1.1.1");
        }
        for (const QString& address : addresses) {
            servers.push_back(encodeUtf8String(address));
        }
    }
    return Json{{"servers", std::move(servers)}};
}

}  // namespace orvane
