#pragma once

// sing-box JSON into servers: an object with an "outbounds" list, a plain list of outbounds, or a
// list of whole configurations. Each server outbound is stored as its Xray equivalent where one
// exists, else (for the types Xray cannot speak yet) as the sing-box outbound itself.

#include "app/core/parsers/server_limit.h"
#include "app/core/utils/json.h"
#include "app/domain/entities/server_profile.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace orvane {

class SingboxParser {
  public:
    // The text is read as it stands (callers holding pasted text normalise it first). Never
    // logs: text that is not JSON, a value of the wrong kind anywhere or an outbound that fails
    // to convert gives an empty list rather than part of the servers. Throws TooManyServersError
    // only, for a document of more servers than one import may hold.
    static QList<ServerProfile> parse(QStringView text);
    // The same, counting the servers against a budget that several documents of one body or
    // paste share; a document that gives no servers leaves the budget as it was.
    static QList<ServerProfile> parse(QStringView text, ServerBudget& budget);
    // The same for a document that is already parsed.
    static QList<ServerProfile> parseJson(const Json& root);
    static QList<ServerProfile> parseJson(const Json& root, ServerBudget& budget);

    // One sing-box server outbound; none without an address and port. remarks name the document
    // the outbound came from. Throws TypeError for a value of the wrong kind.
    static std::optional<ServerProfile> toServerProfile(
        const Json& outbound, const std::optional<QString>& remarks = std::nullopt);
};

}  // namespace orvane
