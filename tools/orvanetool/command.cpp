/*
 * Helpers the commands share: two take options out of a command's argument list in place, leaving
 * its other words, and one prints server profiles as JSON lines.
 */
#include "tools/orvanetool/command.h"

#include "app/core/utils/json.h"

namespace orvane::tool {

QString takeOption(QStringList& args, const QString& name, bool& bad) {
    const qsizetype at = args.indexOf(name);
    if (at < 0) {
        return {};
    }
    // A NAME in last place leaves args unchanged. Otherwise the next word is the value, even if it
    // looks like another option.
    if (at + 1 >= args.size()) {
        bad = true;
        return {};
    }
    QString value = args.at(at + 1);
    args.remove(at, 2);
    return value;
}

bool takeStableFlag(QStringList& args) {
    return args.removeAll(QStringLiteral("--stable")) > 0;
}

void printServers(const QList<ServerProfile>& servers, bool stable, ToolIo& io) {
    for (const ServerProfile& server : servers) {
        Json map = server.toMap();
        if (stable) {
            // Ids are random; scripts that compare output need a fixed stand-in.
            map["id"] = "<id>";
        }
        io.out << QString::fromStdString(toCompactJson(map)) << '\n';
    }
}

}  // namespace orvane::tool
