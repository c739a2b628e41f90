/*
 * Converts a subscription between its stored map and its value object, makes changed copies, and
 * derives a display name from a URL. fromMap() and toMap() use the same keys, and both expand the
 * branding fields from one macro list, so a field added there is read and written alike. Times
 * pass through readTime() and timeOrNull(), which convert between stored milliseconds and
 * microseconds in memory.
 */
#include "app/domain/entities/subscription.h"

#include "app/core/utils/uri_parts.h"

#include "app/core/utils/errors.h"
#include "app/core/utils/utf8.h"
#include "app/core/utils/uuid.h"
#include "app/domain/entities/stored_map_fields.h"

#include <string>

namespace orvane {

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

std::optional<TimePoint> readTime(const Json& map, std::string_view key) {
    const std::optional<std::int64_t> millis = stored::integer(map, key);
    if (!millis) {
        return std::nullopt;
    }
    // The test comes before the conversion because multiplying an unchecked value by 1000 could
    // overflow. Both limits are themselves accepted: 8640000000000000 passes, and one more throws.
    if (*millis > Subscription::kMaxEpochMillis || *millis < -Subscription::kMaxEpochMillis) {
        throw RangeError("\"" + std::string(key) +
                         "\" is outside the range of times: " + std::to_string(*millis));
    }
    // Within the limit the microseconds (at most 8.64e18) still fit 64 bits.
    return TimePoint(std::chrono::duration_cast<microseconds>(milliseconds(*millis)));
}

// ASCII digits only; QChar::isDigit() would also accept digits of other scripts, which no percent
// escape may hold.
bool isHexDigit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// For example, -1500 microseconds is stored as -2 milliseconds, where truncation would give -1.
Json timeOrNull(const std::optional<TimePoint>& time) {
    if (!time) {
        return nullptr;
    }
    // floor, not duration_cast: a time before the epoch must not round toward it.
    return std::chrono::floor<milliseconds>(time->time_since_epoch()).count();
}

}  // namespace

Subscription Subscription::fromMap(const Json& map) {
    using namespace stored;
    requireMap(map, "subscription");
    Fields f;
    std::optional<QString> id = text(map, "id");
    // Only an absent or null id is replaced; an empty text is kept as the id.
    f.id = id ? std::move(*id) : newUuidV4();
    f.url = text(map, "url").value_or(QString());
    f.name = text(map, "name").value_or(QStringLiteral("Unknown"));
    f.serverCount = integer(map, "serverCount").value_or(0);
    f.lastUpdated = readTime(map, "lastUpdated");
    f.expireAt = readTime(map, "expireAt");
    f.uploadBytes = integer(map, "uploadBytes");
    f.downloadBytes = integer(map, "downloadBytes");
    f.totalBytes = integer(map, "totalBytes");
// The member's name is also the stored key, so renaming a branding field makes records written
// under the old name read as none.
#define ORVANE_READ_BRANDING(field) f.field = text(map, #field);
    ORVANE_SUBSCRIPTION_BRANDING_FIELDS(ORVANE_READ_BRANDING)
#undef ORVANE_READ_BRANDING
    f.projectId = text(map, "projectId");
    f.hwidPrivacyMode = hwidPrivacyModeFromStored(text(map, "hwidPrivacyMode"));
    f.deviceParamsPresetId = text(map, "deviceParamsPresetId");
    f.orvaneManaged = boolean(map, "orvaneManaged").value_or(false);
    f.updateIntervalHours = integer(map, "updateIntervalHours");
    f.routingLink = text(map, "routingLink");
    return Subscription(std::move(f));
}

Json Subscription::toMap() const {
    using stored::integerOrNull;
    using stored::textOrNull;
    Json map = Json::object();
    map["id"] = encodeUtf8String(f_.id);
    map["url"] = encodeUtf8String(f_.url);
    map["name"] = encodeUtf8String(f_.name);
    map["serverCount"] = f_.serverCount;
    map["lastUpdated"] = timeOrNull(f_.lastUpdated);
    map["expireAt"] = timeOrNull(f_.expireAt);
    map["uploadBytes"] = integerOrNull(f_.uploadBytes);
    map["downloadBytes"] = integerOrNull(f_.downloadBytes);
    map["totalBytes"] = integerOrNull(f_.totalBytes);
#define ORVANE_WRITE_BRANDING(field) map[#field] = textOrNull(f_.field);
    ORVANE_SUBSCRIPTION_BRANDING_FIELDS(ORVANE_WRITE_BRANDING)
#undef ORVANE_WRITE_BRANDING
    map["projectId"] = textOrNull(f_.projectId);
    map["hwidPrivacyMode"] = encodeUtf8String(hwidPrivacyModeName(f_.hwidPrivacyMode));
    map["deviceParamsPresetId"] = textOrNull(f_.deviceParamsPresetId);
    map["orvaneManaged"] = f_.orvaneManaged;
    map["updateIntervalHours"] = integerOrNull(f_.updateIntervalHours);
    map["routingLink"] = textOrNull(f_.routingLink);
    return map;
}

// Starts from a full copy, so the id, URL, times and counters carry over untouched. In Changes,
// none means "keep", which is why removing the preset needs a flag of its own.
Subscription Subscription::copyWith(const Changes& changes) const {
    Subscription copy = *this;
    if (changes.name) {
        copy.f_.name = *changes.name;
    }
    if (changes.hwidPrivacyMode) {
        copy.f_.hwidPrivacyMode = *changes.hwidPrivacyMode;
    }
    // Tested first so that the flag wins: with the flag set and a preset given, the copy has no
    // preset.
    if (changes.clearDeviceParamsPresetId) {
        copy.f_.deviceParamsPresetId.reset();
    } else if (changes.deviceParamsPresetId) {
        copy.f_.deviceParamsPresetId = changes.deviceParamsPresetId;
    }
    return copy;
}

QString Subscription::nameFromUrl(const QString& url) {
    // A bad percent escape anywhere makes the text no URL, even where links tolerate one.
    for (qsizetype i = url.indexOf(u'%'); i >= 0; i = url.indexOf(u'%', i + 1)) {
        // The length test must come first, as it keeps both index reads inside the text. In "a%4"
        // the sign is at 1 and 1 + 2 reaches the size 3, so the text is returned whole; "a%41" has
        // size 4 and both digits are read.
        if (i + 2 >= url.size() || !isHexDigit(url[i + 1]) || !isHexDigit(url[i + 2])) {
            return url;
        }
    }
    const std::optional<UriParts> parts = splitUri(url);
    if (!parts) {
        return url;
    }
    // Decided before the host is looked at, so a link of this scheme gets the fixed name even when
    // it has a host.
    if (parts->scheme == u"happ") {
        return QStringLiteral("Happ");
    }
    return parts->host.isEmpty() ? url : parts->host;
}

}  // namespace orvane
