#pragma once

// Clash YAML subscriptions: every entry of "proxies" with a server, a port and a type becomes a
// server. Only SOCKS and HTTP entries carry a definition (as an Xray outbound); the others are
// listed with their name and endpoint so the user sees what the subscription offers.

#include "app/domain/entities/server_profile.h"

#include <QList>
#include <QStringView>

namespace orvane {

class ClashParser {
  public:
    // Never throws and never logs. Text that is not YAML (or too deep or large to read safely),
    // a "proxies" value that is not a list, or an entry whose server, type or name is not a text
    // or whose port is not an integer (a port in quotes) gives an empty list.
    static QList<ServerProfile> parse(QStringView text);
};

}  // namespace orvane
