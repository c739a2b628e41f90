#pragma once

// A named set of routing rules: which traffic goes direct, which through the proxy and which is
// blocked. Built-in presets, imported ones and the user's own all share this form; a changed copy
// of a built-in preset is stored under the built-in preset's id.

#include "app/core/utils/json.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <utility>

namespace orvane {

class RoutingPreset {
  public:
    // Each list holds its entries in the order they were given. There is no list of blocked
    // domain keywords.
    struct Fields {
        QString id{};
        QString name{};
        QString description{};
        // "imported" for routing links, the localised "User" for the editor, the maker's own for
        // the built-in presets.
        QString author{};
        // Traffic that no rule matches goes through the proxy (true) or direct (false).
        bool globalProxy = true;
        // Private address ranges go direct while the built-in geo routing setting is on.
        bool bypassLan = true;
        QStringList directDomains{};
        QStringList directDomainSuffixes{};
        QStringList directDomainKeywords{};
        QStringList proxyDomains{};
        QStringList proxyDomainSuffixes{};
        QStringList proxyDomainKeywords{};
        QStringList blockDomains{};
        QStringList blockDomainSuffixes{};
        QStringList directIps{};
        QStringList proxyIps{};
        QStringList blockIps{};
        QStringList directPorts{};
        QStringList proxyPorts{};
        QStringList blockPorts{};

        friend bool operator==(const Fields&, const Fields&) = default;
    };

    // Everything but the id and the author, which a copy keeps.
    struct Changes {
        std::optional<QString> name{};
        std::optional<QString> description{};
        std::optional<bool> globalProxy{};
        std::optional<bool> bypassLan{};
        std::optional<QStringList> directDomains{};
        std::optional<QStringList> directDomainSuffixes{};
        std::optional<QStringList> directDomainKeywords{};
        std::optional<QStringList> proxyDomains{};
        std::optional<QStringList> proxyDomainSuffixes{};
        std::optional<QStringList> proxyDomainKeywords{};
        std::optional<QStringList> blockDomains{};
        std::optional<QStringList> blockDomainSuffixes{};
        std::optional<QStringList> directIps{};
        std::optional<QStringList> proxyIps{};
        std::optional<QStringList> blockIps{};
        std::optional<QStringList> directPorts{};
        std::optional<QStringList> proxyPorts{};
        std::optional<QStringList> blockPorts{};
    };

    // The stored key of each rule list, in stored order.
    static const std::array<std::pair<const char*, QStringList Fields::*>, 14> kRuleLists;

    RoutingPreset() = default;
    explicit RoutingPreset(Fields fields) : f_(std::move(fields)) {}
    // No description or author, both flags on and no rules.
    RoutingPreset(QString id, QString name);

    // "id" must be a text; a value of the wrong kind anywhere throws TypeError. A missing or null
    // name, description or author is empty, a missing flag is on, a missing list is empty. List
    // elements that are not texts are kept as their text form (443 becomes "443").
    static RoutingPreset fromMap(const Json& map);
    // The twenty keys in field order.
    [[nodiscard]] Json toMap() const;
    [[nodiscard]] RoutingPreset copyWith(const Changes& changes) const;

    // The number of entries in all fourteen lists.
    [[nodiscard]] qsizetype ruleCount() const;

    [[nodiscard]] const Fields& fields() const { return f_; }
    const QString& id() const { return f_.id; }
    const QString& name() const { return f_.name; }
    const QString& description() const { return f_.description; }
    const QString& author() const { return f_.author; }
    bool globalProxy() const { return f_.globalProxy; }
    bool bypassLan() const { return f_.bypassLan; }
    const QStringList& directDomains() const { return f_.directDomains; }
    const QStringList& directDomainSuffixes() const { return f_.directDomainSuffixes; }
    const QStringList& directDomainKeywords() const { return f_.directDomainKeywords; }
    const QStringList& proxyDomains() const { return f_.proxyDomains; }
    const QStringList& proxyDomainSuffixes() const { return f_.proxyDomainSuffixes; }
    const QStringList& proxyDomainKeywords() const { return f_.proxyDomainKeywords; }
    const QStringList& blockDomains() const { return f_.blockDomains; }
    const QStringList& blockDomainSuffixes() const { return f_.blockDomainSuffixes; }
    const QStringList& directIps() const { return f_.directIps; }
    const QStringList& proxyIps() const { return f_.proxyIps; }
    const QStringList& blockIps() const { return f_.blockIps; }
    const QStringList& directPorts() const { return f_.directPorts; }
    const QStringList& proxyPorts() const { return f_.proxyPorts; }
    const QStringList& blockPorts() const { return f_.blockPorts; }

    friend bool operator==(const RoutingPreset&, const RoutingPreset&) = default;

  private:
    Fields f_;
};

}  // namespace orvane
