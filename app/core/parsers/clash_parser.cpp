#include "app/core/parsers/clash_parser.h"

#include "app/core/parsers/proxy_outbound_codec.h"
#include "app/core/parsers/server_limit.h"
#include "app/core/parsers/xray_outbound_remark_codec.h"
#include "app/core/parsers/yaml_document.h"
#include "app/core/utils/errors.h"
#include "app/core/utils/text.h"
#include "app/core/utils/utf8.h"
#include "app/core/utils/uuid.h"

#include <exception>
#include <optional>
#include <string>

namespace orvane {

namespace {

bool isAbsent(const YamlNode* node) {
    return node == nullptr || node->isNull();
}

QString requireText(const YamlNode& node, const char* key) {
    if (!node.isText()) {
        throw TypeError(std::string("\"") + key + "\" must be a text");
    }
    return decodeUtf8Lossy(node.text);
}

// Absent and null give the empty text; another kind throws.
QString optionalText(const YamlNode& entry, const char* key) {
    const YamlNode* node = entry.find(key);
    return isAbsent(node) ? QString() : requireText(*node, key);
}

// A credential that YAML typed as something else (a bare numeric password) leaves the server
// without a definition; the entry itself still reads.
std::optional<QString> proxyRemark(const YamlNode& entry, bool socks, const QString& address,
                                   std::int64_t port) {
    try {
        const QString user = trimText(optionalText(entry, "username"));
        const QString password = trimText(optionalText(entry, "password"));
        return XrayOutboundRemarkCodec::encodeXrayOutbound(
            socks ? ProxyOutboundCodec::socks(address, port, user, password)
                  : ProxyOutboundCodec::http(address, port, user, password));
    } catch (const AppError&) {
        return std::nullopt;
    }
}

// An entry with these either yields a server or spoils the whole profile.
bool hasEndpoint(const YamlNode& entry) {
    return entry.kind == YamlNode::Kind::Mapping && !isAbsent(entry.find("server")) &&
           !isAbsent(entry.find("port")) && !isAbsent(entry.find("type"));
}

std::optional<ServerProfile> toServerProfile(const YamlNode& entry) {
    if (!hasEndpoint(entry)) {
        return std::nullopt;
    }
    const YamlNode* server = entry.find("server");
    const YamlNode* port = entry.find("port");
    const YamlNode* type = entry.find("type");
    const QString address = requireText(*server, "server");
    const QString typeWord = requireText(*type, "type");
    if (port->kind != YamlNode::Kind::Integer) {
        throw TypeError("\"port\" must be an integer");
    }
    const YamlNode* nameNode = entry.find("name");
    QString name = isAbsent(nameNode) ? typeWord + u'-' + address : requireText(*nameNode, "name");

    const QString lower = typeWord.toLower();
    QString protocol = lower;
    std::optional<QString> remark;
    if (lower == u"socks5" || lower == u"socks") {
        protocol = QStringLiteral("socks");
        remark = proxyRemark(entry, true, address, port->integer);
    } else if (lower == u"http" || lower == u"https") {
        // Clash's https proxies are listed, but stored without TLS, as they always were.
        remark = proxyRemark(entry, false, address, port->integer);
    }
    return ServerProfile({
        .id = newUuidV4(),
        .name = std::move(name),
        .protocol = std::move(protocol),
        .address = address,
        .port = port->integer,
        .remark = std::move(remark),
    });
}

}  // namespace

QList<ServerProfile> ClashParser::parse(QStringView text) {
    ServerBudget budget;
    return parse(text, budget);
}

QList<ServerProfile> ClashParser::parse(QStringView text, ServerBudget& budget) {
    return readWholeOrNothing(budget, [text](ServerBudget& trial) {
        // Counted as the entries arrive: an alias repeats its anchored entry without a copy in
        // the document, but each repetition is a server of its own, and a profile of a few
        // megabytes of aliases would otherwise be read whole before the count.
        const YamlDocument::ListWatch proxiesWatch{"proxies", [&trial](const YamlNode& entry) {
                                                       if (hasEndpoint(entry)) {
                                                           trial.take();
                                                       }
                                                   }};
        const YamlDocument document = YamlDocument::parse(encodeUtf8String(text), &proxiesWatch);
        const YamlNode& root = document.root();
        QList<ServerProfile> servers;
        const YamlNode* proxies =
            root.kind == YamlNode::Kind::Mapping ? root.find("proxies") : nullptr;
        if (isAbsent(proxies) || proxies->kind != YamlNode::Kind::Sequence) {
            return servers;
        }
        for (const YamlNode* entry : proxies->items) {
            if (entry->kind != YamlNode::Kind::Mapping) {
                continue;
            }
            if (std::optional<ServerProfile> server = toServerProfile(*entry)) {
                servers.append(std::move(*server));
            }
        }
        return servers;
    });
}

}  // namespace orvane
