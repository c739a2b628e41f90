#pragma once

// Routing links: one line of text that carries a routing preset, or an order to switch routing
// off. Two schemes are read that differ only in their prefix, the program's own
// "orvane://routing/" and "happ://routing/", which another proxy client exports. Applying what a
// link carries to the presets and settings is the importer's work.

#include "app/domain/entities/routing_preset.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace orvane {

enum class RoutingImportAction { off, add, onadd };

// "off", "add" or "onadd".
QString routingImportActionName(RoutingImportAction action);

struct RoutingImportPayload {
    RoutingImportAction action = RoutingImportAction::off;
    // Absent for off.
    std::optional<RoutingPreset> preset{};

    friend bool operator==(const RoutingImportPayload&, const RoutingImportPayload&) = default;
};

class RoutingProfileLink {
  public:
    // Imported presets are found again by this id, so importing the same name twice replaces the
    // earlier copy.
    static constexpr QStringView kIdPrefix = u"imported:";

    // True when the trimmed text begins with one of the two prefixes, in any case.
    static bool isRoutingLink(QStringView text);
    // The first white-space-separated piece of a subscription body that is a routing link, in
    // its own case.
    static std::optional<QString> firstInBody(QStringView body);
    // nullopt for anything that is not a readable routing link. Never throws.
    static std::optional<RoutingImportPayload> parse(QStringView text);

    // The name lower-cased, every run of characters other than a-z and 0-9 made one "_", with no
    // "_" at either end; "profile" when nothing is left.
    static QString slugOf(QStringView name);
};

}  // namespace orvane
