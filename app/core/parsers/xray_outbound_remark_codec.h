#pragma once

// The stored form of a server definition inside ServerProfile::remark when it is not a share
// link: a fixed prefix followed by the standard, padded Base64 of the compact JSON of the object.
// These texts sit in users' stores and backups, so they are written byte for byte the same way
// every time.

#include "app/core/utils/json.h"

#include <QString>

#include <optional>

namespace orvane {

class XrayOutboundRemarkCodec {
  public:
    static inline const QString kXrayOutboundPrefix = QStringLiteral("orvane:xray-ob:");
    static inline const QString kXrayFullConfigPrefix = QStringLiteral("orvane:xray-full:");
    static inline const QString kSingboxOutboundPrefix = QStringLiteral("orvane:sing-ob:");

    // The encoders take an object (TypeError otherwise) and throw FormatError for a value that
    // JSON cannot hold (a string that is not UTF-8, a number that is not finite). The caller's
    // object is never changed.

    // Without "tag" and "proxySettings": the builder sets both for the role the outbound plays.
    static QString encodeXrayOutbound(const Json& outbound);
    // Without the top-level "remarks", "remark" and "meta".
    static QString encodeXrayFullConfig(const Json& config);
    // Unchanged, "tag" included.
    static QString encodeSingboxOutbound(const Json& outbound);

    // An object only when the text starts with the decoder's own prefix (case-sensitive) and the
    // rest is Base64 of UTF-8 JSON of an object; any other text, or none, gives none. Never
    // throws.
    static std::optional<Json> decodeXrayOutbound(const std::optional<QString>& remark);
    static std::optional<Json> decodeXrayFullConfig(const std::optional<QString>& remark);
    static std::optional<Json> decodeSingboxOutbound(const std::optional<QString>& remark);
};

}  // namespace orvane
