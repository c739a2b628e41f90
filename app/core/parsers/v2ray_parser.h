#pragma once

// Xray JSON into servers: a single outbound, a list of outbounds, an object with an "outbounds"
// list, a whole configuration (routing, DNS, balancers ...) or a list of whole configurations.
// A whole configuration is stored whole as one server, so its routing survives; every other
// server outbound becomes a server of its own.

#include "app/core/parsers/server_limit.h"
#include "app/domain/entities/server_profile.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace orvane {

class V2rayParser {
  public:
    // Never logs: text that is not JSON, or a value of the wrong kind anywhere, gives an empty
    // list rather than part of the servers. Throws TooManyServersError only, for a document of
    // more servers than one import may hold.
    static QList<ServerProfile> parse(QStringView text);
    // The same, counting the servers against a budget that several documents of one body or
    // paste share; a document that gives no servers leaves the budget as it was.
    static QList<ServerProfile> parse(QStringView text, ServerBudget& budget);

    // One outbound; none for a non-server protocol or one without a usable endpoint. Throws
    // (TypeError and the like) for a value of the wrong kind inside it.
    static std::optional<ServerProfile> tryParseOutbound(
        const Json& outbound, const std::optional<QString>& profileRemarks = std::nullopt);
    // None unless the object looks like a whole configuration and yields a server; throws like
    // tryParseOutbound.
    static std::optional<ServerProfile> tryParseFullConfig(const Json& config);
    // The one server of a whole configuration, without checking that it looks like one.
    static std::optional<ServerProfile> profileFromFullConfig(const Json& config);

    // Only the presence of the keys counts.
    static bool looksLikeFullXrayConfig(const Json& value);
    // Decided by the first element alone.
    static bool isRootArrayOfFullConfigs(const Json& value);
    static bool looksLikeSingleOutbound(const Json& value);

    // "freedom", "blackhole", "dns" and "loopback", in any case.
    static bool isNonServerProtocol(QStringView protocol);
    // The trimmed "remarks", else "remark", when not empty. Throws TypeError for a non-text.
    static std::optional<QString> profileRemarks(const Json& object);
    // Integers as they are, other numbers cut to their whole part, anything else read as
    // decimal text; 0 for what does not read.
    static std::int64_t asPort(const Json& value);
    // A text, or the "domain", "ip" or "address" of an object, trimmed; else empty.
    static QString coerceAddress(const Json& value);
    // Generic tags ("proxy", "auto", "outbound", none) say nothing, so the document's own name
    // replaces them; numbered ones ("proxy-2") are kept next to it.
    static bool shouldPreferProfileRemarksForName(QStringView name);
    static bool tagLooksLikeIndexedProxy(QStringView name);
    // Hysteria outbounds in the forms other clients write, rewritten into what Xray reads.
    static Json normalizeHysteriaOutboundForXray(const Json& outbound);
};

}  // namespace orvane
