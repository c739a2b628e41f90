#pragma once

// The short transport label of a server for its list row ("WS · TLS", "gRPC · REALITY",
// "QUIC"), made from whatever the server was read from. Readers store the label in
// ServerProfile::transport; rows show subtitle(), which can rebuild it from the definition.

#include "app/core/utils/json.h"
#include "app/core/utils/uri_parts.h"
#include "app/domain/entities/server_profile.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace orvane {

class ServerTransportLabel {
  public:
    // The protocol in upper case, then " · " and the label when there is one.
    static QString subtitle(const ServerProfile& server);
    static std::optional<QString> resolve(const ServerProfile& server);
    // Network and security, normalised and joined by " · ", or either alone; an empty or
    // unknown security ("none") is left out.
    static std::optional<QString> format(QStringView network, QStringView security = {});

    static std::optional<QString> fromShareLinkQuery(const QueryParameters& query);
    static std::optional<QString> fromVmessJson(const Json& vmess);
    static std::optional<QString> fromXrayOutbound(const Json& outbound);
    static std::optional<QString> fromSingboxOutbound(const Json& outbound);
};

}  // namespace orvane
