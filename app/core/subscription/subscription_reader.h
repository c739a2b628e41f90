#pragma once

// The servers of a subscription body, read the same way by every refresh and by the developer
// tool: the format judged, the reader of that format, the limit on servers per body, and the
// rule for answers that hold none.

#include "app/core/subscription/subscription_format.h"
#include "app/core/utils/errors.h"
#include "app/domain/entities/server_profile.h"

#include <QString>
#include <QStringView>

#include <vector>

namespace orvane {

// A body that is not empty and yields no server, and is no document that simply lists none: a
// captive portal's page, an error page sent as a success, a broken document. Taken for the
// subscription's new list it would wipe the servers the user has.
class UnreadableSubscriptionError : public FormatError {
  public:
    using FormatError::FormatError;
};

struct SubscriptionServers {
    SubscriptionFormat format = SubscriptionFormat::unknown;
    // In body order, as the readers made them.
    std::vector<ServerProfile> servers;
};

// Pure; safe to run on any thread. A body with no server reads as an empty list when it is
// blank, holds only comment lines and routing links, or is a JSON or Clash document whose list
// of servers is empty; any other throws UnreadableSubscriptionError. More servers than
// kMaxServersPerImport throw TooManyServersError.
SubscriptionServers readSubscriptionBody(const QString& body, QStringView url);

}  // namespace orvane
