#include "app/domain/entities/routing_preset.h"

#include "app/core/utils/errors.h"
#include "app/core/utils/utf8.h"
#include "app/domain/entities/stored_map_fields.h"

#include <string>
#include <string_view>

namespace orvane {

namespace {

// Opens every field error, so a log tells which record failed.
constexpr std::string_view kFieldPrefix = "Routing preset: ";

}  // namespace

const std::array<std::pair<const char*, QStringList RoutingPreset::Fields::*>, 14>
    RoutingPreset::kRuleLists = {{
        {"directDomains", &Fields::directDomains},
        {"directDomainSuffixes", &Fields::directDomainSuffixes},
        {"directDomainKeywords", &Fields::directDomainKeywords},
        {"proxyDomains", &Fields::proxyDomains},
        {"proxyDomainSuffixes", &Fields::proxyDomainSuffixes},
        {"proxyDomainKeywords", &Fields::proxyDomainKeywords},
        {"blockDomains", &Fields::blockDomains},
        {"blockDomainSuffixes", &Fields::blockDomainSuffixes},
        {"directIps", &Fields::directIps},
        {"proxyIps", &Fields::proxyIps},
        {"blockIps", &Fields::blockIps},
        {"directPorts", &Fields::directPorts},
        {"proxyPorts", &Fields::proxyPorts},
        {"blockPorts", &Fields::blockPorts},
    }};

RoutingPreset::RoutingPreset(QString id, QString name) {
    f_.id = std::move(id);
    f_.name = std::move(name);
}

RoutingPreset RoutingPreset::fromMap(const Json& map) {
    using namespace stored;
    requireMap(map, "routing preset");
    // The one field without a default: a preset is found by its id.
    std::optional<QString> id = text(map, "id", kFieldPrefix);
    if (!id) {
        throw TypeError(std::string(kFieldPrefix) + "\"id\" must be a text, not " +
                        (map.contains("id") ? "null" : "missing"));
    }
    Fields f;
    f.id = std::move(*id);
    f.name = text(map, "name", kFieldPrefix).value_or(QString());
    f.description = text(map, "description", kFieldPrefix).value_or(QString());
    f.author = text(map, "author", kFieldPrefix).value_or(QString());
    f.globalProxy = boolean(map, "globalProxy", kFieldPrefix).value_or(true);
    f.bypassLan = boolean(map, "bypassLan", kFieldPrefix).value_or(true);
    for (const auto& [key, list] : kRuleLists) {
        f.*list = textList(map, key, kFieldPrefix).value_or(QStringList());
    }
    return RoutingPreset(std::move(f));
}

Json RoutingPreset::toMap() const {
    Json map = Json::object();
    map["id"] = encodeUtf8String(f_.id);
    map["name"] = encodeUtf8String(f_.name);
    map["description"] = encodeUtf8String(f_.description);
    map["author"] = encodeUtf8String(f_.author);
    map["globalProxy"] = f_.globalProxy;
    map["bypassLan"] = f_.bypassLan;
    for (const auto& [key, list] : kRuleLists) {
        map[key] = stored::textArray(f_.*list);
    }
    return map;
}

RoutingPreset RoutingPreset::copyWith(const Changes& c) const {
    Fields f = f_;
    const auto replace = [](auto& field, const auto& given) {
        if (given) {
            field = *given;
        }
    };
    replace(f.name, c.name);
    replace(f.description, c.description);
    replace(f.globalProxy, c.globalProxy);
    replace(f.bypassLan, c.bypassLan);
    replace(f.directDomains, c.directDomains);
    replace(f.directDomainSuffixes, c.directDomainSuffixes);
    replace(f.directDomainKeywords, c.directDomainKeywords);
    replace(f.proxyDomains, c.proxyDomains);
    replace(f.proxyDomainSuffixes, c.proxyDomainSuffixes);
    replace(f.proxyDomainKeywords, c.proxyDomainKeywords);
    replace(f.blockDomains, c.blockDomains);
    replace(f.blockDomainSuffixes, c.blockDomainSuffixes);
    replace(f.directIps, c.directIps);
    replace(f.proxyIps, c.proxyIps);
    replace(f.blockIps, c.blockIps);
    replace(f.directPorts, c.directPorts);
    replace(f.proxyPorts, c.proxyPorts);
    replace(f.blockPorts, c.blockPorts);
    return RoutingPreset(std::move(f));
}

qsizetype RoutingPreset::ruleCount() const {
    qsizetype count = 0;
    for (const auto& entry : kRuleLists) {
        count += (f_.*entry.second).size();
    }
    return count;
}

}  // namespace orvane
