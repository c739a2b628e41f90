#pragma once

// Share links (vless, vmess, trojan, ss, socks, socks5, http, https, hysteria, hysteria2, hy2)
// into servers. Nothing here logs, and no link reports an error: links come from pastes and
// subscription bodies full of noise, and what cannot be read is simply not a server. Only a text
// of more servers than one import may hold fails as a whole.

#include "app/core/parsers/server_limit.h"
#include "app/domain/entities/server_profile.h"

#include <QList>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace orvane {

class ShareLinkParser {
  public:
    // One link, trimmed first. The remark keeps the trimmed link, except for socks and http
    // proxies, which are stored as an Xray outbound.
    static std::optional<ServerProfile> parse(QStringView link);
    // Each line of a text (LF, CRLF or CR) on its own; the servers of the lines that read, in
    // their order. Thousands of lines are read in parts side by side. Throws TooManyServersError
    // when more lines read than one import may hold.
    static QList<ServerProfile> parseLines(QStringView text);
    // The same, counting against a budget the caller may share with other readers of one body;
    // the budget is spent only when the whole text reads.
    static QList<ServerProfile> parseLines(QStringView text, ServerBudget& budget);
    // The same for links already split into lines.
    static QList<ServerProfile> parseEach(const QStringList& links, ServerBudget& budget);
};

}  // namespace orvane
