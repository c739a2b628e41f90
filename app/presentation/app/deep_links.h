#pragma once

// Links from outside and the query values of in-app paths. Plain functions without Qt Quick, so
// that the fuzz targets can build them alone.

#include <QHash>
#include <QString>
#include <QStringView>

#include <optional>

namespace orvane {

// Query values of in-app paths: a blank becomes "+", and every character other than A-Z a-z 0-9
// - . _ ~ becomes "%XX" for each of its UTF-8 bytes (an unpaired surrogate counts as U+FFFD).
// Stricter than percentEncodeComponent, which keeps ! * ' ( ): a value must survive a reader that
// treats those as delimiters.
QString encodeQueryValue(QStringView text);
// "+" is a blank; nullopt for a "%" without two hex digits or bytes that are not UTF-8.
std::optional<QString> decodeQueryValue(QStringView text);
// "a=1&b=2": a later repeat of a key wins, a piece without "=" is a key with the empty value,
// empty pieces and empty keys are skipped. nullopt when any key or value fails to decode.
std::optional<QHash<QString, QString>> decodeQuery(QStringView query);

// The in-app path a link from outside opens, or nothing: a routing link opens the routing import
// with the whole link; "<scheme>://install-sub?url=U" and "<scheme>://install-config?url=U" open
// the add page with U and the mode "sub" or "config". A link that does not parse opens nothing.
std::optional<QString> deepLinkToAppPath(QStringView link);

}  // namespace orvane
