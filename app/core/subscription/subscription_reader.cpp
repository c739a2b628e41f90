/*
 * Turns a decoded body into servers: the detected format picks the reader, and what it reads is
 * collected in one list under one ServerBudget. An empty list is then looked at more closely,
 * because a subscription may rightly hold no servers while junk must be reported. A body that is
 * recognisably empty comes back with no servers; other bodies without a server end in
 * UnreadableSubscriptionError.
 */
#include "app/core/subscription/subscription_reader.h"

#include "app/core/parsers/clash_parser.h"
#include "app/core/parsers/server_limit.h"
#include "app/core/parsers/share_link_parser.h"
#include "app/core/parsers/singbox_parser.h"
#include "app/core/parsers/v2ray_parser.h"
#include "app/core/parsers/yaml_document.h"
#include "app/core/routing/routing_profile_link.h"
#include "app/core/utils/json.h"
#include "app/core/utils/text.h"
#include "app/core/utils/utf8.h"

#include <iterator>

namespace orvane {

namespace {

// Takes the list by value so that its elements can be moved out without touching a list the caller
// still holds.
void append(QList<ServerProfile> read, std::vector<ServerProfile>& out) {
    out.insert(out.end(), std::make_move_iterator(read.begin()),
               std::make_move_iterator(read.end()));
}

// Lines that are blank, comments or routing links carry no server and are no sign of junk.
bool onlyCommentsAndRoutingLinks(QStringView body) {
    for (const QStringView rawLine : body.tokenize(u'\n')) {
        const QString line = trimText(rawLine);
        if (!line.isEmpty() && !line.startsWith(u'#') && !RoutingProfileLink::isRoutingLink(line)) {
            return false;
        }
    }
    // An empty body ends here too, and so counts as one that lists no servers.
    return true;
}

bool isEmptyJsonList(const QString& trimmed) {
    const auto json = tryParseUntrustedJson(encodeUtf8String(trimmed));
    if (!json) {
        return false;
    }
    if (json->is_array()) {
        return json->empty();
    }
    // An object counts as empty only when "outbounds" is there and is an empty list; "{}" does
    // not.
    const auto outbounds = json->find("outbounds");
    return json->is_object() && outbounds != json->end() && outbounds->is_array() &&
           outbounds->empty();
}

bool isEmptyClashList(const QString& trimmed) {
    try {
        const std::string text = encodeUtf8String(trimmed);
        const YamlDocument document = YamlDocument::parse(text);
        if (document.root().kind != YamlNode::Kind::Mapping) {
            return false;
        }
        const YamlNode* proxies = document.root().find("proxies");
        // "proxies:" with nothing after it is a null node and counts like "proxies: []". Without
        // the key the body is no empty Clash list.
        return proxies != nullptr &&
               (proxies->isNull() ||
                (proxies->kind == YamlNode::Kind::Sequence && proxies->items.empty()));
    } catch (const FormatError&) {
        // Text that is not YAML is not an empty list either. Catching the error lets the caller
        // report the body as unreadable instead.
        return false;
    }
}

bool listsNoServers(const QString& body) {
    const QString trimmed = trimText(body);
    if (onlyCommentsAndRoutingLinks(trimmed)) {
        return true;
    }
    // Chosen by the first character, not by the detected format: "[]" has no element to tell its
    // format from, yet it is a valid empty list.
    if (trimmed.startsWith(u'[') || trimmed.startsWith(u'{')) {
        return isEmptyJsonList(trimmed);
    }
    return isEmptyClashList(trimmed);
}

// A first visible character of "<" is taken as the start of HTML, which gets a message of its own.
[[noreturn]] void throwUnreadable(const QString& body) {
    if (trimText(body).startsWith(u'<')) {
        throw UnreadableSubscriptionError(
            "The subscription server answered with a web page, not a list of servers");
    }
    throw UnreadableSubscriptionError("The subscription's answer holds no server that can be read");
}

}  // namespace

SubscriptionServers readSubscriptionBody(const QString& body, QStringView url) {
    SubscriptionServers result;
    result.format = detectSubscriptionFormat(body, url);
    ServerBudget budget;
    // Every reader counts against the body's one budget as it reads (a YAML alias each time it
    // yields a server), so an oversized body stops before its servers take their memory.
    switch (result.format) {
        case SubscriptionFormat::singboxJson:
            append(SingboxParser::parse(body, budget), result.servers);
            break;
        case SubscriptionFormat::v2rayJson:
            append(V2rayParser::parse(body, budget), result.servers);
            break;
        case SubscriptionFormat::clashYaml:
            append(ClashParser::parse(body, budget), result.servers);
            break;
        case SubscriptionFormat::shareLinks:
            for (const QStringView line : QStringView(body).tokenize(u'\n')) {
                const QString trimmed = trimText(line);
                if (trimmed.isEmpty() || trimmed.startsWith(u'#')) {
                    continue;
                }
                // A line that yields no server is skipped, so one bad link does not cost the
                // others.
                if (auto server = ShareLinkParser::parse(trimmed)) {
                    // Counted before the server is stored, so the limit acts before the list
                    // grows.
                    budget.take();
                    result.servers.push_back(std::move(*server));
                }
            }
            break;
        case SubscriptionFormat::unknown:
            break;
    }
    // The order matters for cost: listsNoServers may parse the body again, so it is asked only
    // when nothing was read.
    if (result.servers.empty() && !listsNoServers(body)) {
        throwUnreadable(body);
    }
    return result;
}

}  // namespace orvane
