/*
 * Builds the options object of the xHTTP transport from a share link's query, from a sing-box
 * transport, or from stream settings already in Xray's form. The first two start with an empty
 * object and copy over what they find, both passing the mode through normalizeMode; the third
 * edits a copy of its input and touches it only for the xhttp and splithttp networks. A missing or
 * empty path becomes "/" on these three routes. No state is kept between calls, so their order
 * does not matter.
 */
#include "app/core/parsers/xhttp_stream_settings.h"

#include "app/core/utils/errors.h"
#include "app/core/utils/percent_encoding.h"
#include "app/core/utils/text.h"
#include "app/core/utils/utf8.h"
#include "app/domain/entities/stored_map_fields.h"

#include <initializer_list>
#include <string_view>

namespace orvane {

namespace {

// JSON null counts as a failed read, so parseExtraJson goes on to the decoded form and a null
// never ends up as "extra".
std::optional<Json> parseNonNull(QStringView text) {
    std::optional<Json> value = tryParseUntrustedJson(encodeUtf8String(text));
    if (!value || value->is_null()) {
        return std::nullopt;
    }
    return value;
}

// An object is copied, anything else reads as empty: broken settings are replaced, not refused.
Json objectOrEmpty(const Json& parent, std::string_view key) {
    const auto it = parent.find(key);
    if (it == parent.end() || !it->is_object()) {
        return Json::object();
    }
    return *it;
}

}  // namespace

Json XhttpStreamSettings::buildFromUriParams(const QueryParameters& params) {
    Json settings = Json::object();
    const QString path = params.value(QStringLiteral("path"));
    settings["path"] = path.isEmpty() ? std::string("/") : encodeUtf8String(path);
    if (const QString host = params.value(QStringLiteral("host")); !host.isEmpty()) {
        settings["host"] = encodeUtf8String(host);
    }
    // The first spelling present decides, even when its value is empty: "mode=&xhttpMode=packet"
    // stops at "mode" and leaves the setting out.
    for (const char* key : {"mode", "xhttpMode", "xhttpmode"}) {
        const auto it = params.constFind(QLatin1String(key));
        if (it == params.constEnd()) {
            continue;
        }
        if (!it->isEmpty()) {
            settings["mode"] = encodeUtf8String(normalizeMode(*it));
        }
        break;
    }
    for (const char* key : {"extra", "xhttpExtra", "xhttpextra"}) {
        const auto it = params.constFind(QLatin1String(key));
        if (it == params.constEnd()) {
            continue;
        }
        // Text that cannot be read drops "extra" without failing the link, and the later spellings
        // are not tried after it.
        if (std::optional<Json> extra = parseExtraJson(*it)) {
            settings["extra"] = std::move(*extra);
        }
        break;
    }
    return settings;
}

std::optional<Json> XhttpStreamSettings::parseExtraJson(QStringView text) {
    const QString trimmed = trimText(text);
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    // The text as written goes first, so percent sequences inside valid JSON stay untouched.
    // "%7B%22a%22%3A1%7D" is not JSON here and is read below as {"a":1}.
    if (std::optional<Json> value = parseNonNull(trimmed)) {
        return value;
    }
    // Links often carry the JSON escaped once more than the query decoding undoes.
    const std::optional<QString> decoded = percentDecode(trimmed);
    if (!decoded) {
        return std::nullopt;
    }
    return parseNonNull(*decoded);
}

QString XhttpStreamSettings::normalizeMode(QStringView mode) {
    // Only whole words match: "Packet" becomes "packet-up", while "packet-up" itself falls through
    // unchanged, so a second pass alters nothing.
    if (equalsIgnoreCase(mode, u"packet")) {
        return QStringLiteral("packet-up");
    }
    if (equalsIgnoreCase(mode, u"connect") || equalsIgnoreCase(mode, u"stream")) {
        return QStringLiteral("stream-up");
    }
    return mode.toString();
}

Json XhttpStreamSettings::fromSingboxTransport(const Json& transport) {
    if (!transport.is_object()) {
        throw TypeError("A transport must be a JSON object");
    }
    Json settings = Json::object();
    const QString path = stored::text(transport, "path").value_or(QString());
    settings["path"] = path.isEmpty() ? std::string("/") : encodeUtf8String(path);
    if (const QString host = stored::text(transport, "host").value_or(QString()); !host.isEmpty()) {
        settings["host"] = encodeUtf8String(host);
    }
    if (const QString mode = stored::text(transport, "mode").value_or(QString()); !mode.isEmpty()) {
        settings["mode"] = encodeUtf8String(normalizeMode(mode));
    }
    if (const auto headers = transport.find("headers");
        headers != transport.end() && headers->is_object() && !headers->empty()) {
        Json copy = Json::object();
        for (auto it = headers->begin(); it != headers->end(); ++it) {
            // Header values end up as texts whatever their JSON kind was; a null keeps its key
            // with an empty text.
            copy[it.key()] = it->is_null() ? std::string() : encodeUtf8String(textForm(*it));
        }
        settings["headers"] = std::move(copy);
    }
    for (const char* key : {"noGRPCHeader", "noSSEHeader", "uplinkHTTPMethod", "sessionKey",
                            "sessionPlacement", "seqKey", "seqPlacement"}) {
        if (const auto it = transport.find(key); it != transport.end()) {
            // Copied with the kind it has, null included; unlike path, host and mode, these values
            // are not checked.
            settings[key] = *it;
        }
    }
    return settings;
}

Json XhttpStreamSettings::normalizeStreamSettings(const Json& streamSettings) {
    if (!streamSettings.is_object()) {
        throw TypeError("Stream settings must be a JSON object");
    }
    Json copy = streamSettings;
    const QString network = stored::text(streamSettings, "network").value_or(QString()).toLower();
    // The lower-cased name serves the comparison only: "SplitHTTP" is rewritten to "xhttp", but
    // "XHTTP" keeps its spelling in the copy.
    if (network == u"splithttp") {
        copy["network"] = "xhttp";
    } else if (network != u"xhttp") {
        return copy;
    }
    Json settings = objectOrEmpty(streamSettings, "xhttpSettings");
    // The two settings objects are never merged. The old one counts only when xhttpSettings is
    // missing, empty or not an object.
    if (settings.empty()) {
        settings = objectOrEmpty(streamSettings, "splithttpSettings");
    }
    if (settings.empty()) {
        settings["path"] = "/";
    } else if (stored::text(settings, "path").value_or(QString()).isEmpty()) {
        settings["path"] = "/";
    }
    copy["xhttpSettings"] = std::move(settings);
    // Removed even when xhttpSettings was the one used, so that a single settings object is left.
    copy.erase("splithttpSettings");
    return copy;
}

}  // namespace orvane
