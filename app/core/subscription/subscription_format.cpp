/*
 * Guesses a body's format with tests that run from strict to loose: a parsed JSON list, then a
 * body of nothing but share links, then key words in the text or the ending of the URL, and last a
 * bare "://". The first match decides, so the order of the tests is part of the result.
 */
#include "app/core/subscription/subscription_format.h"

#include "app/core/routing/routing_profile_link.h"
#include "app/core/utils/json.h"
#include "app/core/utils/text.h"
#include "app/core/utils/uri_parts.h"
#include "app/core/utils/utf8.h"

#include <initializer_list>

namespace orvane {

namespace {

bool isShareLinkLine(QStringView line) {
    for (const QStringView scheme : {u"vless://", u"vmess://", u"trojan://", u"ss://",
                                     u"hysteria2://", u"hy2://", u"hysteria://"}) {
        if (line.startsWith(scheme, Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

// Blank lines, comments and routing links count neither for nor against. At least one share link
// is needed, so an empty body or one of comments alone gives false.
bool allLinesAreShareLinks(QStringView body) {
    bool any = false;
    for (const QStringView rawLine : body.tokenize(u'\n')) {
        const QString line = trimText(rawLine);
        if (line.isEmpty() || line.startsWith(u'#') || RoutingProfileLink::isRoutingLink(line)) {
            continue;
        }
        if (!isShareLinkLine(line)) {
            return false;
        }
        any = true;
    }
    return any;
}

}  // namespace

QString subscriptionFormatName(SubscriptionFormat format) {
    switch (format) {
        case SubscriptionFormat::singboxJson:
            return QStringLiteral("singbox_json");
        case SubscriptionFormat::v2rayJson:
            return QStringLiteral("v2ray_json");
        case SubscriptionFormat::shareLinks:
            return QStringLiteral("share_links");
        case SubscriptionFormat::clashYaml:
            return QStringLiteral("clash_yaml");
        case SubscriptionFormat::unknown:
            break;
    }
    return QStringLiteral("unknown");
}

SubscriptionFormat detectSubscriptionFormat(QStringView body, QStringView url) {
    // Trimming takes a leading byte-order mark too.
    const QString b = trimText(body);
    const QString l = b.toLower();
    QString u = url.toString();
    // The fragment goes so that the ".yaml" test below sees the end of the address: "a.yaml#Home"
    // becomes "a.yaml". A query stays, so "a.yaml?x=1" does not match.
    if (const auto parts = splitUri(url); parts && parts->fragment) {
        u.truncate(u.indexOf(u'#'));
    }
    u = u.toLower();

    // Only the first element is looked at. A list that does not parse, or whose first element has
    // neither key, falls through to the text tests.
    if (b.startsWith(u'[')) {
        if (const auto json = tryParseUntrustedJson(encodeUtf8String(b));
            json && json->is_array() && !json->empty() && json->front().is_object()) {
            const Json& first = json->front();
            if (first.contains("type")) {
                return SubscriptionFormat::singboxJson;
            }
            if (first.contains("protocol")) {
                return SubscriptionFormat::v2rayJson;
            }
        }
    }
    // Has to come before the key word searches: a share link whose name holds "proxies:" would
    // otherwise be taken for Clash YAML.
    if (allLinesAreShareLinks(b)) {
        return SubscriptionFormat::shareLinks;
    }
    if (l.contains(u"\"outbounds\"") || l.contains(u"\"inbounds\"")) {
        return l.contains(u"\"server_port\"") ? SubscriptionFormat::singboxJson
                                              : SubscriptionFormat::v2rayJson;
    }
    if (l.contains(u"proxies:") || u.endsWith(u".yaml") || l.startsWith(u"port:")) {
        return SubscriptionFormat::clashYaml;
    }
    // Catches mixed bodies, such as share links with a line of some other text between them.
    return l.contains(u"://") ? SubscriptionFormat::shareLinks : SubscriptionFormat::unknown;
}

}  // namespace orvane
