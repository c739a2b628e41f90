// The document importers: `import xray FILE`, `import singbox FILE` and `import clash FILE` read
// the file as a subscription body of that kind, `import json FILE` as text pasted into the
// add-server screen.

#include "app/core/parsers/clash_parser.h"
#include "app/core/parsers/json_servers_import_parser.h"
#include "app/core/parsers/singbox_parser.h"
#include "app/core/parsers/v2ray_parser.h"
#include "app/core/utils/errors.h"
#include "app/core/utils/utf8.h"
#include "tools/orvanetool/command.h"

#include <QFile>
#include <QHash>

namespace orvane::tool {
namespace {

QString readTextFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw AppError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    }
    // Strict, and with a leading byte-order mark kept: the importers handle it themselves.
    std::optional<QString> text = decodeUtf8Strict(file.readAll());
    if (!text) {
        throw FormatError(QStringLiteral("%1 is not UTF-8 text").arg(path));
    }
    return *std::move(text);
}

QCoro::Task<int> importCommand(QStringList args, ToolIo& io) {
    const bool stable = takeStableFlag(args);
    using Importer = QList<ServerProfile> (*)(QStringView);
    static const QHash<QString, Importer> importers{
        {QStringLiteral("xray"), &V2rayParser::parse},
        {QStringLiteral("json"), &JsonServersImportParser::parse},
        {QStringLiteral("singbox"), &SingboxParser::parse},
        {QStringLiteral("clash"), &ClashParser::parse},
    };
    if (args.size() != 2 || !importers.contains(args.front())) {
        co_return kExitUsage;
    }
    QList<ServerProfile> servers;
    try {
        servers = importers.value(args.front())(readTextFile(args.at(1)));
    } catch (const AppError& error) {
        io.err << error.text() << '\n';
        co_return kExitFailure;
    }
    printServers(servers, stable, io);
    co_return servers.isEmpty() ? kExitFailure : 0;
}

const CommandRegistration import{
    {"import", "xray|singbox|clash|json FILE [--stable]",
     "print each server of an Xray, sing-box or Clash document or of pasted JSON (json) in FILE "
     "as a JSON map (--stable: id as \"<id>\"); exit 1 when none reads",
     &importCommand}};

}  // namespace
}  // namespace orvane::tool
