#pragma once

// Xray's xHTTP transport reads its options from streamSettings.xhttpSettings. Share-link
// parameters, sing-box transports and outbounds stored under the old "splithttp" names all have
// to end up in that one shape before a configuration is written.

#include "app/core/utils/json.h"
#include "app/core/utils/uri_parts.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace orvane {

class XhttpStreamSettings {
  public:
    // From the decoded query of a share link: "path" ("/" when missing), then "host", "mode" and
    // "extra" when the link gives them. Never throws.
    static Json buildFromUriParams(const QueryParameters& params);
    // JSON as written, else its percent-decoded form; none for blank text, null or text that is
    // JSON in neither form. Never throws.
    static std::optional<Json> parseExtraJson(QStringView text);
    // The short upload-mode words older clients write, mapped to Xray's names; any other word is
    // kept as given.
    static QString normalizeMode(QStringView mode);
    // Throws TypeError when "path", "host" or "mode" holds something other than a text.
    static Json fromSingboxTransport(const Json& transport);
    // A new object with "splithttp" renamed and xhttpSettings always holding a path; other
    // networks come back as a plain copy. Throws TypeError for a non-text "network" or "path" and
    // for a value that is not an object.
    static Json normalizeStreamSettings(const Json& streamSettings);
};

}  // namespace orvane
