/*
 * Turns share links into server profiles, one at a time or as a whole text. parse() trims a link,
 * has ShareLink::read() split it, and dispatch() hands the result to the function for its scheme;
 * each of these ends in makeServer(). A link that fails gives none, whether by return value or by
 * exception, as parse() catches both kinds. The bulk calls run parse() over many lines in parallel
 * parts, join the results in order, and charge the caller's budget once at the end.
 */
#include "app/core/parsers/share_link_parser.h"

#include "app/core/async/in_parts.h"
#include "app/core/parsers/proxy_outbound_codec.h"
#include "app/core/parsers/server_transport_label.h"
#include "app/core/parsers/share_link_reader.h"
#include "app/core/parsers/xray_outbound_remark_codec.h"
#include "app/core/utils/percent_encoding.h"
#include "app/core/utils/text.h"
#include "app/core/utils/uuid.h"

#include <atomic>
#include <exception>
#include <initializer_list>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace orvane {

namespace {

// The name after the last "#" of a link, none when that text is blank. A name whose escapes do
// not decode is shown as written rather than dropped.
std::optional<QString> nameFromFragment(const ShareLink& link) {
    if (!link.fragment) {
        return std::nullopt;
    }
    // Only the text after the last "#" counts, so a fragment "a#b" is named "b".
    const QStringView fragment =
        QStringView(*link.fragment).mid(link.fragment->lastIndexOf(u'#') + 1);
    if (isBlank(fragment)) {
        return std::nullopt;
    }
    QString spaced = fragment.toString();
    // Must come before decoding, so that an escaped plus survives: "A+B%2BC" becomes "A B+C". Done
    // afterwards, it would turn both into spaces.
    spaced.replace(u'+', u' ');
    if (std::optional<QString> decoded = percentDecode(spaced)) {
        return decoded;
    }
    return trimText(fragment);
}

// Every call draws a new id, so reading the same link twice gives two servers with different ids.
ServerProfile makeServer(QString name, QString protocol, QString address, std::int64_t port,
                         std::optional<QString> transport, QString remark) {
    return ServerProfile({
        .id = newUuidV4(),
        .name = std::move(name),
        .protocol = std::move(protocol),
        .address = std::move(address),
        .port = port,
        .transport = std::move(transport),
        .remark = std::move(remark),
    });
}

// vless and trojan have no default port, so a link without one is kept with port 0. The name falls
// back to scheme and host, as in "VLESS host".
std::optional<ServerProfile> parseStandard(const QString& text, const ShareLink& link) {
    return makeServer(nameFromFragment(link).value_or(link.scheme.toUpper() + u' ' + link.host),
                      link.scheme, link.host, link.portOrDefault(),
                      ServerTransportLabel::fromShareLinkQuery(link.query), text);
}

// "hy2" is stored as protocol "hysteria2", while the fallback name keeps the scheme as the link
// has it ("HY2 host"). A missing port becomes 443 here, because portOrDefault() would give 0 for
// these schemes.
std::optional<ServerProfile> parseHysteria(const QString& text, const ShareLink& link) {
    const QString protocol =
        link.scheme == u"hysteria" ? QStringLiteral("hysteria") : QStringLiteral("hysteria2");
    return makeServer(nameFromFragment(link).value_or(link.scheme.toUpper() + u' ' + link.host),
                      protocol, link.host, link.port.value_or(443), std::nullopt, text);
}

// A port written as a number or as decimal text; none for anything else, including numbers
// that no port can be.
std::optional<std::int64_t> vmessPort(const Json& payload, std::string_view key) {
    const auto it = payload.find(key);
    if (it == payload.end()) {
        return std::nullopt;
    }
    // Stays -1 for kinds handled by neither branch, such as 443.0 or true, so the range test below
    // rejects them. An unsigned number too large for the signed type turns negative and fails the
    // same test.
    std::int64_t value = -1;
    if (it->is_number_integer()) {
        value = it->get<std::int64_t>();
    } else if (it->is_string()) {
        const QString text = trimText(QString::fromUtf8(it->get_ref<const std::string&>()));
        bool ok = false;
        value = text.toLongLong(&ok, 10);
        if (!ok) {
            return std::nullopt;
        }
    }
    if (value < 0 || value > 65535) {
        return std::nullopt;
    }
    return value;
}

// A text under the first present key; throws for a present value of another kind, which
// rejects the link.
std::optional<QString> vmessText(const Json& payload,
                                 std::initializer_list<std::string_view> keys) {
    // Null is skipped like an absent key, so "ps": null falls through to "name". An empty text is
    // a value and ends the search.
    for (const std::string_view key : keys) {
        const auto it = payload.find(key);
        if (it == payload.end() || it->is_null()) {
            continue;
        }
        if (!it->is_string()) {
            throw std::invalid_argument("vmess field of another kind");
        }
        return QString::fromUtf8(it->get_ref<const std::string&>());
    }
    return std::nullopt;
}

// Lenient about what is missing: no address gives an empty one and no readable port gives 0. Only
// an empty object, or a name or address that is not a text, rejects the link.
std::optional<ServerProfile> parseVmess(const QString& text, const Json& payload) {
    if (payload.empty()) {
        return std::nullopt;
    }
    std::optional<std::int64_t> port = vmessPort(payload, "port");
    // "p" is also tried when "port" is present but unreadable; a "port" of 0 does read, so it is
    // kept.
    if (!port) {
        port = vmessPort(payload, "p");
    }
    QString name = vmessText(payload, {"ps", "name"}).value_or(QStringLiteral("VMess"));
    QString address = vmessText(payload, {"add", "address"}).value_or(QString());
    return makeServer(std::move(name), QStringLiteral("vmess"), std::move(address),
                      port.value_or(0), ServerTransportLabel::fromVmessJson(payload), text);
}

// The name is handled differently from the other links: the whole fragment is decoded, "+" stays
// as it is, and an escape that does not decode rejects the link. A missing port is kept as 0.
std::optional<ServerProfile> parseShadowsocks(const QString& text, const ShareLink& link) {
    QString name = QStringLiteral("Shadowsocks");
    if (link.fragment) {
        const std::optional<QString> decoded = percentDecode(*link.fragment);
        if (!decoded) {
            return std::nullopt;
        }
        if (!decoded->isEmpty()) {
            name = *decoded;
        }
    }
    return makeServer(std::move(name), QStringLiteral("ss"), link.host, link.port.value_or(0),
                      std::nullopt, text);
}

std::optional<ServerProfile> parseProxy(const QString& text, const ShareLink& link, bool socks) {
    // http gets 80 and https 443 when no port is written; socks has no default, so a socks link
    // without a port is rejected just below.
    const std::uint16_t port = link.portOrDefault();
    if (link.host.isEmpty() || port == 0) {
        return std::nullopt;
    }
    const std::optional<std::pair<QString, QString>> credentials = link.credentials();
    if (!credentials) {
        return std::nullopt;
    }
    const auto& [user, password] = *credentials;
    // Holds the link until the outbound is encoded, so a failure in between leaves a usable
    // remark.
    QString remark = text;
    try {
        const Json outbound = socks ? ProxyOutboundCodec::socks(link.host, port, user, password)
                                    : ProxyOutboundCodec::http(link.host, port, user, password);
        remark = XrayOutboundRemarkCodec::encodeXrayOutbound(outbound);
    } catch (const std::exception&) {
        // The link itself still describes the server.
    }
    const QString label = socks ? QStringLiteral("SOCKS ") : QStringLiteral("HTTP ");
    return makeServer(nameFromFragment(link).value_or(label + link.host),
                      socks ? QStringLiteral("socks") : QStringLiteral("http"), link.host, port,
                      std::nullopt, std::move(remark));
}

// Schemes can be compared directly because ShareLink::read() gives them in lower case. vmess is
// recognised by its payload, which no other kind of link carries.
std::optional<ServerProfile> dispatch(const QString& text) {
    const std::optional<ShareLink> link = ShareLink::read(text);
    if (!link) {
        return std::nullopt;
    }
    const QString& scheme = link->scheme;
    if (scheme == u"vless" || scheme == u"trojan") {
        return parseStandard(text, *link);
    }
    if (scheme == u"hysteria" || scheme == u"hysteria2" || scheme == u"hy2") {
        return parseHysteria(text, *link);
    }
    if (link->vmessPayload) {
        return parseVmess(text, *link->vmessPayload);
    }
    if (scheme == u"ss") {
        return parseShadowsocks(text, *link);
    }
    if (scheme == u"socks" || scheme == u"socks5") {
        return parseProxy(text, *link, true);
    }
    if (scheme == u"http" || scheme == u"https") {
        return parseProxy(text, *link, false);
    }
    return std::nullopt;
}

}  // namespace

std::optional<ServerProfile> ShareLinkParser::parse(QStringView link) {
    const QString trimmed = trimText(link);
    // A cheap test that drops ordinary text lines before any URI or Base64 work.
    if (trimmed.isEmpty() || !trimmed.contains(u"://")) {
        return std::nullopt;
    }
    try {
        return dispatch(trimmed);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QList<ServerProfile> ShareLinkParser::parseLines(QStringView text) {
    ServerBudget budget;
    return parseLines(text, budget);
}

namespace {

constexpr std::size_t kLinksPerPart = 512;

// Parts side by side, each keeping its own servers; the budget is shared through one count, so
// an oversized text stops every part early rather than reading on into memory.
template <typename Lines>
QList<ServerProfile> parseInParts(const Lines& lines, ServerBudget& budget) {
    const auto count = static_cast<std::size_t>(lines.size());
    const std::size_t parts = partsFor(count, kLinksPerPart);
    // Read once before the parts start; the budget itself is not thread-safe and is not touched
    // while they run.
    const std::size_t left = budget.left();
    std::atomic<std::size_t> taken{0};
    std::atomic<bool> over{false};
    std::vector<std::vector<ServerProfile>> read(parts);
    // Each part writes only to read[index], so the lists need no lock. They are read after this
    // call, which therefore has to return only once all parts are done.
    runInParts(parts, [&](std::size_t index) {
        const auto [from, to] = partRange(count, parts, index);
        for (std::size_t i = from; i < to && !over.load(std::memory_order_relaxed); ++i) {
            std::optional<ServerProfile> server =
                ShareLinkParser::parse(lines[static_cast<qsizetype>(i)]);
            if (!server) {
                continue;
            }
            // fetch_add returns the count before this server: with left at 2, the first two see 0
            // and 1 and pass, the third sees 2 and throws. Lines that do not read cost nothing.
            if (taken.fetch_add(1, std::memory_order_relaxed) >= left) {
                over.store(true, std::memory_order_relaxed);
                throw TooManyServersError();
            }
            read[index].push_back(std::move(*server));
        }
    });
    QList<ServerProfile> servers;
    servers.reserve(static_cast<qsizetype>(taken.load()));
    // Joining by part index, not by finishing time, keeps the servers in the order of their lines.
    for (std::vector<ServerProfile>& part : read) {
        for (ServerProfile& server : part) {
            servers.append(std::move(server));
        }
    }
    // Spent only after everything has read, so an exception above leaves the budget as it was.
    budget.take(static_cast<std::size_t>(servers.size()));
    return servers;
}

}  // namespace

QList<ServerProfile> ShareLinkParser::parseLines(QStringView text, ServerBudget& budget) {
    QList<QStringView> lines;
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = start;
        // Either character ends a line, so CRLF yields an extra empty line between two links,
        // which parse() drops. The lines are views into text, which must outlive the reading.
        while (end < text.size() && text[end] != u'\n' && text[end] != u'\r') {
            ++end;
        }
        lines.append(text.mid(start, end - start));
        start = end + 1;
    }
    return parseInParts(lines, budget);
}

QList<ServerProfile> ShareLinkParser::parseEach(const QStringList& links, ServerBudget& budget) {
    return parseInParts(links, budget);
}

}  // namespace orvane
