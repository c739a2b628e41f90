#pragma once

// Clash YAML subscriptions: every entry of "proxies" with a server, a port and a type becomes a
// server. Only SOCKS and HTTP entries carry a definition (as an Xray outbound); the others are
// listed with their name and endpoint so the user sees what the subscription offers.

#include "app/core/parsers/server_limit.h"
#include "app/domain/entities/server_profile.h"

#include <QList>
#include <QStringView>

namespace orvane {

class ClashParser {
  public:
    // Never logs. Text that is not YAML (or too deep or large to read safely), a "proxies" value
    // that is not a list, or an entry whose server, type or name is not a text or whose port is
    // not an integer (a port in quotes) gives an empty list. Throws TooManyServersError only, for
    // a profile of more servers than one import may hold.
    static QList<ServerProfile> parse(QStringView text);
    // The same, counting against a budget the caller may share with other readers of one body;
    // a profile that gives no servers leaves the budget as it was.
    static QList<ServerProfile> parse(QStringView text, ServerBudget& budget);
};

}  // namespace orvane
