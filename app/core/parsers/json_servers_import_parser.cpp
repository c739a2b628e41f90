/*
 * Turns pasted JSON into servers by trying readers from the most specific to the loosest. Each
 * document goes to the Xray reader, then the sing-box reader, and only when both give nothing is
 * it read as a plain list, whose entries again choose between the three forms. Budgets are counted
 * on trial copies and written back after success, so a reading that throws part-way leaves the
 * caller's count as it was.
 */
#include "app/core/parsers/json_servers_import_parser.h"

#include "app/core/parsers/json_import_text.h"
#include "app/core/parsers/proxy_outbound_codec.h"
#include "app/core/parsers/server_limit.h"
#include "app/core/parsers/singbox_parser.h"
#include "app/core/parsers/v2ray_parser.h"
#include "app/core/parsers/xray_outbound_remark_codec.h"
#include "app/core/utils/errors.h"
#include "app/core/utils/text.h"
#include "app/core/utils/utf8.h"
#include "app/core/utils/uuid.h"

#include <exception>
#include <initializer_list>
#include <string_view>

namespace orvane {

namespace {

// The first key whose value is present and not null.
const Json* firstPresent(const Json& entry, std::initializer_list<std::string_view> keys) {
    for (const std::string_view key : keys) {
        const auto it = entry.find(key);
        // A null counts as missing, so a later alias can still supply the value: {"server": null,
        // "address": "a"} gives "a". An empty text counts as present and ends the search.
        if (it != entry.end() && !it->is_null()) {
            return &*it;
        }
    }
    return nullptr;
}

// Exporters write ports as numbers or text and flags as anything; every field is read as text.
QString fieldText(const Json& entry, std::initializer_list<std::string_view> keys) {
    const Json* value = firstPresent(entry, keys);
    if (value == nullptr) {
        return {};
    }
    return value->is_string() ? decodeUtf8Lossy(value->get_ref<const std::string&>())
                              : textForm(*value);
}

QString normalizeProtocol(const QString& type) {
    if (type == u"socks" || type == u"socks5") {
        return QStringLiteral("socks");
    }
    if (type == u"http" || type == u"https") {
        return QStringLiteral("http");
    }
    // Other types pass through unchanged, and parsePlainProxy turns them down.
    return type;
}

std::optional<ServerProfile> parsePlainProxy(const Json& entry) {
    const QString type = fieldText(entry, {"type", "protocol"}).toLower();
    const QString address = trimText(fieldText(entry, {"server", "address", "host", "ip"}));
    const Json* portValue = firstPresent(entry, {"port", "server_port"});
    // A missing port becomes 0, which the check below rejects together with an empty type or
    // address.
    const std::int64_t port = portValue != nullptr ? V2rayParser::asPort(*portValue) : 0;
    if (type.isEmpty() || address.isEmpty() || port < 1) {
        return std::nullopt;
    }
    const QString protocol = normalizeProtocol(type);
    if (protocol != u"socks" && protocol != u"http") {
        return std::nullopt;
    }
    QString name = firstPresent(entry, {"name", "tag", "remark", "ps"}) != nullptr
                       ? trimText(fieldText(entry, {"name", "tag", "remark", "ps"}))
                       : trimText(type + u'-' + address);
    if (name.isEmpty()) {
        name = protocol + u' ' + address;
    }
    const QString user = trimText(fieldText(entry, {"username", "user"}));
    const QString password = trimText(fieldText(entry, {"password", "pass"}));
    const Json outbound = protocol == u"socks"
                              ? ProxyOutboundCodec::socks(address, port, user, password)
                              : ProxyOutboundCodec::http(address, port, user, password);
    std::optional<QString> remark;
    try {
        remark = XrayOutboundRemarkCodec::encodeXrayOutbound(outbound);
    } catch (const AppError&) {
        // The server is still listed; it only cannot be connected until it is added again.
    }
    return ServerProfile({
        .id = newUuidV4(),
        .name = std::move(name),
        .protocol = protocol,
        .address = address,
        .port = port,
        .remark = std::move(remark),
    });
}

std::optional<ServerProfile> parseUserEntry(const Json& entry) {
    if (!entry.is_object()) {
        return std::nullopt;
    }
    if (entry.contains("protocol") &&
        (entry.contains("settings") || entry.contains("streamSettings"))) {
        // This answer is final: an entry of Xray shape that gives no server here is not tried as
        // sing-box or as a plain proxy.
        return V2rayParser::tryParseOutbound(entry);
    }
    // Entries with "type" and "server" are sing-box outbounds as often as plain proxies; the
    // sing-box reading wins when it yields a server.
    if (entry.contains("type") && entry.contains("server")) {
        // The sing-box reader is handed a list, so the entry is wrapped in one of its own. No
        // budget is passed; the server is counted in parseUserList.
        if (QList<ServerProfile> servers = SingboxParser::parseJson(Json::array({entry}));
            !servers.isEmpty()) {
            return std::move(servers.front());
        }
    }
    return parsePlainProxy(entry);
}

QList<ServerProfile> parseUserList(const Json& list, ServerBudget& budget) {
    QList<ServerProfile> servers;
    for (const Json& element : list) {
        if (std::optional<ServerProfile> server = parseUserEntry(element)) {
            // Counted only once an entry has given a server, so entries that are turned down cost
            // nothing.
            budget.take();
            servers.append(std::move(*server));
        }
    }
    return servers;
}

QList<ServerProfile> parseOneDocument(const QString& document, ServerBudget& budget) {
    if (QList<ServerProfile> servers = V2rayParser::parse(document, budget); !servers.isEmpty()) {
        return servers;
    }
    if (QList<ServerProfile> servers = SingboxParser::parse(document, budget); !servers.isEmpty()) {
        return servers;
    }
    // A list that breaks part-way gives nothing and so uses none of the budget.
    ServerBudget trial = budget;
    // The list passed in is read before this body runs, so `trial` already holds its full count
    // when it is copied back. If the reading throws, the copy never happens.
    const auto commit = [&](QList<ServerProfile> servers) {
        budget = trial;
        return servers;
    };
    try {
        const std::optional<Json> root = tryParseUntrustedJson(encodeUtf8String(document));
        if (!root) {
            return {};
        }
        if (root->is_array()) {
            return commit(parseUserList(*root, trial));
        }
        if (!root->is_object()) {
            return {};
        }
        // A null "servers" lets "proxies" be read, but an empty "servers" list is present and
        // hides it.
        const Json* list = firstPresent(*root, {"servers", "proxies"});
        if (list == nullptr) {
            return {};
        }
        if (!list->is_array()) {
            // Caught below, so such a document ends as an empty list rather than an error for the
            // caller.
            throw TypeError(std::string("A server list must be a list, not ") +
                            jsonKindName(*list));
        }
        return commit(parseUserList(*list, trial));
    } catch (const TooManyServersError&) {
        // Passed on ahead of the general handler, so that going over the limit reaches the caller
        // instead of looking like a document without servers.
        throw;
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

QList<ServerProfile> JsonServersImportParser::parse(QStringView text) {
    ServerBudget budget;
    return parse(text, budget);
}

QList<ServerProfile> JsonServersImportParser::parse(QStringView text, ServerBudget& budget) {
    const QString normalized = JsonImportText::normalize(text);
    if (normalized.isEmpty()) {
        return {};
    }
    // One trial runs through all the documents, so their servers add up against a single limit.
    // When a later document goes over it, the servers already gathered are dropped too.
    ServerBudget trial = budget;
    QList<ServerProfile> servers;
    for (const QString& document : JsonImportText::splitDocuments(normalized)) {
        servers.append(parseOneDocument(document, trial));
    }
    budget = trial;
    return servers;
}

}  // namespace orvane
