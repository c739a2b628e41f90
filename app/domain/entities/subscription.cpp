#include "app/domain/entities/subscription.h"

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
    if (*millis > Subscription::kMaxEpochMillis || *millis < -Subscription::kMaxEpochMillis) {
        throw RangeError("\"" + std::string(key) +
                         "\" is outside the range of times: " + std::to_string(*millis));
    }
    // Within the limit the microseconds (at most 8.64e18) still fit 64 bits.
    return TimePoint(std::chrono::duration_cast<microseconds>(milliseconds(*millis)));
}

Json timeOrNull(const std::optional<TimePoint>& time) {
    if (!time) {
        return nullptr;
    }
    // floor, not duration_cast: a time before the epoch must not round toward it.
    return std::chrono::floor<milliseconds>(time->time_since_epoch()).count();
}

bool isSchemeStart(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isSchemeChar(QChar c) {
    return isSchemeStart(c) || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
}

bool isHexDigit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool isUnreserved(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'-' || c == u'.' || c == u'_' || c == u'~';
}

// The host as URL parsing normalises it: escapes of unreserved characters decoded, lower case.
QString normaliseHost(QStringView host) {
    QString out;
    out.reserve(host.size());
    for (qsizetype i = 0; i < host.size(); ++i) {
        if (host[i] == u'%' && i + 2 < host.size()) {
            const QChar decoded(host.mid(i + 1, 2).toUShort(nullptr, 16));
            if (isUnreserved(decoded)) {
                out.append(decoded);
                i += 2;
                continue;
            }
        }
        out.append(host[i]);
    }
    return out.toLower();
}

struct UrlParts {
    QString scheme;
    QString host;
};

// The scheme and host of a URL after RFC 3986; none when the text cannot be a URL (a bad
// percent escape, a port that is not a number, an unclosed IPv6 literal).
std::optional<UrlParts> splitUrl(const QString& url) {
    for (qsizetype i = 0; i < url.size(); ++i) {
        if (url[i] == u'%' &&
            (i + 2 >= url.size() || !isHexDigit(url[i + 1]) || !isHexDigit(url[i + 2]))) {
            return std::nullopt;
        }
    }
    UrlParts parts;
    QStringView rest(url);
    const qsizetype colon = rest.indexOf(u':');
    if (colon > 0 && isSchemeStart(rest[0])) {
        bool valid = true;
        for (qsizetype i = 1; i < colon && valid; ++i) {
            valid = isSchemeChar(rest[i]);
        }
        if (valid) {
            parts.scheme = rest.left(colon).toString().toLower();
            rest = rest.mid(colon + 1);
        }
    }
    if (!rest.startsWith(u"//")) {
        return parts;
    }
    rest = rest.mid(2);
    qsizetype end = 0;
    while (end < rest.size() && rest[end] != u'/' && rest[end] != u'?' && rest[end] != u'#') {
        ++end;
    }
    QStringView authority = rest.left(end);
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0) {
        authority = authority.mid(at + 1);
    }
    QStringView host = authority;
    QStringView port;
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        if (close < 0) {
            return std::nullopt;
        }
        host = authority.left(close + 1);
        const QStringView after = authority.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(u':')) {
                return std::nullopt;
            }
            port = after.mid(1);
        }
    } else if (const qsizetype portColon = authority.lastIndexOf(u':'); portColon >= 0) {
        host = authority.left(portColon);
        port = authority.mid(portColon + 1);
    }
    for (const QChar c : port) {
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
    }
    parts.host = normaliseHost(host);
    return parts;
}

}  // namespace

Subscription Subscription::fromMap(const Json& map) {
    using namespace stored;
    requireMap(map, "subscription");
    Fields f;
    std::optional<QString> id = text(map, "id");
    f.id = id ? std::move(*id) : newUuidV4();
    f.url = text(map, "url").value_or(QString());
    f.name = text(map, "name").value_or(QStringLiteral("Unknown"));
    f.serverCount = integer(map, "serverCount").value_or(0);
    f.lastUpdated = readTime(map, "lastUpdated");
    f.expireAt = readTime(map, "expireAt");
    f.uploadBytes = integer(map, "uploadBytes");
    f.downloadBytes = integer(map, "downloadBytes");
    f.totalBytes = integer(map, "totalBytes");
    f.serverDescription = text(map, "serverDescription");
    f.supportUrl = text(map, "supportUrl");
    f.websiteUrl = text(map, "websiteUrl");
    f.telegramUrl = text(map, "telegramUrl");
    f.announce = text(map, "announce");
    f.announceUrl = text(map, "announceUrl");
    f.bannerImageUrl = text(map, "bannerImageUrl");
    f.iconImageUrl = text(map, "iconImageUrl");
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
    map["serverDescription"] = textOrNull(f_.serverDescription);
    map["supportUrl"] = textOrNull(f_.supportUrl);
    map["websiteUrl"] = textOrNull(f_.websiteUrl);
    map["telegramUrl"] = textOrNull(f_.telegramUrl);
    map["announce"] = textOrNull(f_.announce);
    map["announceUrl"] = textOrNull(f_.announceUrl);
    map["bannerImageUrl"] = textOrNull(f_.bannerImageUrl);
    map["iconImageUrl"] = textOrNull(f_.iconImageUrl);
    map["projectId"] = textOrNull(f_.projectId);
    map["hwidPrivacyMode"] = encodeUtf8String(hwidPrivacyModeName(f_.hwidPrivacyMode));
    map["deviceParamsPresetId"] = textOrNull(f_.deviceParamsPresetId);
    map["orvaneManaged"] = f_.orvaneManaged;
    map["updateIntervalHours"] = integerOrNull(f_.updateIntervalHours);
    map["routingLink"] = textOrNull(f_.routingLink);
    return map;
}

Subscription Subscription::copyWith(const Changes& changes) const {
    Subscription copy = *this;
    if (changes.name) {
        copy.f_.name = *changes.name;
    }
    if (changes.hwidPrivacyMode) {
        copy.f_.hwidPrivacyMode = *changes.hwidPrivacyMode;
    }
    if (changes.clearDeviceParamsPresetId) {
        copy.f_.deviceParamsPresetId.reset();
    } else if (changes.deviceParamsPresetId) {
        copy.f_.deviceParamsPresetId = changes.deviceParamsPresetId;
    }
    return copy;
}

QString Subscription::nameFromUrl(const QString& url) {
    const std::optional<UrlParts> parts = splitUrl(url);
    if (!parts) {
        return url;
    }
    if (parts->scheme == u"happ") {
        return QStringLiteral("Happ");
    }
    return parts->host.isEmpty() ? url : parts->host;
}

}  // namespace orvane
